// Screenshots of the Win32 window system: the topmost dialog's client area, as drawn on the
// screen, written as an uncompressed 24-bit BMP file.
#include <cstdio>

#include "platform/ui/win32/win32_dialog.h"

namespace vantor::platform::ui::win32 {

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
  if (hb && bits) {
    HDC mem = CreateCompatibleDC(wdc);
    HGDIOBJ old = SelectObject(mem, hb);
    ok = BitBlt(mem, 0, 0, w, h, wdc, 0, 0, SRCCOPY) != 0;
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
    std::FILE* f = _wfopen(WideFromUtf8Lenient(bmp_path).c_str(), L"wb");
    ok = f && std::fwrite(&fh, sizeof(fh), 1, f) == 1 &&
         std::fwrite(&bi.bmiHeader, sizeof(bi.bmiHeader), 1, f) == 1 &&
         std::fwrite(bits, 1, size, f) == size;
    if (f && std::fclose(f) != 0) ok = false;
  }
  if (hb) DeleteObject(hb);
  return ok;
}

}  // namespace vantor::platform::ui::win32
