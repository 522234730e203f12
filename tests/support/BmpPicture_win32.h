#pragma once
// Pictures for the tests' output and their pixel checks: what a device
// context shows, as the bytes of a 24-bit BMP file.
#include "core/WindowsInclude.h"

#include <string>

#include "core/WinHandles.h"

namespace quillon::testsupport {

// The w x h pixels of `source` from (x, y) on, as a 24-bit bottom-up BMP
// file; empty when the picture cannot be made.
inline std::string BmpPicture(HDC source, int x, int y, int w, int h) {
  if (w <= 0 || h <= 0) return {};
  win::unique_hdc mem(::CreateCompatibleDC(source));
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  win::unique_hgdiobj bmp(::CreateDIBSection(source, &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!mem || !bmp) return {};
  HGDIOBJ old = ::SelectObject(mem.get(), bmp.get());
  ::BitBlt(mem.get(), 0, 0, w, h, source, x, y, SRCCOPY);
  ::GdiFlush();
  const DWORD stride = DWORD((w * 3 + 3) & ~3);
  BITMAPFILEHEADER fh{};
  fh.bfType = 0x4D42;
  fh.bfOffBits = sizeof fh + sizeof bi.bmiHeader;
  fh.bfSize = fh.bfOffBits + stride * DWORD(h);
  std::string bytes(reinterpret_cast<const char*>(&fh), sizeof fh);
  bytes.append(reinterpret_cast<const char*>(&bi.bmiHeader), sizeof bi.bmiHeader);
  bytes.append(static_cast<const char*>(bits), stride * DWORD(h));
  ::SelectObject(mem.get(), old);
  return bytes;
}

} // namespace quillon::testsupport
