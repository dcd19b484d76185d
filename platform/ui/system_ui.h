// The window system of this build, for the programs' main files, so that they never include a
// window system's own headers: GTK 3 on Linux, Win32 on Windows, none where the build has no
// window backend (the terminal tool works without one).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/dialog.h"

namespace vantor::platform::ui {

// What a window backend may offer beyond the dialog interface, for the demo, the benchmarks and
// the checks that look at real windows. Calls are for the user-interface thread unless marked.
class Instrumentation {
 public:
  virtual ~Instrumentation() = default;
  // Runs `fn` on the user-interface thread, queued behind the messages already there; nobody
  // waits for it, so it may open a nested modal loop. Any thread.
  virtual void Post(std::function<void()> fn) = 0;
  // Called once, when a dialog's client area was first drawn with its controls.
  virtual void OnFirstFrame(std::function<void()> fn) = 0;
  // Called after a progress bar drew position `pos`.
  virtual void OnProgressDrawn(std::function<void(int pos)> fn) = 0;
  // Saves the client area of the topmost dialog as a picture file in the window system's own
  // format, named by CaptureExtension: a PNG file from GTK, an uncompressed 24-bit BMP file from
  // Win32. The caller appends the extension to the path.
  virtual bool CaptureTopDialog(const std::string& path) = 0;
  // The file name extension of the captures, with its dot (".png", ".bmp").
  virtual const char* CaptureExtension() const = 0;
  // Ends the topmost dialog with `result`.
  virtual void EndTopDialog(int result) = 0;
  // Resizes the topmost dialog's client area to `width` × `height` pixels, as the user would by
  // dragging its border; false when there is no dialog, or it is not resizable.
  virtual bool ResizeTopDialog(int width, int height) = 0;
  // How many message boxes of the dialogs are open now.
  virtual int OpenMessageBoxes() = 0;
};

struct SystemUi {
  // Null when this build or this session has no window system; `why` then says why.
  std::unique_ptr<Backend> backend;
  // Part of `backend`; null when the backend offers none.
  Instrumentation* instrumentation = nullptr;
  std::string why;
};

// Tells the user that the program cannot go on, where they can see it: on standard error as
// "<program>: <text>", and on Windows also in a message box (a program started from Explorer has
// no console). For a window that could not be made at all; the program then ends with a
// non-zero status.
void ShowFatalError(std::string_view program, std::string_view text);

// Starts the window system for the calling thread, which becomes the user-interface thread.
// The window system may take its own options out of `argc`/`argv` (GTK's --display, ...).
// `app_id` names the program to the desktop: the name of its desktop entry without ".desktop",
// by which the shell finds the program's name and icon for its windows (the Wayland application
// id and the X11 window class on GTK). Empty: the window system's default (the program's name).
SystemUi MakeSystemUi(int& argc, char**& argv, std::string_view app_id = {});

}  // namespace vantor::platform::ui
