// Win32 bodies of the platform seam.
#include "core/Platform.h"

#include "core/CoreStrings.h"
#include "core/TemporaryFiles.h"
#include "core/WinHandles.h"

#include <atomic>
#include <vector>

namespace quillon::platform {

using win::unique_hfile;

uint32_t GetLastOSError() { return ::GetLastError(); }
void SetLastOSError(uint32_t code) { ::SetLastError(code); }

String SysErrorMessage(uint32_t code) {
  if (code == kErrorHardLinked) return LoadResText(restext::SHardLinkedFile);
  wchar_t* buf = nullptr;
  DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  win::unique_hlocal owned(buf);
  String text;
  if (n && buf) text = FromW(buf, n);
  while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' ')) text.pop_back();
  if (text.empty()) text = FormatResText(restext::SUnknownOSError, {code});
  return text;
}

unsigned AnsiCodePage() { return ::GetACP(); }

namespace {
// `usedDefault`, when given, tells whether a character became the code page's
// default character; the system refuses that question for UTF-7 and UTF-8.
std::string Narrow(unsigned cp, DWORD flags, StringView text, bool* usedDefault) {
  if (usedDefault) *usedDefault = false;
  if (text.empty()) return {};
  auto src = reinterpret_cast<const wchar_t*>(text.data());
  BOOL used = FALSE;
  BOOL* usedOut = usedDefault && cp != CP_UTF8 && cp != CP_UTF7 ? &used : nullptr;
  // The first call only measures and the second one fills. Because the length is passed
  // explicitly, neither counts or writes a terminator, so `n` is exactly the size of the result.
  int n = ::WideCharToMultiByte(cp, flags, src, int(text.size()), nullptr, 0, nullptr, usedOut);
  if (n <= 0) {
    if (usedDefault) *usedDefault = true; // no form in this code page at all
    return {};
  }
  std::string out(size_t(n), '\0');
  ::WideCharToMultiByte(cp, flags, src, int(text.size()), out.data(), n, nullptr, usedOut);
  if (usedDefault) *usedDefault = used != FALSE;
  return out;
}

// UTF-8 holds every character (and refuses the flag).
DWORD ExactFlags(unsigned cp) { return cp == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS; }
} // namespace

std::string WideToCodePage(unsigned cp, StringView text) { return Narrow(cp, 0, text, nullptr); }

std::string WideToCodePageExact(unsigned cp, StringView text) { return Narrow(cp, ExactFlags(cp), text, nullptr); }

std::string WideToCodePageExact(unsigned cp, StringView text, bool& usedDefault) {
  return Narrow(cp, ExactFlags(cp), text, &usedDefault);
}

String CodePageToWide(unsigned cp, std::string_view bytes) {
  if (bytes.empty()) return {};
  // Measured first and then converted, as in Narrow. A failed conversion gives an empty string,
  // the same result as empty input, so callers cannot tell the two apart.
  int n = ::MultiByteToWideChar(cp, 0, bytes.data(), int(bytes.size()), nullptr, 0);
  if (n <= 0) return {};
  String out(size_t(n), u'\0');
  ::MultiByteToWideChar(cp, 0, bytes.data(), int(bytes.size()), reinterpret_cast<wchar_t*>(out.data()), n);
  return out;
}

String ExecutablePath() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
    if (n == 0) return {};
    // On truncation the call returns the full buffer size, so only a smaller value proves that the
    // whole path fitted. The buffer then doubles, from 260 to 520 and so on, until it does.
    if (n < buf.size()) return FromW(buf.data(), n);
    buf.resize(buf.size() * 2);
  }
}

