/*
 * Wraps Windows services as single calls that answer with a text or a number. The functions do not
 * depend on each other; only the folder browser keeps state between calls, a text its dialog
 * callback reads. Handles, the item list and the COM apartment belong to scope-bound owners, so
 * early returns release them as well.
 */
#include "foundation/ShellHelpers.h"

#include <vector>

#include "core/Platform.h"
#include "core/ScopeExit.h"
#include "core/WinHandles.h"
#include "core/WinLazy.h"

namespace quillon {

// ------------------------------------------------------------------ version

String GetExeVersion() {
  const String exe = platform::ExecutablePath();
  DWORD ignored = 0;
  DWORD size = lazy::GetFileVersionInfoSizeW(W(exe), &ignored);
  if (size == 0) return {};
  std::vector<unsigned char> buffer(size);
  if (!lazy::GetFileVersionInfoW(W(exe), 0, size, buffer.data())) return {};
  VS_FIXEDFILEINFO* info = nullptr;
  UINT len = 0;
  // On success info points into buffer rather than to a copy, so buffer has to live until the text
  // is built.
  if (!lazy::VerQueryValueW(buffer.data(), L"\\", reinterpret_cast<void**>(&info), &len) || !info ||
      len < sizeof(VS_FIXEDFILEINFO))
    return {};
  return UIntToStr(HIWORD(info->dwFileVersionMS)) + u"." + UIntToStr(LOWORD(info->dwFileVersionMS)) + u"." +
         UIntToStr(HIWORD(info->dwFileVersionLS)) + u"." + UIntToStr(LOWORD(info->dwFileVersionLS));
}

// ------------------------------------------------------------------ folder browser

namespace {
String BrowseInitialFolder;

// The selection can only be set once the dialog exists, hence the wait for BFFM_INITIALIZED. TRUE
// tells the dialog that the last argument is a path and not an item list.
int CALLBACK BrowseCallback(HWND wnd, UINT msg, LPARAM, LPARAM) {
  if (msg == BFFM_INITIALIZED)
    ::SendMessageW(wnd, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(W(BrowseInitialFolder)));
  return 0;
}
} // namespace

String BrowseFolder(const String& title, void* owner, const String& initialFolder, bool newStyle) {
  BrowseInitialFolder = initialFolder;
  // The new-style dialog is built from COM objects: make sure this thread has
  // an apartment for the time of the call (and leave one we did not open).
  const HRESULT com = lazy::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // S_FALSE, meaning the thread already had a matching apartment, counts as success and needs its
  // own CoUninitialize. Declared before item, this guard runs after the item list has been freed.
  ScopeExit leaveCom([com] {
    if (SUCCEEDED(com)) lazy::CoUninitialize();
  });

  wchar_t displayName[MAX_PATH + 1] = {};
  BROWSEINFOW bi = {};
  bi.hwndOwner = static_cast<HWND>(owner);
  bi.pidlRoot = nullptr;
  bi.pszDisplayName = displayName;
  bi.lpszTitle = W(title);
  bi.ulFlags = BIF_RETURNONLYFSDIRS | (newStyle ? BIF_NEWDIALOGSTYLE : 0);
  if (!initialFolder.empty()) bi.lpfn = BrowseCallback;
  win::unique_pidl item(lazy::SHBrowseForFolderW(&bi));
  if (!item) return {};
  // The buffer is used twice: the dialog puts the item's display name there, then the full path
  // overwrites it.
  if (!lazy::SHGetPathFromIDListW(item.get(), displayName)) return {};
  displayName[MAX_PATH] = 0;
  return FromW(displayName);
}

// ------------------------------------------------------------------ MD5

namespace {
// Returns false as soon as one step fails. The hash is declared after the algorithm so that it is
// destroyed first, while its provider is still open.
bool Md5Digest(const std::string& bytes, unsigned char (&digest)[16]) {
  win::unique_bcrypt_algorithm alg;
  if (!BCRYPT_SUCCESS(lazy::BCryptOpenAlgorithmProvider(alg.put(), BCRYPT_MD5_ALGORITHM, nullptr, 0))) return false;
  win::unique_bcrypt_hash hash;
  if (!BCRYPT_SUCCESS(lazy::BCryptCreateHash(alg.get(), hash.put(), nullptr, 0, nullptr, 0, 0))) return false;
  auto data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
  if (!BCRYPT_SUCCESS(lazy::BCryptHashData(hash.get(), data, ULONG(bytes.size()), 0))) return false;
  return BCRYPT_SUCCESS(lazy::BCryptFinishHash(hash.get(), digest, sizeof digest, 0));
}
} // namespace

String MD5Hex(const String& text) {
  static const char16_t kHex[] = u"0123456789ABCDEF";
  unsigned char digest[16] = {};
  // The system's MD5 provider is always present; should it ever fail the
  // digest stays zero rather than raising from a helper that cannot fail.
  Md5Digest(platform::WideToCodePage(platform::kCpUsAscii, text), digest);
  String out;
  out.reserve(32);
  // High nibble first: the byte 0xAF becomes "AF", so 16 bytes fill the 32 reserved characters.
  for (unsigned char b : digest) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
  return out;
}

// ------------------------------------------------------------------ processes

int32_t RunAndWait(const String& commandLine, const String& workFolder) {
  // Stays -1 if anything throws or the exit code cannot be read.
  int32_t result = -1;
  try {
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write into the command line.
    std::vector<wchar_t> cmd(commandLine.begin(), commandLine.end());
    // The copy above leaves out the terminator, which CreateProcessW needs.
    cmd.push_back(0);
    // An empty folder would make the start fail; it means "where we are".
    const wchar_t* folder = workFolder.empty() ? nullptr : W(workFolder);
    // With no application name given, Windows takes the program from the start of the command
    // line, so a program path with blanks should be quoted there.
    if (!::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS | CREATE_NEW_CONSOLE,
                          nullptr, folder, &si, &pi))
      return -1;
    win::unique_handle process(pi.hProcess), thread(pi.hThread);
    ::WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 0;
    if (::GetExitCodeProcess(process.get(), &code)) result = int32_t(code);
  } catch (...) {
  }
  return result;
}

// ------------------------------------------------------------------ files

int32_t CopyOrMoveFile(const String& source, const String& target, bool move) {
  try {
    ::SetLastError(0);
    // The folder keeps its separator: "C:\out\a.txt" gives "C:\out\", and a bare "a.txt" gives an
    // empty folder and so -1.
    size_t sep = target.find_last_of(u"\\:");
    String folder = sep == String::npos ? String() : target.substr(0, sep + 1);
    if (folder.empty()) return -1;
    if (!platform::DirectoryExists(folder)) platform::ForceDirectories(folder);
    if (!platform::FileExists(source)) return -1;
    // CopyFileExW with flags 0 overwrites an existing target, matching what
    // MOVEFILE_REPLACE_EXISTING does for a move.
    BOOL ok = move ? ::MoveFileExW(W(source), W(target), MOVEFILE_REPLACE_EXISTING)
                   : ::CopyFileExW(W(source), W(target), nullptr, nullptr, nullptr, 0);
    return ok ? 0 : int32_t(::GetLastError());
  } catch (...) {
    return -1;
  }
}

} // namespace quillon
