#pragma once
// Owning wrappers for every kind of OS handle the program holds. One template,
// one line per handle type; copies are deleted, moves transfer ownership.
#include "core/WindowsInclude.h"

#include "core/WinLazy.h"
#include <winsvc.h>

#include <utility>

namespace quillon::win {

// Traits name the handle type, its empty value and how it is released.
template <class Traits>
class unique_any {
public:
  using T = typename Traits::type;
  unique_any() noexcept = default;
  explicit unique_any(T h) noexcept : h_(h) {}
  unique_any(const unique_any&) = delete;
  unique_any& operator=(const unique_any&) = delete;
  unique_any(unique_any&& o) noexcept : h_(std::exchange(o.h_, Traits::invalid())) {}
  unique_any& operator=(unique_any&& o) noexcept {
    if (this != &o) reset(std::exchange(o.h_, Traits::invalid()));
    return *this;
  }
  ~unique_any() { reset(); }

  T get() const noexcept { return h_; }
  explicit operator bool() const noexcept { return h_ != Traits::invalid(); }
  T* put() noexcept {
    reset();
    return &h_;
  }
  T release() noexcept { return std::exchange(h_, Traits::invalid()); }
  void reset(T h = Traits::invalid()) noexcept {
    if (h_ != Traits::invalid()) Traits::close(h_);
    h_ = h;
  }

private:
  T h_ = Traits::invalid();
};

namespace detail {
template <class H, void (*Close)(H) noexcept>
struct null_traits {
  using type = H;
  static H invalid() noexcept { return nullptr; }
  static void close(H h) noexcept { Close(h); }
};
inline void CloseKernelHandle(HANDLE h) noexcept { ::CloseHandle(h); }
inline void CloseRegKey(HKEY h) noexcept { ::RegCloseKey(h); }
inline void CloseScHandle(SC_HANDLE h) noexcept { ::CloseServiceHandle(h); }
inline void FreeLibraryModule(HMODULE h) noexcept { ::FreeLibrary(h); }
inline void DestroyWnd(HWND h) noexcept { ::DestroyWindow(h); }
inline void FreePidl(PIDLIST_ABSOLUTE p) noexcept { lazy::CoTaskMemFree(p); }
inline void DestroyMenuHandle(HMENU h) noexcept { ::DestroyMenu(h); }
inline void DeleteGdiObject(HGDIOBJ h) noexcept { ::DeleteObject(h); }
inline void DeregisterSource(HANDLE h) noexcept { ::DeregisterEventSource(h); }
inline void UnhookHook(HHOOK h) noexcept { ::UnhookWindowsHookEx(h); }
inline void DeleteMemoryDc(HDC h) noexcept { ::DeleteDC(h); }
inline void ReleaseScreenDc(HDC h) noexcept { ::ReleaseDC(nullptr, h); }
inline void CloseTheme(HTHEME h) noexcept { lazy::CloseThemeData(h); }
inline void CloseAlgorithm(BCRYPT_ALG_HANDLE h) noexcept { lazy::BCryptCloseAlgorithmProvider(h, 0); }
inline void DestroyHash(BCRYPT_HASH_HANDLE h) noexcept { lazy::BCryptDestroyHash(h); }
inline void FreeLocal(HLOCAL h) noexcept { ::LocalFree(h); }
struct file_traits {
  using type = HANDLE;
  static HANDLE invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(HANDLE h) noexcept { ::CloseHandle(h); }
};
struct find_traits {
  using type = HANDLE;
  static HANDLE invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(HANDLE h) noexcept { ::FindClose(h); }
};
} // namespace detail

using unique_handle = unique_any<detail::null_traits<HANDLE, detail::CloseKernelHandle>>;
using unique_hfile = unique_any<detail::file_traits>;
using unique_hfind = unique_any<detail::find_traits>; // FindFirstFileW
using unique_hkey = unique_any<detail::null_traits<HKEY, detail::CloseRegKey>>;
using unique_schandle = unique_any<detail::null_traits<SC_HANDLE, detail::CloseScHandle>>;
using unique_hmodule = unique_any<detail::null_traits<HMODULE, detail::FreeLibraryModule>>;
using unique_hwnd = unique_any<detail::null_traits<HWND, detail::DestroyWnd>>;
using unique_pidl = unique_any<detail::null_traits<PIDLIST_ABSOLUTE, detail::FreePidl>>;
using unique_hmenu = unique_any<detail::null_traits<HMENU, detail::DestroyMenuHandle>>;
using unique_hgdiobj = unique_any<detail::null_traits<HGDIOBJ, detail::DeleteGdiObject>>;
using unique_event_source = unique_any<detail::null_traits<HANDLE, detail::DeregisterSource>>;
using unique_hhook = unique_any<detail::null_traits<HHOOK, detail::UnhookHook>>;
// A device context made with CreateCompatibleDC / CreateDC.
using unique_hdc = unique_any<detail::null_traits<HDC, detail::DeleteMemoryDc>>;
// The screen's device context from GetDC(nullptr).
using unique_screen_dc = unique_any<detail::null_traits<HDC, detail::ReleaseScreenDc>>;
using unique_htheme = unique_any<detail::null_traits<HTHEME, detail::CloseTheme>>;
using unique_bcrypt_algorithm = unique_any<detail::null_traits<BCRYPT_ALG_HANDLE, detail::CloseAlgorithm>>;
using unique_bcrypt_hash = unique_any<detail::null_traits<BCRYPT_HASH_HANDLE, detail::DestroyHash>>;
// Memory the system allocated for us with LocalAlloc (FORMAT_MESSAGE_ALLOCATE_BUFFER).
using unique_hlocal = unique_any<detail::null_traits<HLOCAL, detail::FreeLocal>>;

// Icons, one rule for both kinds. A shared icon (LoadIcon, LoadImage with
// LR_SHARED, CreateIconFromResource) stays valid as long as its module and is
// never destroyed: DestroyIcon on it would take it from every other user of
// the same resource. Every other icon (LoadImage without LR_SHARED, CopyImage,
// CopyIcon, CreateIconIndirect, LoadIconWithScaleDown, LoadIconMetric) belongs
// to whoever made it, and its owner destroys it, once.
class icon {
public:
  icon() noexcept = default;
  static icon owned(HICON h) noexcept { return icon(h, true); }
  static icon shared(HICON h) noexcept { return icon(h, false); }
  icon(const icon&) = delete;
  icon& operator=(const icon&) = delete;
  icon(icon&& o) noexcept : h_(std::exchange(o.h_, nullptr)), owned_(std::exchange(o.owned_, false)) {}
  icon& operator=(icon&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = std::exchange(o.h_, nullptr);
      owned_ = std::exchange(o.owned_, false);
    }
    return *this;
  }
  ~icon() { reset(); }

  HICON get() const noexcept { return h_; }
  bool is_owned() const noexcept { return owned_; }
  explicit operator bool() const noexcept { return h_ != nullptr; }
  void reset() noexcept {
    if (h_ && owned_) ::DestroyIcon(h_);
    h_ = nullptr;
    owned_ = false;
  }

private:
  icon(HICON h, bool owned) noexcept : h_(h), owned_(h != nullptr && owned) {}
  HICON h_ = nullptr;
  bool owned_ = false;
};

} // namespace quillon::win
