#pragma once
// The seam between portable code and the operating system. Declarations only;
// the bodies live in Platform_win32.cpp and Platform_posix.cpp, chosen by CMake.
// Nothing here raises: failures come back as results or system error codes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/UString.h"

namespace quillon::platform {

// ---- errors
uint32_t GetLastOSError();
void SetLastOSError(uint32_t code);
// The system's text for an error code, without trailing line breaks.
String SysErrorMessage(uint32_t code);

// Error codes the portable code compares against (Windows values; the posix
// side maps errno onto them).
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorPathNotFound = 3;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorSharingViolation = 32;
constexpr uint32_t kErrorLockViolation = 33;
constexpr uint32_t kErrorProcNotFound = 127;
// Ours (the customer bit, beyond the errno values the posix side carries):
// a file with more than one name (hard links), which a replacement would part
// from its other names.
constexpr uint32_t kErrorHardLinked = 0x20010000u;

// ---- code pages
constexpr unsigned kCpUtf8 = 65001;
constexpr unsigned kCpUsAscii = 20127;
constexpr unsigned kCpWindows1252 = 1252;
// The system ANSI code page (Windows: GetACP; elsewhere Windows-1252 unless
// a test chose another).
unsigned AnsiCodePage();
#if !defined(_WIN32)
// Tests only: the code page AnsiCodePage returns from now on (1252, 20127 or
// 65001, the ones this side converts).
void SetAnsiCodePageForTests(unsigned codePage);
#endif
// The system's standard wide-to-multibyte conversion with no flags: best-fit
// mapping applies and unmappable characters become the code page's default.
std::string WideToCodePage(unsigned codePage, StringView text);
// The same without best fit: a character that the code page does not hold
// exactly becomes the code page's default character, never a look-alike
// ("\u0100" is not "A", a full-width "&" is not "&").
std::string WideToCodePageExact(unsigned codePage, StringView text);
// The same, and whether some character needed the default character (had no
// exact form in the code page); always false for UTF-8.
std::string WideToCodePageExact(unsigned codePage, StringView text, bool& usedDefault);
String CodePageToWide(unsigned codePage, std::string_view bytes);

// ---- files and folders (paths are Windows-style on Windows, native elsewhere)
String ExecutablePath();
bool FileExists(const String& path); // an existing file, not a folder
bool DirectoryExists(const String& path);
// Creates the folder and any missing parents; true when it exists afterwards.
bool ForceDirectories(const String& path);
bool DeleteFileAt(const String& path);
// Whole-file read and write; return 0 or a system error code.
uint32_t ReadFileBytes(const String& path, std::string& out);
// The same into a block that is not zero-filled before the read (a large file
// read once and parsed where it stands).
struct FileBytes {
  std::unique_ptr<char[]> data;
  size_t size = 0;
};
uint32_t ReadFileBytes(const String& path, FileBytes& out);
// Replaces the file (or creates it) in one step: the bytes go to a temporary
// file beside it, flushed to disk, which then takes its place. Readers see the
// old content or the new, never part of it; on failure the file holds the old
// content or the new and the temporary file is gone, except where the system
// lost the old file on the way and the new content could not be put in its
// place: the temporary file is kept then, and `kept` names it.
// A symbolic link is followed: the file it leads to is replaced and the link
// stays. A file with other names (hard links) is not replaced:
// kErrorHardLinked.
uint32_t WriteFileBytes(const String& path, std::string_view bytes, String& kept);
uint32_t WriteFileBytes(const String& path, std::string_view bytes);
#if defined(_WIN32)
// Tests only: stands in for the system's ReplaceFileW (no backup file) in
// WriteFileBytes: gets the target and the temporary file, leaves them as the
// error it returns would leave them, and returns 0 or that error. Null puts
// the system's call back.
using ReplaceFileCall = uint32_t (*)(const String& target, const String& replacement);
void SetReplaceFileForTests(ReplaceFileCall call);
#endif

// A file opened for read and write (created when missing) that holds an
// exclusive whole-file lock across processes until it is closed.
class LockedFile {
public:
  virtual ~LockedFile() = default;
  [[nodiscard]] virtual uint32_t ReadAll(std::string& out) = 0;
  // Replaces the whole content with `bytes`.
  [[nodiscard]] virtual uint32_t Rewrite(std::string_view bytes) = 0;
};
// Waits for the lock at most `timeoutMs`; on failure returns null and sets `error`.
[[nodiscard]] std::unique_ptr<LockedFile> OpenLocked(const String& path, unsigned timeoutMs, uint32_t& error);

// ---- time and regional settings
struct LocalDateTime {
  int year, month, day, hour, minute, second, millisecond;
};
LocalDateTime Now();
// The user's short date and long time formats (Windows regional settings).
String FormatShortDate(const LocalDateTime& t);
String FormatLongTime(const LocalDateTime& t);
// The user's thousands separator from the regional settings (',' elsewhere).
Char RegionalThousandSeparator();
Char RegionalDecimalSeparator();

// ---- system language (GetSystemDefaultLangID on Windows; 0x0409 elsewhere
// unless the QUILLON_LANGID environment variable names one, for tests)
uint16_t SystemDefaultLangID();

// ---- threads
uint32_t CurrentThreadId();
void SleepMs(unsigned ms);

// ---- code patching
// Writes `len` bytes over code at `address`, one byte at a time: each page
// touched is made writable (and stays executable) for the write and then gets
// its earlier protection back; the instruction cache is flushed. False, with
// the system error set, when a protection cannot be changed; nothing is
// written then.
[[nodiscard]] bool WriteCode(void* address, const uint8_t* bytes, size_t len);

// ---- dynamic libraries
using LibraryHandle = void*;
// Windows: with `systemOnly` the library is searched in the system folder only.
[[nodiscard]] LibraryHandle LoadSharedLibrary(const String& name, bool systemOnly);
void* FindSymbol(LibraryHandle lib, const char* name);
void FreeSharedLibrary(LibraryHandle lib);

} // namespace quillon::platform
