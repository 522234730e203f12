#include "core/WinLazy.h"

namespace quillon::lazy {

namespace {
enum Lib { Shell32, Ole32, Version, BCrypt, UxTheme };

struct Module {
  HMODULE handle = nullptr;
  DWORD error = 0;
};

// From the system folder by full path: version.dll and bcrypt.dll are not
// known DLLs, so a bare name would find a copy planted beside the program.
Module Load(const wchar_t* name) {
  Module m;
  wchar_t path[MAX_PATH + 32];
  UINT n = ::GetSystemDirectoryW(path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) {
    m.error = n == 0 ? ::GetLastError() : ERROR_BUFFER_OVERFLOW;
    return m;
  }
  path[n++] = L'\\';
  for (const wchar_t* p = name; (path[n++] = *p) != 0; ++p) {
  }
  m.handle = ::LoadLibraryW(path);
  if (!m.handle) m.error = ::GetLastError();
  return m;
}

// One library at a time: using one must not bring in the others.
const Module& Get(Lib lib) {
  switch (lib) {
  case Shell32: {
    static const Module m = Load(L"shell32.dll");
    return m;
  }
  case Ole32: {
    static const Module m = Load(L"ole32.dll");
    return m;
  }
  case Version: {
    static const Module m = Load(L"version.dll");
    return m;
  }
  case BCrypt: {
    static const Module m = Load(L"bcrypt.dll");
    return m;
  }
  case UxTheme:
  default: {
    static const Module m = Load(L"uxtheme.dll");
    return m;
  }
  }
}

// An entry point with the failure reason kept for the callers' last error.
template <class Fn>
struct Entry {
  Fn fn = nullptr;
  DWORD error = 0;

  // Leaves the reason as the last error; true when the call can be made.
  bool Ready() const {
    if (!fn) ::SetLastError(error);
    return fn != nullptr;
  }
};

template <class Fn>
Entry<Fn> Bind(Lib lib, const char* name) {
  Entry<Fn> e;
  const Module& m = Get(lib);
  if (!m.handle) {
    e.error = m.error ? m.error : ERROR_MOD_NOT_FOUND;
    return e;
  }
  e.fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(m.handle, name)));
  if (!e.fn) e.error = ERROR_PROC_NOT_FOUND;
  return e;
}

// Each entry point is resolved once, on its first call.
#define QUILLON_LAZY_ENTRY(lib, fn) static const Entry<decltype(&::fn)> entry = Bind<decltype(&::fn)>(lib, #fn)

HRESULT LastErrorResult() { return HRESULT_FROM_WIN32(::GetLastError()); }

// What an NTSTATUS-returning call reports when its library is missing.
constexpr NTSTATUS kDllNotFound = static_cast<NTSTATUS>(0xC0000135L);
constexpr NTSTATUS kEntryNotFound = static_cast<NTSTATUS>(0xC0000139L);
template <class Fn>
NTSTATUS Status(const Entry<Fn>& e) {
  return e.error == ERROR_PROC_NOT_FOUND ? kEntryNotFound : kDllNotFound;
}
} // namespace

// ------------------------------------------------------------------ shell32

BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data) {
  QUILLON_LAZY_ENTRY(Shell32, Shell_NotifyIconW);
  return entry.Ready() ? entry.fn(message, data) : FALSE;
}

HRESULT SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path) {
  QUILLON_LAZY_ENTRY(Shell32, SHGetFolderPathW);
  return entry.Ready() ? entry.fn(owner, folder, token, flags, path) : LastErrorResult();
}

PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW info) {
  QUILLON_LAZY_ENTRY(Shell32, SHBrowseForFolderW);
  return entry.Ready() ? entry.fn(info) : nullptr;
}

BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE item, LPWSTR path) {
  QUILLON_LAZY_ENTRY(Shell32, SHGetPathFromIDListW);
  return entry.Ready() ? entry.fn(item, path) : FALSE;
}

// ------------------------------------------------------------------ ole32

HRESULT CoInitializeEx(LPVOID reserved, DWORD flags) {
  QUILLON_LAZY_ENTRY(Ole32, CoInitializeEx);
  return entry.Ready() ? entry.fn(reserved, flags) : LastErrorResult();
}

