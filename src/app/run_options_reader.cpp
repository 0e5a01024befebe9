#include "app/run_options_reader.h"

#include <QSettings>

#include "link/run_options.h"

namespace vek {

namespace {
// Longest parameter value taken, as the original reader's fixed buffer allowed.
constexpr size_t kMaxParamValue = 1000;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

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

std::string GetParamValue(const std::vector<std::string>& args, std::string_view key, std::string_view fallback) {
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& param = args[i];
    if (param.size() <= key.size()) continue;
    bool same = true;
    for (size_t k = 0; k < key.size() && same; ++k) same = LowerAscii(param[k]) == LowerAscii(key[k]);
    if (same) return param.substr(key.size(), kMaxParamValue);
  }
  return std::string(fallback);
}

void ApplyRunOptions(const std::vector<std::string>& args, bool internal) {
  if (internal) {
    if (GetParamValue(args, "cc:", "") == "-") CheckClass = false;
    if (GetParamValue(args, "cf:", "") == "-") CheckFirmware = false;
    if (GetParamValue(args, "cp:", "") == "-") CheckPlatform = false;
  }
  const std::string mf = GetParamValue(args, "mf:", "");
  if (mf == "+") FormatMemory = true;
  if (mf == "-") FormatMemory = false;
  if (internal) ExpertLevel = GetParamValue(args, "f:", "-") == "+" ? 2 : 1;
}

}  // namespace vek
