// libFuzzer target: the rolling log over a file whose bytes come from outside
// (another process, an older version, a user's editor). The first byte picks
// how often the rest is repeated (up to four times), so files reach past the cut. Checked
// against the format's rules: the lines read are the file's lines (a
// byte-order mark selects UTF-8 or UTF-16, else ANSI; CR, LF and CR LF end a
// line); each write leaves the newest 10000 lines before the new one, all in
// ANSI with CR LF; the list shows what the file holds. Then the same again on
// the file as the log left it (its own byte path), and after another process
// replaced it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/Platform.h"
#include "core/TextFile.h"
#include "foundation/AppLog.h"

using namespace quillon;

namespace {

const platform::LocalDateTime kNoon{2024, 2, 1, 12, 0, 0, 0};

std::vector<String> RefLines(const std::string& bytes) {
  TextEncoding encoding;
  const String text = DecodeText(bytes, encoding);
  std::vector<String> lines;
  String cur;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' || text[i] == u'\n') {
      lines.push_back(cur), cur.clear();
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      cur.push_back(text[i]);
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

std::string RefBytes(const std::vector<String>& lines) {
  std::string out;
  for (const String& l : lines) out += platform::WideToCodePage(platform::AnsiCodePage(), l) + "\r\n";
  return out;
}

std::string FileBytes(const String& path) {
  std::string bytes;
  if (platform::ReadFileBytes(path, bytes) != 0) __builtin_trap();
  return bytes;
}

// The log after one message on top of `before`'s lines.
std::vector<String> After(std::vector<String> before, const String& line) {
  const size_t keep = size_t(TAppLog::kMaxKeptLines);
  if (before.size() > keep) before.erase(before.begin(), before.end() - ptrdiff_t(keep));
  before.push_back(line);
  return before;
}

void Expect(const TAppLog& log, const String& path, const std::vector<String>& lines) {
  if (FileBytes(path) != RefBytes(lines)) __builtin_trap();
  if (log.Lines().Items() != RefLines(FileBytes(path))) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const String path = FromUtf8(std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                      "/quillon-fuzz-log-" + std::to_string(::getpid()) + ".log");
  static const struct Cleanup {
    ~Cleanup() { platform::DeleteFileAt(path); }
  } cleanup;
  if (size == 0) return 0;
  std::string bytes;
  const std::string piece(reinterpret_cast<const char*>(data + 1), size - 1);
  for (int i = 0, n = data[0] % 64 == 63 ? 1 + data[0] / 64 : 1; i < n; ++i) bytes += piece;
  if (platform::WriteFileBytes(path, bytes) != 0) __builtin_trap();

  TAppLog log(path, true, [] { return kNoon; });
  log.LoadLog();
  if (log.Lines().Items() != RefLines(bytes)) __builtin_trap();
  const String line = TAppLog::FormatLine(TAppLog::TimeStamp(kNoon), u"fuzz");

  // From the bytes read; then from the bytes the log itself wrote.
  std::vector<String> expected = After(RefLines(bytes), line);
  log.LogMessage(u"fuzz");
  Expect(log, path, expected);
  expected = After(expected, line);
  log.LogMessage(u"fuzz");
  Expect(log, path, expected);

  // Another process replaced the file meanwhile.
  if (platform::WriteFileBytes(path, bytes) != 0) __builtin_trap();
  expected = After(RefLines(bytes), line);
  log.LogMessage(u"fuzz");
  Expect(log, path, expected);

  // A save writes the lines as they are, without a cut.
  if (platform::WriteFileBytes(path, bytes) != 0) __builtin_trap();
  log.SaveLog();
  Expect(log, path, RefLines(bytes));
  return 0;
}
