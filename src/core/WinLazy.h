#pragma once
// System libraries the program needs only now and then, bound on first use
// instead of imported: each one the loader brings in at process start costs a
// service start tens of milliseconds under wine. The calls keep the system's
// signatures; when a library or entry point cannot be loaded they return the
// call's own failure value with the load error as the last error.
#include "core/WindowsInclude.h"

#include <bcrypt.h>
#include <shellapi.h>
#include <shlobj.h>
#include <uxtheme.h>

namespace quillon::lazy {

// shell32
BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data);
HRESULT SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path);
PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW info);
BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE item, LPWSTR path);

// ole32
HRESULT CoInitializeEx(LPVOID reserved, DWORD flags);
void CoUninitialize();
void CoTaskMemFree(LPVOID p) noexcept;

// version
DWORD GetFileVersionInfoSizeW(LPCWSTR file, LPDWORD handle);
BOOL GetFileVersionInfoW(LPCWSTR file, DWORD handle, DWORD size, LPVOID data);
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT len);

// bcrypt
NTSTATUS BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE* alg, LPCWSTR id, LPCWSTR impl, ULONG flags);
NTSTATUS BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE alg, ULONG flags);
NTSTATUS BCryptCreateHash(BCRYPT_ALG_HANDLE alg, BCRYPT_HASH_HANDLE* hash, PUCHAR object, ULONG objectSize,
                          PUCHAR secret, ULONG secretSize, ULONG flags);
NTSTATUS BCryptHashData(BCRYPT_HASH_HANDLE hash, PUCHAR input, ULONG size, ULONG flags);
NTSTATUS BCryptFinishHash(BCRYPT_HASH_HANDLE hash, PUCHAR output, ULONG size, ULONG flags);
NTSTATUS BCryptDestroyHash(BCRYPT_HASH_HANDLE hash);

// uxtheme
BOOL IsAppThemed();
HTHEME OpenThemeData(HWND wnd, LPCWSTR classList);
HRESULT DrawThemeBackground(HTHEME theme, HDC dc, int part, int state, LPCRECT rect, LPCRECT clip);
HRESULT CloseThemeData(HTHEME theme);

} // namespace quillon::lazy
