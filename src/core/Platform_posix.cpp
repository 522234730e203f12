// POSIX bodies of the platform seam, used by the native build of the portable
// libraries and their tests.
#include "core/Platform.h"

#include "core/CoreStrings.h"
#include "core/TemporaryFiles.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quillon::platform {

namespace {
thread_local uint32_t tlsLastError = 0;

uint32_t FromErrno(int e) {
  switch (e) {
  case 0: return 0;
  case ENOENT: return kErrorFileNotFound;
  case ENOTDIR: return kErrorPathNotFound;
  case EACCES:
  case EPERM:
  case EROFS: return kErrorAccessDenied;
  case EWOULDBLOCK: return kErrorLockViolation;
  default: return 0x20000000u | uint32_t(e); // customer bit: an errno value
  }
}

std::string Native(const String& path) { return ToUtf8(path); }

// Windows-1252 code points for bytes 0x80..0x9F (0 = undefined).
constexpr char16_t k1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Best-fit ASCII letters for U+00C0..U+00FF, as Windows maps them for US-ASCII.
constexpr char kLatin1ToAscii[65] = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYPsaaaaaaaceeeeiiiidnooooo/ouuuuypy";
} // namespace

uint32_t GetLastOSError() { return tlsLastError; }
void SetLastOSError(uint32_t code) {
  tlsLastError = code;
  errno = 0;
}

String SysErrorMessage(uint32_t code) {
  if (code == kErrorHardLinked) return LoadResText(restext::SHardLinkedFile);
  if (code & 0x20000000u) return FromUtf8(std::strerror(int(code & 0xFFFF)));
  switch (code) {
  case 0: return u"The operation completed successfully.";
  case kErrorFileNotFound: return u"The system cannot find the file specified.";
  case kErrorPathNotFound: return u"The system cannot find the path specified.";
  case kErrorAccessDenied: return u"Access is denied.";
  case kErrorSharingViolation:
    return u"The process cannot access the file because it is being used by another process.";
  case kErrorLockViolation:
    return u"The process cannot access the file because another process has locked a portion of the file.";
  case kErrorProcNotFound: return u"The specified procedure could not be found.";
  default: return FormatResText(restext::SUnknownOSError, {code});
  }
}

namespace {
std::atomic<unsigned> ansiCodePage{kCpWindows1252};
}
unsigned AnsiCodePage() { return ansiCodePage.load(std::memory_order_relaxed); }
void SetAnsiCodePageForTests(unsigned codePage) { ansiCodePage.store(codePage, std::memory_order_relaxed); }

namespace {
// `usedDefault` tells whether a character had no exact form and became '?'
// (a best-fit letter is not the default character).
std::string Narrow(unsigned cp, bool bestFit, StringView text, bool& usedDefault) {
  usedDefault = false;
  if (cp == kCpUtf8) return ToUtf8(text);
  std::string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    if (cp == kCpUsAscii) {
      if (c < 0x80) out.push_back(char(c));
      else if (bestFit && c >= 0xC0 && c <= 0xFF && kLatin1ToAscii[c - 0xC0] != 'x' && kLatin1ToAscii[c - 0xC0] != '/')
        out.push_back(kLatin1ToAscii[c - 0xC0]);
      else {
        out.push_back('?');
        usedDefault = true;
      }
      continue;
    }
    // Windows-1252 and anything else treated as it. The five bytes that code
    // page leaves undefined stand for the control characters of their value,
    // both ways, as on Windows.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF) || (c < 0xA0 && k1252High[c - 0x80] == 0)) {
      out.push_back(char(c));
      continue;
    }
    char mapped = '?';
    for (int i = 0; i < 32; ++i)
      if (k1252High[i] == c) {
        mapped = char(0x80 + i);
        break;
      }
    if (mapped == '?') usedDefault = true;
    out.push_back(mapped);
  }
  return out;
}
} // namespace

std::string WideToCodePage(unsigned cp, StringView text) {
  bool usedDefault;
  return Narrow(cp, true, text, usedDefault);
}
std::string WideToCodePageExact(unsigned cp, StringView text) {
  bool usedDefault;
  return Narrow(cp, false, text, usedDefault);
}
std::string WideToCodePageExact(unsigned cp, StringView text, bool& usedDefault) {
  return Narrow(cp, false, text, usedDefault);
}

String CodePageToWide(unsigned cp, std::string_view bytes) {
  if (cp == kCpUtf8) return FromUtf8(bytes);
  String out;
  out.reserve(bytes.size());
  for (unsigned char b : bytes) {
    if (cp == kCpUsAscii) out.push_back(b < 0x80 ? b : u'?');
    else if (b >= 0x80 && b <= 0x9F) out.push_back(k1252High[b - 0x80] ? k1252High[b - 0x80] : char16_t(b));
    else out.push_back(b);
  }
  return out;
}

String ExecutablePath() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return FromUtf8(std::string_view(buf, size_t(n)));
}

