// libFuzzer target: the rolling log over a file whose bytes come from outside
// (another process, an older version, a user's editor). The first byte picks
// how many lines the cut keeps (1 to 64 instead of 10000, so small inputs
// reach past it and each input stays cheap). Checked against the format's
// rules: the lines read are the file's lines (a byte-order mark selects UTF-8
// or UTF-16, else ANSI; CR, LF and CR LF end a line); each write leaves the
// newest lines before the new one, up to the cut, all in ANSI with CR LF; the list shows what the file holds. Then the
// same again on the file as the log left it (its own byte path), and after another process replaced it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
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

// The file as another process leaves it. A plain write: the atomic writer's
// temporary file and flushes would cost more than the log's own work here.
void Put(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) __builtin_trap();
}

std::string FileBytes(const String& path) {
  std::string bytes;
  if (platform::ReadFileBytes(path, bytes) != 0) __builtin_trap();
  return bytes;
}

// The log after one message on top of `before`'s lines.
std::vector<String> After(std::vector<String> before, const String& line, size_t keep) {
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
  static const std::string file = std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                  "/quillon-fuzz-log-" + std::to_string(::getpid()) + ".log";
  static const String path = FromUtf8(file);
  static const struct Cleanup {
    ~Cleanup() { platform::DeleteFileAt(path); }
  } cleanup;
  if (size == 0) return 0;
  const size_t keep = 1 + data[0] % 64;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  Put(file, bytes);

  TAppLog log(path, true, [] { return kNoon; });
  log.SetMaxKeptLines(keep);
  log.LoadLog();
  if (log.Lines().Items() != RefLines(bytes)) __builtin_trap();
  const String line = TAppLog::FormatLine(TAppLog::TimeStamp(kNoon), u"fuzz");

  // From the bytes read; then from the bytes the log itself wrote.
  std::vector<String> expected = After(RefLines(bytes), line, keep);
  log.LogMessage(u"fuzz");
  Expect(log, path, expected);
  expected = After(expected, line, keep);
  log.LogMessage(u"fuzz");
  Expect(log, path, expected);

  // Another process replaced the file meanwhile.
  Put(file, bytes);
  expected = After(RefLines(bytes), line, keep);
  log.LogMessage(u"fuzz");
  Expect(log, path, expected);

  // A save writes the lines as they are, without a cut.
  Put(file, bytes);
  log.SaveLog();
  Expect(log, path, RefLines(bytes));
  return 0;
}
