// Helpers of tray_host_test.cpp (no tests of its own).
#include "app/tray_host_x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zelk::x11 {

// Keeps the Xlib connection type out of the header. The pointer is null when the connection could
// not be opened, and the methods of Display test it before use.
struct Display::State {
  ::Display* display = nullptr;
};

namespace {

// Copies the raw bytes of a property without converting them. An absent property or a failed
// request gives nullopt, while a property stored under a type other than the requested one gives
// an empty string.
std::optional<std::string> textProperty(::Display* display, Window window, Atom property, Atom type) {
  Atom actualType = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // The length is counted in 32-bit units, so 1024 reads at most 4096 bytes. A longer value is cut
  // there, since the remainder reported in after is not fetched.
  if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actualType, &format, &count, &after,
                         &data) != Success ||
      actualType == 0) {
    if (data) {
      XFree(data);
    }
    return std::nullopt;
  }
  std::string text(reinterpret_cast<char*>(data), count);
  XFree(data);
  return text;
}

// Walks the tree depth first, so a parent is listed before its children. The root is not listed
// itself, and a window that can no longer be queried is left out along with its subtree.
void collect(::Display* display, Window root, Window window, std::vector<WindowInfo>& out) {
  Window rootReturn = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count)) {
    return;
  }
  if (window != root) {
    WindowInfo info;
    info.id = window;
    info.parent = parent;
    info.parentIsRoot = parent == root;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes)) {
      info.width = attributes.width;
      info.height = attributes.height;
      info.viewable = attributes.map_state == IsViewable;
      info.overrideRedirect = attributes.override_redirect;
      Window child = 0;
      // The position in the attributes is relative to the parent. Translating the window's own
      // origin to the root gives the place on the screen, however deep the nesting.
      XTranslateCoordinates(display, window, root, 0, 0, &info.x, &info.y, &child);
    }
    XClassHint hint;
    if (XGetClassHint(display, window, &hint)) {
      info.wmClass = hint.res_class ? hint.res_class : "";
      XFree(hint.res_name);
      XFree(hint.res_class);
    }
    info.netWmName = textProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                                  XInternAtom(display, "UTF8_STRING", False));
    info.wmName = textProperty(display, window, XA_WM_NAME, AnyPropertyType);
    out.push_back(info);
  }
  for (unsigned int i = 0; i < count; ++i) {
    collect(display, root, children[i], out);
  }
  if (children) {
    XFree(children);
  }
}

}  // namespace

// Windows come and go while the tree is read (a menu closing, a window being unmapped): a
// request about one that is gone fails, and that is no reason to end the test.
namespace {
// Xlib's default handler would exit the process. With this one the failing call returns its
// failure value, which collect handles window by window.
int ignoreError(::Display*, XErrorEvent*) { return 0; }
}  // namespace

Display::Display(const std::string& name) : _state(std::make_unique<State>()) {
  // The handler applies to the whole process, not just to this connection.
  XSetErrorHandler(ignoreError);
  _state->display = XOpenDisplay(name.c_str());
}

Display::~Display() {
  if (_state->display) {
    XCloseDisplay(_state->display);
  }
}

bool Display::isOpen() const { return _state->display != nullptr; }

std::vector<WindowInfo> Display::windows() {
  std::vector<WindowInfo> out;
  if (!_state->display) {
    return out;
  }
  // Waits until the server has handled the requests already sent on this connection, so the tree
  // reflects them. False keeps queued events.
  XSync(_state->display, False);
  const Window root = DefaultRootWindow(_state->display);
  collect(_state->display, root, root, out);
  return out;
}

bool Display::trayHostPresent() {
  if (!_state->display) {
    return false;
  }
  const Atom selection = XInternAtom(_state->display, "_NET_SYSTEM_TRAY_S0", False);
  return XGetSelectionOwner(_state->display, selection) != 0;
}

bool Display::requestClose(unsigned long window) {
  if (!_state->display) {
    return false;
  }
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(_state->display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(_state->display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the event goes to the client that created the window, whatever events
  // it selected. A true result means the event was sent, not that the window closed.
  const bool sent = XSendEvent(_state->display, window, False, NoEventMask, &event) != 0;
  // No reply is awaited here, so without the flush the request could stay in the output buffer.
  XFlush(_state->display);
  return sent;
}

// When the image cannot be fetched, width and height have already been overwritten but pixels is
// left as it was.
bool Display::grab(std::vector<std::uint32_t>& pixels, int& width, int& height) {
  if (!_state->display) {
    return false;
  }
  const Window root = DefaultRootWindow(_state->display);
  XWindowAttributes attributes;
  XGetWindowAttributes(_state->display, root, &attributes);
  width = attributes.width;
  height = attributes.height;
  XImage* image = XGetImage(_state->display, root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  if (!image) {
    return false;
  }
  pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Rows follow one another without padding: at width 1920, the pixel at x 5, y 2 has index
      // 3845. The alpha byte is forced to opaque, so 0x336699 becomes 0xFF336699.
      pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
          0xFF000000u | static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFFu);
    }
  }
  XDestroyImage(image);
  return true;
}

}  // namespace zelk::x11