bool FileExists(const String& path) {
  DWORD a = ::GetFileAttributesW(W(path));
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const String& path) {
  DWORD a = ::GetFileAttributesW(W(path));
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Creates the missing parents first, by recursion, then the folder itself. For C:\a\b, with
// neither folder present, the call for C:\a creates that one and then b is created in it. A path
// that is empty or consists only of separators gives false.
bool ForceDirectories(const String& path) {
  String p = path;
  while (!p.empty() && (p.back() == u'\\' || p.back() == u'/')) p.pop_back();
  if (p.empty()) return false;
  if (DirectoryExists(p)) return true;
  size_t cut = p.find_last_of(u"\\/");
  // The recursion stops where the remaining parent would be a bare drive such as C: (separator at
  // index 2 after a colon), or where the only separator is the leading one.
  if (cut != String::npos && cut > 0 && !(cut == 2 && p[1] == u':')) {
    if (!ForceDirectories(p.substr(0, cut))) return false;
  }
  // ERROR_ALREADY_EXISTS counts as success because another thread or process may create the folder
  // between the check above and this call.
  return ::CreateDirectoryW(W(p), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS;
}

bool DeleteFileAt(const String& path) { return ::DeleteFileW(W(path)) != 0; }

namespace {
uint32_t ReadAllFrom(HANDLE h, std::string& out) {
  out.clear();
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(h, &size)) return ::GetLastError();
  // The size is taken once: bytes appended later are not read, and if the file shrinks meanwhile,
  // the loop ends on a read of 0 bytes and the string is cut to what arrived.
  out.resize(size_t(size.QuadPart));
  size_t done = 0;
  while (done < out.size()) {
    DWORD got = 0;
    // ReadFile takes a 32-bit count, so large files go in pieces of at most 1 GiB. A file of 2.5
    // GiB takes at least three reads: 1, 1 and 0.5 GiB.
    DWORD want = DWORD(std::min<size_t>(out.size() - done, 1u << 30));
    if (!::ReadFile(h, out.data() + done, want, &got, nullptr)) return ::GetLastError();
    if (got == 0) break;
    done += got;
  }
  out.resize(done);
  return 0;
}

uint32_t WriteAllTo(HANDLE h, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD put = 0;
    DWORD want = DWORD(std::min<size_t>(bytes.size() - done, 1u << 30));
    if (!::WriteFile(h, bytes.data() + done, want, &put, nullptr)) return ::GetLastError();
    // Advances by what was really written, so a short write continues with the remainder instead
    // of losing it.
    done += put;
  }
  return 0;
}
} // namespace

// Readers share delete access: a replacement (WriteFileBytes) must not fail
// because another process is reading the file at that moment.
uint32_t ReadFileBytes(const String& path, std::string& out) {
  unique_hfile f(::CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return ::GetLastError();
  return ReadAllFrom(f.get(), out);
}

uint32_t ReadFileBytes(const String& path, FileBytes& out) {
  // Cleared first and filled only at the end, so after any error the caller holds an empty result
  // and not a partly read one.
  out = {};
  unique_hfile f(::CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return ::GetLastError();
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(f.get(), &size)) return ::GetLastError();
  const size_t capacity = size_t(size.QuadPart);
  // A plain array skips the zero fill that resizing a string would do. At least one byte is
  // allocated, so `data` is not null even for an empty file, where `size` is 0.
  std::unique_ptr<char[]> data(new char[capacity ? capacity : 1]);
  size_t done = 0;
  while (done < capacity) {
    DWORD got = 0;
    DWORD want = DWORD(std::min<size_t>(capacity - done, 1u << 30));
    if (!::ReadFile(f.get(), data.get() + done, want, &got, nullptr)) return ::GetLastError();
    if (got == 0) break;
    done += got;
  }
  out.data = std::move(data);
  out.size = done;
  return 0;
}

namespace {
// The full path of a file, or the path as given when the system cannot say.
String FullPath(const String& path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFullPathNameW(W(path), DWORD(full.size()), full.data(), nullptr);
    if (n == 0) return path;
    // When the buffer is too small, the result is the needed size including the terminator; on
    // success it is the length without it. A full path of 300 characters first returns 301, the
    // buffer grows to 301, and the second call returns 300, which is smaller.
    if (n < full.size()) return FromW(full.data(), n);
    full.resize(n);
  }
}
} // namespace

