// The internal-mode switch read through QSettings: on Linux the file
// $XDG_CONFIG_HOME/Pelmarine/Vek.conf, on Windows the registry key
// HKEY_CURRENT_USER\Software\Pelmarine\Vek.
#include <QSettings>

#include "app/run_options_reader.h"

namespace vek {

bool IsInternal() {
  const QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Pelmarine", "Vek");
  const QVariant value = settings.value("intern");
  if (!value.isValid()) return false;
#ifdef Q_OS_WIN
  // The registry value is a DWORD; text that merely looks like the number is not it.
  const int type = value.typeId();
  if (type != QMetaType::Int && type != QMetaType::UInt && type != QMetaType::LongLong &&
      type != QMetaType::ULongLong)
    return false;
#endif
  bool isInteger = false;
  const qlonglong code = value.toString().trimmed().toLongLong(&isInteger);
  return isInteger && code == kInternalModeCode;
}

}  // namespace vek
