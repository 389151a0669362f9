#pragma once
// A small X11 client for the tray host test: the window tree, the tray selection, the close
// request a window manager would send, and a picture of the screen. Kept free of Qt so the
// X11 headers' macros stay in one file.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zelk::x11 {

struct WindowInfo {
  unsigned long id = 0;
  unsigned long parent = 0;
  bool parentIsRoot = false;
  int x = 0;  // on the screen
  int y = 0;
  int width = 0;
  int height = 0;
  bool viewable = false;
  bool overrideRedirect = false;
  std::string wmClass;
  std::optional<std::string> netWmName;
  std::optional<std::string> wmName;
};

class Display {
 public:
  explicit Display(const std::string& name);
  ~Display();
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  [[nodiscard]] bool isOpen() const;
  [[nodiscard]] std::vector<WindowInfo> windows();
  // Whether a tray host owns the system tray selection of screen 0.
  [[nodiscard]] bool trayHostPresent();
  // WM_PROTOCOLS / WM_DELETE_WINDOW, as a window manager sends for the close button.
  bool requestClose(unsigned long window);
  // The screen as 0xAARRGGBB pixels.
  bool grab(std::vector<std::uint32_t>& pixels, int& width, int& height);

 private:
  struct State;
  std::unique_ptr<State> _state;
};

}  // namespace zelk::x11
