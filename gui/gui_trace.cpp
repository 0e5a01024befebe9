/*
 * Writes one flushed line to stderr per call, as UTF-8 whatever the locale, provided tracing is
 * on.
 */
#include "gui/gui_trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vek {

namespace {
// Read anew at each call; only exactly "1" counts, so "true" or "01" leaves tracing off.
bool Tracing() {
  const char* value = std::getenv("VEK_GUI_TRACE");
  return value != nullptr && std::strcmp(value, "1") == 0;
}
}  // namespace

void TracePortList(const QStringList& ports) {
  if (!Tracing()) return;
  std::fprintf(stderr, "vek720-firmware-update: ports [%s]\n", ports.join(QStringLiteral(", ")).toUtf8().constData());
  std::fflush(stderr);
}

void TracePortField(const QString& text) {
  if (!Tracing()) return;
  std::fprintf(stderr, "vek720-firmware-update: port field [%s]\n", text.toUtf8().constData());
  std::fflush(stderr);
}

}  // namespace vek
