// The part of the window layer that the engine reaches: a control that any thread can give a
// new text. The call is a sent message: it runs on the thread that owns the window and returns
// once it has been carried out there.
#pragma once

#include <string_view>

namespace vantor::platform::ui {

class Window {
 public:
  virtual ~Window() = default;
  virtual void SendSetText(std::string_view text) = 0;
};

// A window handle; null while the window does not exist.
using WindowHandle = Window*;

inline void SendSetText(WindowHandle window, std::string_view text) {
  if (window) window->SendSetText(text);
}

}  // namespace vantor::platform::ui
