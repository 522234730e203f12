#include "foundation/AppLog.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "core/Exceptions.h"
#include "core/SysUtils.h"
#include "core/TextFile.h"

namespace quillon {

namespace {

const std::string kCrLf = "\r\n";

// Appends one list item as the file holds it. An item with its own line
// breaks becomes several lines once read back, so the bytes stop being the
// plain image of the list and the next write takes the decoding path.
void AppendItem(std::string& out, const String& item, bool& canonical, size_t& lines) {
  const std::string bytes = platform::WideToCodePage(platform::AnsiCodePage(), item);
  if (bytes.find_first_of("\r\n") != std::string::npos) canonical = false;
  out += bytes;
  out += kCrLf;
  ++lines;
}

} // namespace

TAppLog::TAppLog(String fileName, bool active, TClock clock)
    : FFileName(std::move(fileName)), FActive(active), FClock(clock ? std::move(clock) : TClock(platform::Now)) {}

String TAppLog::TimeStamp(const platform::LocalDateTime& t) {
  String stamp = platform::FormatShortDate(t);
  if (t.hour != 0 || t.minute != 0 || t.second != 0 || t.millisecond != 0) {
    stamp += u' ';
    stamp += platform::FormatLongTime(t);
  }
  return stamp;
}

String TAppLog::FormatLine(const String& stamp, const String& message) { return Format(u"%20s: %s", {stamp, message}); }

String TAppLog::LogFileNameFor(const String& exePath) { return ChangeFileExt(exePath, u".log"); }

void TAppLog::LogMessage(const String& Str) {
  if (!FActive) return;
  // Kept until a write succeeds, so a failed write loses nothing.
  Queue(Str);
  Flush();
}

void TAppLog::Flush() {
  if (FActive && !FPending.empty()) Store(true);
}

void TAppLog::Queue(const String& Str) {
  if (!FActive) return;
  FPending.push_back(FormatLine(TimeStamp(FClock()), Str));
  InvalidateList();
}

void TAppLog::Adopt(std::vector<String> lines) {
  if (!FActive || lines.empty()) return;
  FPending.insert(FPending.begin(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
  InvalidateList();
}

std::vector<String> TAppLog::TakePending() {
  std::vector<String> lines;
  lines.swap(FPending);
  InvalidateList();
  return lines;
}

void TAppLog::SaveLog() {
  if (!FActive) return;
  Store(false);
}

void TAppLog::LoadLog() {
  if (!FActive || !platform::FileExists(FFileName)) return;
  std::string bytes;
  uint32_t err = 0;
  if (auto file = platform::OpenLocked(FFileName, FLockTimeoutMs, err)) {
    err = file->ReadAll(bytes);
  } else if (err == platform::kErrorAccessDenied) {
    // A read-only log can still be read, just not under the write lock.
    err = platform::ReadFileBytes(FFileName, bytes);
  } else if (err == 0) {
    err = platform::kErrorLockViolation;
  }
  if (err != 0) throw MakeFOpenError(FFileName, err);
  FDisk.swap(bytes);
  FDiskStart = 0;
  FDiskCanonical = false;
  InvalidateList();
}

// Under the file's lock: read what the file holds now, add the pending lines
// (cutting first when `cut`), write the result. The newest pending line is the
// one a cut is made room for.
void TAppLog::Store(bool cut) {
  uint32_t err = 0;
  std::unique_ptr<platform::LockedFile> file = platform::OpenLocked(FFileName, FLockTimeoutMs, err);
  if (!file) {
    InvalidateList();
    throw MakeFCreateError(FFileName, err != 0 ? err : platform::kErrorLockViolation);
  }
  FReadBuf.reserve(FDisk.size() + 4096); // room for the new line without moving the content
  if (uint32_t e = file->ReadAll(FReadBuf)) {
    InvalidateList();
    throw MakeFOpenError(FFileName, e);
  }

  auto linesToDrop = [&](size_t fileLines) -> size_t {
    if (!cut || FPending.empty()) return 0;
    const size_t before = fileLines + FPending.size() - 1;
    return before > FMaxKeptLines ? before - FMaxKeptLines : 0;
  };

  std::string next;
  size_t start = 0; // the new content is next[start..]: a cut moves no bytes
  size_t fileLines = 0, dropFile = 0, dropPending = 0, keptFileLines = 0;
  bool canonical = true;
  if (FDiskCanonical && std::string_view(FReadBuf) == DiskView()) {
    // The file is as this process left it: cut and extend it as bytes.
    fileLines = FDiskLines;
    const size_t drop = linesToDrop(fileLines);
    dropFile = std::min(drop, fileLines);
    dropPending = drop - dropFile;
    for (size_t i = 0; i < dropFile; ++i) start = FReadBuf.find('\n', start) + 1;
    next.swap(FReadBuf);
  } else {
    // Written by another process, by an older version, or with a byte-order
    // mark: decode, cut and write it back as ANSI lines.
    TextEncoding encoding;
    const std::vector<String> lines = SplitLines(DecodeText(FReadBuf, encoding));
    fileLines = lines.size();
    const size_t drop = linesToDrop(fileLines);
    dropFile = std::min(drop, fileLines);
    dropPending = drop - dropFile;
    String text;
    for (size_t i = dropFile; i < lines.size(); ++i) {
      text += lines[i];
      text += u"\r\n";
    }
    next = EncodeText(text, TextEncoding::Ansi, false);
  }
  keptFileLines = fileLines - dropFile;
  // Lines cut away are gone whether or not the write succeeds.
  FPending.erase(FPending.begin(), FPending.begin() + ptrdiff_t(dropPending));
  const size_t fileBytes = next.size();
  size_t lines = keptFileLines;
  for (const String& item : FPending) AppendItem(next, item, canonical, lines);

  if (uint32_t e = file->Rewrite(std::string_view(next).substr(start))) {
    // The list shows what the file would have held; the pending lines wait for
    // the next write, which reads the file again first.
    FDisk.assign(next, start, fileBytes - start);
    FDiskStart = 0;
    FDiskCanonical = false;
    InvalidateList();
    throw MakeFCreateError(FFileName, e);
  }

  FDisk.swap(next);
  FDiskStart = start;
  FReadBuf.swap(next); // keep the old buffer's capacity for the next read
  FDiskCanonical = canonical;
  FDiskLines = lines;
  FPending.clear();
  InvalidateList();
}

const TStringList& TAppLog::Lines() const {
  if (!FLinesValid) {
    TextEncoding encoding;
    auto& items = FLines.Items();
    items = SplitLines(DecodeText(DiskView(), encoding));
    items.insert(items.end(), FPending.begin(), FPending.end());
    FLinesValid = true;
  }
  return FLines;
}

} // namespace quillon
