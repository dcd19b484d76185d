// Screenshots of the Win32 window system: the topmost dialog's client area, as drawn on the
// screen, written as an uncompressed 24-bit BMP file.
#include <initializer_list>
#include <optional>
#include <string>

#include "platform/time/debug_output.h"
#include "platform/ui/win32/win32_dialog.h"

namespace vantor::platform::ui::win32 {

namespace {

struct Piece {
  const void* data;
  DWORD size;
};

// Writes the pieces one after another into a new file at `path` (replacing one that is there);
// a failure goes to the debug output with the system's reason.
bool WriteWholeFile(const std::string& path, std::initializer_list<Piece> pieces) {
  const std::optional<std::wstring> wide = platform::windows::WideFromUtf8(path);
  if (!wide) {
    DebugOutput("screenshot " + path + ": not a valid UTF-8 path\n");
    return false;
  }
  HANDLE f = CreateFileW(wide->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    ReportFailure("CreateFileW", path, GetLastError());
    return false;
  }
  bool ok = true;
  for (const Piece& p : pieces) {
    DWORD written = 0;
    if (!WriteFile(f, p.data, p.size, &written, nullptr) || written != p.size) {
      ReportFailure(
          "WriteFile",
          path + " (" + std::to_string(written) + " of " + std::to_string(p.size) + " bytes)",
          GetLastError());
      ok = false;
      break;
    }
  }
  if (!CloseHandle(f)) {
    ReportFailure("CloseHandle", path, GetLastError());
    ok = false;
  }
  return ok;
}

}  // namespace

bool Win32Backend::CaptureTopDialog(const std::string& bmp_path) {
  if (dialogs_.empty()) return false;
  HWND hwnd = dialogs_.back()->hwnd();
  RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  RECT rc;
  GetClientRect(hwnd, &rc);
  const int w = rc.right, h = rc.bottom;
  if (w <= 0 || h <= 0) return false;
  // Bottom-up rows of 24-bit pixels, the plain BMP layout.
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC wdc = GetDC(hwnd);
  HBITMAP hb = CreateDIBSection(wdc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool ok = false;
  if (!hb || !bits) ReportFailure("CreateDIBSection", "for a screenshot", GetLastError());
  if (hb && bits) {
    HDC mem = CreateCompatibleDC(wdc);
    HGDIOBJ old = SelectObject(mem, hb);
    ok = BitBlt(mem, 0, 0, w, h, wdc, 0, 0, SRCCOPY) != 0;
    if (!ok) ReportFailure("BitBlt", "from the dialog, for a screenshot", GetLastError());
    GdiFlush();
    SelectObject(mem, old);
    DeleteDC(mem);
  }
  ReleaseDC(hwnd, wdc);
  if (ok) {
    const DWORD stride = (static_cast<DWORD>(w) * 3 + 3) & ~3u;
    const DWORD size = stride * static_cast<DWORD>(h);
    BITMAPFILEHEADER fh{};
    fh.bfType = 0x4D42;  // "BM"
    fh.bfOffBits = sizeof(fh) + sizeof(bi.bmiHeader);
    fh.bfSize = fh.bfOffBits + size;
    bi.bmiHeader.biSizeImage = size;
    ok = WriteWholeFile(bmp_path,
                        {{&fh, sizeof(fh)}, {&bi.bmiHeader, sizeof(bi.bmiHeader)}, {bits, size}});
  }
  if (hb) DeleteObject(hb);
  return ok;
}

}  // namespace vantor::platform::ui::win32
