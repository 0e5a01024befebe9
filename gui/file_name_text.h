// File names between Qt and the firmware layer, and the messages that name them back.
// The firmware layer takes names as the system's file calls do: on POSIX systems the bytes of
// the file system's encoding, on Windows UTF-8, which it opens through the wide calls (the
// ANSI code page cannot hold every name a user can choose).
#pragma once

#include <QFile>
#include <QString>
#include <string>

namespace vek {

inline std::string FirmwareFileName(const QString& name) {
#ifdef _WIN32
  return name.toStdString();
#else
  return QFile::encodeName(name).toStdString();
#endif
}

// The text of an error from the firmware layer, which carries the name as given above.
inline QString FirmwareErrorText(const char* what) {
#ifdef _WIN32
  return QString::fromUtf8(what);
#else
  return QFile::decodeName(what);
#endif
}

}  // namespace vek