bool FileExists(const String& path) {
  struct stat st;
  return ::stat(Native(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const String& path) {
  struct stat st;
  return ::stat(Native(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const String& path) {
  std::string p = Native(path);
  while (!p.empty() && (p.back() == '/' || p.back() == '\\')) p.pop_back();
  if (p.empty()) return false;
  for (size_t i = 1; i <= p.size(); ++i) {
    if (i == p.size() || p[i] == '/') {
      std::string part = p.substr(0, i);
      if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
        tlsLastError = FromErrno(errno);
        return false;
      }
    }
  }
  return DirectoryExists(path);
}

bool DeleteFileAt(const String& path) { return ::unlink(Native(path).c_str()) == 0; }

uint32_t ReadFileBytes(const String& path, std::string& out) {
  int fd = ::open(Native(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FromErrno(errno);
  out.clear();
  // Read straight into a buffer of the file's size: no copies, no growth.
  struct stat st {};
  size_t done = 0;
  out.resize(::fstat(fd, &st) == 0 && st.st_size > 0 ? size_t(st.st_size) : 65536);
  char more[4096]; // past the expected size: the file grew, or its size was unknown
  for (;;) {
    const bool full = done == out.size();
    ssize_t n = full ? ::read(fd, more, sizeof more) : ::read(fd, &out[done], out.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      uint32_t e = FromErrno(errno);
      ::close(fd);
      out.clear();
      return e;
    }
    if (n == 0) break;
    if (full) out.append(more, size_t(n));
    done += size_t(n);
  }
  ::close(fd);
  out.resize(done);
  return 0;
}

uint32_t ReadFileBytes(const String& path, FileBytes& out) {
  int fd = ::open(Native(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FromErrno(errno);
  out = {};
  struct stat st {};
  // One more byte than the file's size, so that reaching its end takes no growth.
  size_t capacity = ::fstat(fd, &st) == 0 && st.st_size > 0 ? size_t(st.st_size) + 1 : 65536, done = 0;
  std::unique_ptr<char[]> data(new char[capacity]);
  for (;;) {
    if (done == capacity) { // the file grew, or its size was unknown
      std::unique_ptr<char[]> grown(new char[capacity * 2]);
      std::memcpy(grown.get(), data.get(), done);
      data = std::move(grown);
      capacity *= 2;
    }
    ssize_t n = ::read(fd, data.get() + done, capacity - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      uint32_t e = FromErrno(errno);
      ::close(fd);
      return e;
    }
    if (n == 0) break;
    done += size_t(n);
  }
  ::close(fd);
  out.data = std::move(data);
  out.size = done;
  return 0;
}

uint32_t WriteFileBytes(const String& path, std::string_view bytes) {
  String kept;
  return WriteFileBytes(path, bytes, kept);
}

uint32_t WriteFileBytes(const String& path, std::string_view bytes, String& kept) {
  kept.clear(); // a failed rename leaves the file as it was: nothing to keep here
  std::string target = Native(path);
  // The replacement takes the mode of the file it replaces. A symbolic link
  // is followed, so that it stays a link and the file it leads to changes; a
  // file with other names would be parted from them.
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && S_ISREG(st.st_mode) && st.st_nlink > 1) return kErrorHardLinked;
  if (exists)
    if (char* real = ::realpath(target.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  const mode_t mode = exists ? (st.st_mode & 07777) : 0666;
  static std::atomic<unsigned> counter{0};
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temporary = Native(TemporaryFileName(FromUtf8(target), uint64_t(::getpid()), counter++));
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && (errno != EEXIST || attempt == 100)) return FromErrno(errno);
  }
  auto fail = [&](int e) {
    if (fd >= 0) ::close(fd);
    ::unlink(temporary.c_str());
    return FromErrno(e);
  };
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += size_t(n);
  }
  if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) return fail(errno);
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0 || ::rename(temporary.c_str(), target.c_str()) != 0) return fail(errno);
  // The rename itself reaches the disk with the folder.
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir); // the file is replaced already; a folder that cannot sync changes nothing of that
    ::close(dir);
  }
  return 0;
}

namespace {
class PosixLockedFile final : public LockedFile {
public:
  explicit PosixLockedFile(int fd) : fd_(fd) {}
  ~PosixLockedFile() override {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
  uint32_t ReadAll(std::string& out) override {
    out.clear();
    if (::lseek(fd_, 0, SEEK_SET) < 0) return FromErrno(errno);
    // Straight into the result, sized from the file: the log rereads whole
    // files under this lock for every message.
    struct stat st;
    if (::fstat(fd_, &st) != 0) return FromErrno(errno);
    out.resize(size_t(st.st_size) + 1); // the spare byte notices a file that grew
    size_t done = 0;
    for (;;) {
      if (done == out.size()) out.resize(out.size() * 2);
      ssize_t n = ::read(fd_, out.data() + done, out.size() - done);
      if (n < 0) {
        out.clear();
        return FromErrno(errno);
      }
      if (n == 0) break;
      done += size_t(n);
    }
    out.resize(done);
    return 0;
  }
  uint32_t Rewrite(std::string_view bytes) override {
    if (::lseek(fd_, 0, SEEK_SET) < 0) return FromErrno(errno);
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0) return FromErrno(errno);
      done += size_t(n);
    }
    if (::ftruncate(fd_, off_t(bytes.size())) != 0) return FromErrno(errno);
    return 0;
  }

private:
  int fd_;
};
} // namespace

