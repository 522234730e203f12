#pragma once
// The diagnostic log: a rolling text file of time-stamped lines, written in
// the ANSI code page with CR LF after every line, at most 10001 lines after a
// write. The data module owns one instance and forwards LogMessage, LoadLog
// and SaveLog to it.
//
// The service and a desktop run write the same file. Every write therefore
// happens under an exclusive lock on the file itself: the file is read, the
// lines this process still holds are added, and the result is written back,
// so no process replaces lines another one wrote.
#include <functional>
#include <string>
#include <vector>

#include "core/Platform.h"
#include "core/StringList.h"
#include "core/UString.h"

namespace quillon {

class TAppLog {
public:
  using TClock = std::function<platform::LocalDateTime()>;

  // The list is cut to this many lines before a message is added.
  static constexpr int kMaxKeptLines = 10000;
  static constexpr unsigned kDefaultLockTimeoutMs = 10000;

  // `fileName`: the log file. `active`: the log switch; while it is off nothing
  // is read, written or kept. `clock` gives the local time of each line
  // (platform::Now when empty).
  TAppLog(String fileName, bool active, TClock clock = {});
  TAppLog(const TAppLog&) = delete;
  TAppLog& operator=(const TAppLog&) = delete;

  bool Active() const { return FActive; }
  const String& FileName() const { return FFileName; }
  // How long a write or read waits for another process's lock on the file.
  void SetLockTimeout(unsigned ms) { FLockTimeoutMs = ms; }
  // How many lines a message's cut keeps (kMaxKeptLines). Tests lower it to
  // reach the cut without files of ten thousand lines.
  void SetMaxKeptLines(size_t lines) { FMaxKeptLines = lines; }

  // Appends "%20s: %s" (time stamp, Str) to the file, after cutting the file's
  // lines to the newest 10000. Raises EFCreateError naming the file when it
  // cannot be locked (also after the lock timeout) or written, and EFOpenError
  // when its current content cannot be read; in both cases the line is kept
  // and goes out with the next successful write. Does nothing while inactive.
  void LogMessage(const String& Str);
  // Replaces the list with the lines of the file (a byte-order mark selects
  // UTF-8 or UTF-16, otherwise ANSI). Does nothing while inactive or when the
  // file does not exist. Raises EFOpenError when the file cannot be read.
  void LoadLog();
  // Writes the file's current lines plus any line kept from a failed write,
  // without a cut, creating the file when missing. Same errors as LogMessage.
  // Does nothing while inactive.
  void SaveLog();
  // Adds a time-stamped line that goes out with the next write (LogMessage,
  // Flush, SaveLog), after the lines already waiting. Does nothing while
  // inactive.
  void Queue(const String& Str);
  // Writes the waiting lines as LogMessage writes its line (cut included).
  // Same errors as LogMessage. Does nothing while inactive or with none.
  void Flush();
  // Lines of a log that is going away without having written them (already
  // formatted), taken over by this one: they go out first with its next write.
  // Dropped while inactive.
  void Adopt(std::vector<String> lines);
  // Hands over the lines still waiting for a successful write, leaving none.
  std::vector<String> TakePending();
  const std::vector<String>& Pending() const { return FPending; }

  // The log line list: the file's lines as last read or written, followed by
  // the lines still waiting for a successful write.
  const TStringList& Lines() const;

  // Short date, blank, long time from the user's regional settings; the date
  // alone when the time is exactly midnight.
  static String TimeStamp(const platform::LocalDateTime& t);
  // The stamp right-aligned in 20 characters (never cut), ": ", the message.
  static String FormatLine(const String& stamp, const String& message);
  // The executable's path with its extension replaced by ".log".
  static String LogFileNameFor(const String& exePath);

private:
  void Store(bool cut);
  void InvalidateList() { FLinesValid = false; }

  String FFileName;
  bool FActive;
  TClock FClock;
  unsigned FLockTimeoutMs = kDefaultLockTimeoutMs;
  size_t FMaxKeptLines = size_t(kMaxKeptLines);

  std::string_view DiskView() const { return std::string_view(FDisk).substr(FDiskStart); }

  // The file's bytes as this process last read or wrote them under the lock:
  // FDisk from FDiskStart on.
  std::string FDisk;
  size_t FDiskStart = 0;
  // FDisk is exactly what rewriting its own lines would produce (ANSI, no
  // mark, CR LF after every line and nowhere else), holding FDiskLines lines.
  // Then an unchanged file is cut and extended as bytes, without decoding.
  bool FDiskCanonical = false;
  size_t FDiskLines = 0;
  // Lines not yet in the file because a write failed.
  std::vector<String> FPending;
  std::string FReadBuf;

  mutable TStringList FLines;
  mutable bool FLinesValid = true;
};

} // namespace quillon
