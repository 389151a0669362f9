/*
 * Deletes a window's X11 name properties over Qt's own xcb connection, and does nothing where
 * there is no such connection.
 */
#include "foundation/window/native_title.h"

#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace zelk::window {

void clearNativeTitle(QWidget& window) {
  // Only X11 has names to take off; other platforms keep what they have.
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) {
    return;
  }
  xcb_connection_t* connection = x11->connection();
  const auto id = static_cast<xcb_window_t>(window.winId());
  for (const char* name : {"_NET_WM_NAME", "WM_NAME", "_NET_WM_VISIBLE_NAME"}) {
    // The 1 asks only for an atom that already exists. If there is none, no window can have a
    // property of that name, and the deletion is skipped.
    const auto cookie = xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (reply) {
      if (reply->atom != XCB_ATOM_NONE) {
        xcb_delete_property(connection, id, reply->atom);
      }
      // xcb allocates the reply with malloc and leaves it to the caller to free.
      std::free(reply);
    }
  }
  // Requests wait in xcb's output buffer, so they are pushed out here.
  xcb_flush(connection);
}

}  // namespace zelk::window
