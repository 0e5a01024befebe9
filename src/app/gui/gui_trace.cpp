#include "app/gui/gui_trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vek {

void TracePortList(const QStringList& ports) {
  const char* value = std::getenv("VEK_GUI_TRACE");
  if (value == nullptr || std::strcmp(value, "1") != 0) return;
  std::fprintf(stderr, "vek720-firmware-update: ports [%s]\n", ports.join(QStringLiteral(", ")).toUtf8().constData());
  std::fflush(stderr);
}

}  // namespace vek