std::unique_ptr<LockedFile> OpenLocked(const String& path, unsigned timeoutMs, uint32_t& error) {
  int fd = ::open(Native(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = FromErrno(errno);
    return nullptr;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      error = FromErrno(errno);
      ::close(fd);
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  error = 0;
  return std::make_unique<PosixLockedFile>(fd);
}

LocalDateTime Now() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms};
}

namespace {
String Two(int v) { return String{char16_t(u'0' + v / 10 % 10), char16_t(u'0' + v % 10)}; }
} // namespace

// Regional settings do not exist here: the formats of an English (UK) system.
String FormatShortDate(const LocalDateTime& t) { return Two(t.day) + u"/" + Two(t.month) + u"/" + IntToStr(t.year); }
String FormatLongTime(const LocalDateTime& t) { return Two(t.hour) + u":" + Two(t.minute) + u":" + Two(t.second); }
Char RegionalThousandSeparator() { return u','; }
Char RegionalDecimalSeparator() { return u'.'; }

uint16_t SystemDefaultLangID() {
  if (const char* v = std::getenv("QUILLON_LANGID")) return uint16_t(std::strtoul(v, nullptr, 0));
  return 0x0409;
}

uint32_t CurrentThreadId() { return uint32_t(::syscall(SYS_gettid)); }
void SleepMs(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

namespace {

// The protection of the mapping that holds `page`, from /proc/self/maps; -1
// when it is not mapped.
int PageProtection(uintptr_t page) {
  std::FILE* maps = std::fopen("/proc/self/maps", "re");
  if (!maps) return -1;
  int protection = -1;
  char line[512];
  while (std::fgets(line, sizeof line, maps)) {
    unsigned long long start = 0, end = 0;
    char perms[5] = {};
    if (std::sscanf(line, "%llx-%llx %4s", &start, &end, perms) != 3) continue;
    if (page < start || page >= end) continue;
    protection =
        (perms[0] == 'r' ? PROT_READ : 0) | (perms[1] == 'w' ? PROT_WRITE : 0) | (perms[2] == 'x' ? PROT_EXEC : 0);
    break;
  }
  std::fclose(maps);
  return protection;
}

} // namespace

bool WriteCode(void* address, const uint8_t* bytes, size_t len) {
  if (len == 0) return true;
  const uintptr_t pageSize = uintptr_t(::sysconf(_SC_PAGESIZE));
  const uintptr_t first = reinterpret_cast<uintptr_t>(address) & ~(pageSize - 1);
  const uintptr_t last = (reinterpret_cast<uintptr_t>(address) + len - 1) & ~(pageSize - 1);
  // Page by page: the two pages of a write across a boundary may differ.
  struct Page {
    uintptr_t start;
    int protection;
  } pages[2] = {};
  size_t opened = 0;
  int error = 0;
  for (uintptr_t page = first; page <= last && opened < 2; page += pageSize) {
    const int protection = PageProtection(page);
    if (protection < 0) {
      error = EFAULT;
      break;
    }
    if (::mprotect(reinterpret_cast<void*>(page), pageSize, protection | PROT_READ | PROT_WRITE | PROT_EXEC) != 0) {
      error = errno;
      break;
    }
    pages[opened++] = {page, protection};
  }
  if (error == 0) {
    volatile uint8_t* target = static_cast<uint8_t*>(address);
    for (size_t i = 0; i < len; ++i) target[i] = bytes[i];
  }
  while (opened > 0) {
    const Page& page = pages[--opened];
    ::mprotect(reinterpret_cast<void*>(page.start), pageSize, page.protection);
  }
  if (error != 0) {
    tlsLastError = FromErrno(error);
    return false;
  }
  __builtin___clear_cache(static_cast<char*>(address), static_cast<char*>(address) + len);
  return true;
}

LibraryHandle LoadSharedLibrary(const String& name, bool) {
  void* h = ::dlopen(Native(name).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) tlsLastError = kErrorFileNotFound;
  return h;
}

void* FindSymbol(LibraryHandle lib, const char* name) {
  void* p = ::dlsym(lib, name);
  if (!p) tlsLastError = kErrorProcNotFound;
  return p;
}

void FreeSharedLibrary(LibraryHandle lib) {
  if (lib) ::dlclose(lib);
}

} // namespace quillon::platform