void CoUninitialize() {
  QUILLON_LAZY_ENTRY(Ole32, CoUninitialize);
  if (entry.Ready()) entry.fn();
}

void CoTaskMemFree(LPVOID p) noexcept {
  if (!p) return;
  QUILLON_LAZY_ENTRY(Ole32, CoTaskMemFree);
  if (entry.Ready()) entry.fn(p);
}

// ------------------------------------------------------------------ version

DWORD GetFileVersionInfoSizeW(LPCWSTR file, LPDWORD handle) {
  QUILLON_LAZY_ENTRY(Version, GetFileVersionInfoSizeW);
  return entry.Ready() ? entry.fn(file, handle) : 0;
}

BOOL GetFileVersionInfoW(LPCWSTR file, DWORD handle, DWORD size, LPVOID data) {
  QUILLON_LAZY_ENTRY(Version, GetFileVersionInfoW);
  return entry.Ready() ? entry.fn(file, handle, size, data) : FALSE;
}

BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT len) {
  QUILLON_LAZY_ENTRY(Version, VerQueryValueW);
  return entry.Ready() ? entry.fn(block, subBlock, buffer, len) : FALSE;
}

// ------------------------------------------------------------------ bcrypt

NTSTATUS BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE* alg, LPCWSTR id, LPCWSTR impl, ULONG flags) {
  QUILLON_LAZY_ENTRY(BCrypt, BCryptOpenAlgorithmProvider);
  return entry.Ready() ? entry.fn(alg, id, impl, flags) : Status(entry);
}

NTSTATUS BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE alg, ULONG flags) {
  QUILLON_LAZY_ENTRY(BCrypt, BCryptCloseAlgorithmProvider);
  return entry.Ready() ? entry.fn(alg, flags) : Status(entry);
}

NTSTATUS BCryptCreateHash(BCRYPT_ALG_HANDLE alg, BCRYPT_HASH_HANDLE* hash, PUCHAR object, ULONG objectSize,
                          PUCHAR secret, ULONG secretSize, ULONG flags) {
  QUILLON_LAZY_ENTRY(BCrypt, BCryptCreateHash);
  return entry.Ready() ? entry.fn(alg, hash, object, objectSize, secret, secretSize, flags) : Status(entry);
}

NTSTATUS BCryptHashData(BCRYPT_HASH_HANDLE hash, PUCHAR input, ULONG size, ULONG flags) {
  QUILLON_LAZY_ENTRY(BCrypt, BCryptHashData);
  return entry.Ready() ? entry.fn(hash, input, size, flags) : Status(entry);
}

NTSTATUS BCryptFinishHash(BCRYPT_HASH_HANDLE hash, PUCHAR output, ULONG size, ULONG flags) {
  QUILLON_LAZY_ENTRY(BCrypt, BCryptFinishHash);
  return entry.Ready() ? entry.fn(hash, output, size, flags) : Status(entry);
}

NTSTATUS BCryptDestroyHash(BCRYPT_HASH_HANDLE hash) {
  QUILLON_LAZY_ENTRY(BCrypt, BCryptDestroyHash);
  return entry.Ready() ? entry.fn(hash) : Status(entry);
}

// ------------------------------------------------------------------ uxtheme

BOOL IsAppThemed() {
  QUILLON_LAZY_ENTRY(UxTheme, IsAppThemed);
  return entry.Ready() ? entry.fn() : FALSE;
}

HTHEME OpenThemeData(HWND wnd, LPCWSTR classList) {
  QUILLON_LAZY_ENTRY(UxTheme, OpenThemeData);
  return entry.Ready() ? entry.fn(wnd, classList) : nullptr;
}

HRESULT DrawThemeBackground(HTHEME theme, HDC dc, int part, int state, LPCRECT rect, LPCRECT clip) {
  QUILLON_LAZY_ENTRY(UxTheme, DrawThemeBackground);
  return entry.Ready() ? entry.fn(theme, dc, part, state, rect, clip) : LastErrorResult();
}

HRESULT CloseThemeData(HTHEME theme) {
  QUILLON_LAZY_ENTRY(UxTheme, CloseThemeData);
  return entry.Ready() ? entry.fn(theme) : LastErrorResult();
}

} // namespace quillon::lazy
