#include "support/x_window_caption.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vek::test {

namespace {

// Longer than any caption of the program, in 32-bit units as the protocol counts.
constexpr uint32_t kMaxCaptionWords = 1024;

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  const std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> reply(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

}  // namespace

std::optional<QString> XWindowCaption(const QWidget& widget) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr) return std::nullopt;
  xcb_connection_t* connection = x11->connection();
  const auto window = static_cast<xcb_window_t>(widget.window()->winId());
  // The reply comes after every request Qt queued on this connection before it.
  const std::unique_ptr<xcb_get_property_reply_t, FreeReply> reply(xcb_get_property_reply(
      connection,
      xcb_get_property(connection, 0, window, Atom(connection, "_NET_WM_NAME"), Atom(connection, "UTF8_STRING"), 0,
                       kMaxCaptionWords),
      nullptr));
  if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
  return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())),
                           xcb_get_property_value_length(reply.get()));
}

}  // namespace vek::test