namespace {
uint32_t SystemReplaceFile(const String& target, const String& replacement) {
  // ReplaceFileW keeps what the replaced file had of its own (attributes, its
  // security descriptor, its creation time).
  return ::ReplaceFileW(W(target), W(replacement), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
             ? 0
             : ::GetLastError();
}

ReplaceFileCall gReplaceFile = SystemReplaceFile;

// "\\?\C:\..." and "\\?\UNC\server\..." as the other calls and the
// messages name them.
String WithoutLongPrefix(const String& path) {
  if (path.compare(0, 8, u"\\\\?\\UNC\\") == 0) return u"\\" + path.substr(7);
  if (path.compare(0, 4, u"\\\\?\\") == 0 && path.size() > 6 && path[5] == u':') return path.substr(4);
  return path;
}

// The file a write to `path` changes. The final path of an existing file: a
// symbolic link or a junction leads to it, and the temporary file must be made
// beside it so that the link stays a link (wine shows no reparse point on a
// unix link, so every existing file is asked). A file with other names is
// refused: a replacement would leave them holding the old content.
uint32_t WriteTarget(const String& path, String& target) {
  target = path;
  unique_hfile f(::CreateFileW(W(path), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return 0; // a new file, or one the write itself reports on
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(f.get(), &info) && info.nNumberOfLinks > 1) return kErrorHardLinked;
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(f.get(), buffer.data(), DWORD(buffer.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return 0; // the path as given serves
    if (n < buffer.size()) {
      target = WithoutLongPrefix(FromW(buffer.data(), n));
      return 0;
    }
    buffer.resize(n);
  }
}
} // namespace

void SetReplaceFileForTests(ReplaceFileCall call) { gReplaceFile = call ? call : SystemReplaceFile; }

uint32_t WriteFileBytes(const String& given, std::string_view bytes) {
  String kept;
  return WriteFileBytes(given, bytes, kept);
}

uint32_t WriteFileBytes(const String& given, std::string_view bytes, String& kept) {
  kept.clear();
  // Wine's ReplaceFileW refuses a bare file name ("directory name invalid").
  String path;
  if (uint32_t e = WriteTarget(FullPath(given), path)) return e;
  static std::atomic<unsigned> counter{0};
  String temporary;
  unique_hfile f;
  for (int attempt = 0; !f; ++attempt) {
    temporary = TemporaryFileName(path, ::GetCurrentProcessId(), counter++);
    // Not FILE_ATTRIBUTE_TEMPORARY: this file becomes the file itself, and a
    // move keeps the attributes it was made with.
    f.reset(::CreateFileW(W(temporary), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    const DWORD e = ::GetLastError();
    if (!f && (e != ERROR_FILE_EXISTS || attempt == 100)) return e;
  }
  auto fail = [&](DWORD e) {
    f.reset();
    ::DeleteFileW(W(temporary));
    return uint32_t(e);
  };
  auto moveIntoPlace = [&] {
    return ::MoveFileExW(W(temporary), W(path), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0
                                                                                                    : ::GetLastError();
  };
  if (uint32_t e = WriteAllTo(f.get(), bytes)) return fail(e);
  if (!::FlushFileBuffers(f.get())) return fail(::GetLastError());
  f.reset();
  const uint32_t replaced = gReplaceFile(path, temporary);
  switch (replaced) {
  case 0: return 0;
  case ERROR_FILE_NOT_FOUND: // a new file
    if (const uint32_t e = moveIntoPlace()) return fail(e);
    return 0;
  case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
  case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2: {
    // The replaced file is gone (or under another name) and the new content is
    // only in the temporary file: it goes into place, or it stays where it is.
    const uint32_t e = moveIntoPlace();
    if (e) kept = temporary;
    return e;
  }
  default: return fail(replaced); // both files as they were
  }
}

namespace {
// Owns an open file whose whole byte range is locked exclusively; OpenLocked creates it only after
// the lock is held. The lock lasts as long as the object.
class Win32LockedFile final : public LockedFile {
public:
  explicit Win32LockedFile(unique_hfile f) : f_(std::move(f)) {}
  ~Win32LockedFile() override {
    // Runs before the member `f_` is destroyed, so the handle is still open for the unlock. The
    // range must match the one locked in OpenLocked: offset 0, maximum length.
    OVERLAPPED ov{};
    ::UnlockFileEx(f_.get(), 0, MAXDWORD, MAXDWORD, &ov);
  }
  uint32_t ReadAll(std::string& out) override {
    LARGE_INTEGER zero{};
    // Reads and writes share one file position, so each operation first goes back to the start.
    if (!::SetFilePointerEx(f_.get(), zero, nullptr, FILE_BEGIN)) return ::GetLastError();
    return ReadAllFrom(f_.get(), out);
  }
  uint32_t Rewrite(std::string_view bytes) override {
    LARGE_INTEGER zero{};
    if (!::SetFilePointerEx(f_.get(), zero, nullptr, FILE_BEGIN)) return ::GetLastError();
    if (uint32_t e = WriteAllTo(f_.get(), bytes)) return e;
    // Cuts the file at the current position, just after the last byte written. Without it, writing
    // 10 bytes over 25 would leave 15 old ones at the end.
    if (!::SetEndOfFile(f_.get())) return ::GetLastError();
    return 0;
  }

private:
  unique_hfile f_;
};
} // namespace

// Opens the file, creating it if absent, and polls every 2 ms or so for its exclusive lock.
// Opening and locking share one deadline, and each is tried at least once, even with a timeout of
// 0. On success `error` is 0; on null it holds the system code.
std::unique_ptr<LockedFile> OpenLocked(const String& path, unsigned timeoutMs, uint32_t& error) {
  // Share read and write so that other processes can open the file and then
  // wait on the byte-range lock, which is what orders the writers.
  DWORD start = ::GetTickCount();
  for (;;) {
    unique_hfile f(::CreateFileW(W(path), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) {
      error = ::GetLastError();
      // Only a sharing violation is worth waiting for. The unsigned difference stays right when
      // the tick count wraps: from 0xFFFFFFF0 to 0x10 it is 32 ms.
      if (error != ERROR_SHARING_VIOLATION || ::GetTickCount() - start >= timeoutMs) return nullptr;
      ::Sleep(2);
      continue;
    }
    for (;;) {
      OVERLAPPED ov{};
      // FAIL_IMMEDIATELY keeps control here, where the deadline is checked; a blocking lock
      // request could wait past it. The zeroed OVERLAPPED sets the start of the range to offset 0.
      if (::LockFileEx(f.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &ov)) {
        error = 0;
        return std::make_unique<Win32LockedFile>(std::move(f));
      }
      error = ::GetLastError();
      if ((error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) || ::GetTickCount() - start >= timeoutMs)
        return nullptr;
      ::Sleep(2);
    }
  }
}

LocalDateTime Now() {
  SYSTEMTIME st;
  ::GetLocalTime(&st);
  return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

namespace {
SYSTEMTIME ToSystemTime(const LocalDateTime& t) {
  // The day of the week stays 0; the formatting functions work it out from the date.
  SYSTEMTIME st{};
  st.wYear = WORD(t.year);
  st.wMonth = WORD(t.month);
  st.wDay = WORD(t.day);
  st.wHour = WORD(t.hour);
  st.wMinute = WORD(t.minute);
  st.wSecond = WORD(t.second);
  st.wMilliseconds = WORD(t.millisecond);
  return st;
}
} // namespace

String FormatShortDate(const LocalDateTime& t) {
  SYSTEMTIME st = ToSystemTime(t);
  wchar_t buf[128];
  int n = ::GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, buf, 128);
  // The count includes the terminator, hence n - 1. A failed call, for instance on an invalid
  // date, returns 0 and gives an empty string.
  return n > 0 ? FromW(buf, size_t(n - 1)) : String();
}

String FormatLongTime(const LocalDateTime& t) {
  SYSTEMTIME st = ToSystemTime(t);
  wchar_t buf[128];
  int n = ::GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, nullptr, buf, 128);
  return n > 0 ? FromW(buf, size_t(n - 1)) : String();
}

namespace {
Char LocaleChar(LCTYPE type, Char fallback) {
  wchar_t buf[8];
  int n = ::GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buf, 8);
  // The count includes the terminator, so 1 means that the setting is empty and the fallback
  // applies. Of a longer separator only the first character is used.
  return n > 1 ? Char(buf[0]) : fallback;
}
} // namespace

Char RegionalThousandSeparator() { return LocaleChar(LOCALE_STHOUSAND, u','); }
Char RegionalDecimalSeparator() { return LocaleChar(LOCALE_SDECIMAL, u'.'); }

uint16_t SystemDefaultLangID() { return ::GetSystemDefaultLangID(); }

uint32_t CurrentThreadId() { return ::GetCurrentThreadId(); }
void SleepMs(unsigned ms) { ::Sleep(ms); }

// Overwrites bytes in memory that may be write-protected code: opens the pages touched, copies,
// restores their protection and flushes the instruction cache. If a page cannot be opened, nothing
// is written, and the result is false with the last error set. `pages` holds two entries, so a
// write must not reach a third page.
bool WriteCode(void* address, const uint8_t* bytes, size_t len) {
  if (len == 0) return true;
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  const uintptr_t pageSize = info.dwPageSize;
  const uintptr_t first = reinterpret_cast<uintptr_t>(address) & ~(pageSize - 1);
  // The - 1 gives the last byte written, not the one after it. With 4096-byte pages, 4 bytes at
  // 0x1FFC stay in page 0x1000, while 4 bytes at 0x1FFE also need page 0x2000.
  const uintptr_t last = (reinterpret_cast<uintptr_t>(address) + len - 1) & ~(pageSize - 1);
  // Page by page: the two pages of a write across a boundary may differ.
  struct Page {
    void* start;
    DWORD protection;
  } pages[2] = {};
  size_t opened = 0;
  bool ok = true;
  for (uintptr_t page = first; page <= last && opened < 2; page += pageSize) {
    DWORD old = 0;
    if (!::VirtualProtect(reinterpret_cast<void*>(page), 1, PAGE_EXECUTE_READWRITE, &old)) {
      ok = false;
      break;
    }
    pages[opened++] = {reinterpret_cast<void*>(page), old};
  }
  if (ok) {
    volatile uint8_t* target = static_cast<uint8_t*>(address);
    for (size_t i = 0; i < len; ++i) target[i] = bytes[i];
  }
  // Saved before the protections are restored, since those calls can overwrite the last error.
  const DWORD error = ok ? 0 : ::GetLastError();
  while (opened > 0) {
    DWORD ignored = 0;
    const Page& page = pages[--opened];
    ::VirtualProtect(page.start, 1, page.protection, &ignored);
  }
  if (!ok) {
    ::SetLastError(error);
    return false;
  }
  ::FlushInstructionCache(::GetCurrentProcess(), address, len);
  return true;
}

LibraryHandle LoadSharedLibrary(const String& name, bool systemOnly) {
  // A system library is taken from the system folder only, never from the
  // current folder or the PATH, so a planted copy cannot be loaded.
  return ::LoadLibraryExW(W(name), nullptr, systemOnly ? LOAD_LIBRARY_SEARCH_SYSTEM32 : 0);
}

void* FindSymbol(LibraryHandle lib, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(lib), name));
}

void FreeSharedLibrary(LibraryHandle lib) {
  if (lib) ::FreeLibrary(static_cast<HMODULE>(lib));
}

} // namespace quillon::platform
