// The diagnostic log engine against real files in a scratch folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "applog_test_support.h"
#include "core/Exceptions.h"
#include "core/Platform.h"
#include "core/TextFile.h"
#include "foundation/AppLog.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

using testing::kTenPast;

class AppLogTest : public testing::AppLogFixture {
protected:
  void Write(std::string_view bytes) const { ASSERT_EQ(platform::WriteFileBytes(path_, bytes), 0u); }

  // "line<first>\r\n" ... "line<last>\r\n"
  static std::string NumberedLines(int first, int last, const char* eol = "\r\n") {
    std::string s;
    for (int i = first; i <= last; ++i) s += "line" + std::to_string(i) + eol;
    return s;
  }
};

TEST(AppLogFormatTest, LineIsStampRightAlignedInTwentyThenMessage) {
  struct Case {
    const char16_t* stamp;
    const char16_t* message;
    const char16_t* line;
  } const cases[] = {
      {u"01/02/2024 10:11:12", u"Starting", u" 01/02/2024 10:11:12: Starting"},
      {u"01/02/2024", u"x", u"          01/02/2024: x"},
      {u"2/1/2024 10:11:12 AM", u"m", u"2/1/2024 10:11:12 AM: m"},
      {u"Thursday, 1 February 2024 10:11", u"long", u"Thursday, 1 February 2024 10:11: long"}, // never cut
      {u"01/02/2024 10:11:12", u"", u" 01/02/2024 10:11:12: "},                                // ends in a blank
      {u"01/02/2024 10:11:12", u"100% %s %d", u" 01/02/2024 10:11:12: 100% %s %d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.line));
    EXPECT_EQ(TAppLog::FormatLine(c.stamp, c.message), c.line);
  }
}

TEST(AppLogFormatTest, MidnightGivesTheDateAlone) {
  const platform::LocalDateTime midnight{2024, 2, 1, 0, 0, 0, 0};
  EXPECT_EQ(TAppLog::TimeStamp(midnight), platform::FormatShortDate(midnight));
  const platform::LocalDateTime moments[] = {{2024, 2, 1, 0, 0, 1, 0}, {2024, 2, 1, 0, 0, 0, 500}, kTenPast};
  for (const auto& t : moments) {
    SCOPED_TRACE(::testing::Message() << t.hour << ":" << t.minute << ":" << t.second << "." << t.millisecond);
    EXPECT_EQ(TAppLog::TimeStamp(t), platform::FormatShortDate(t) + u" " + platform::FormatLongTime(t));
  }
}

TEST(AppLogFormatTest, LogFileReplacesTheExtension) {
  EXPECT_EQ(TAppLog::LogFileNameFor(u"C:\\Apps\\agent.exe"), u"C:\\Apps\\agent.log");
  EXPECT_EQ(TAppLog::LogFileNameFor(u"C:\\Apps.v2\\agent"), u"C:\\Apps.v2\\agent.log");
  EXPECT_EQ(TAppLog::LogFileNameFor(u"/opt/a.b/setup.1.exe"), u"/opt/a.b/setup.1.log");
}

TEST_F(AppLogTest, MessagesAppendAnsiLinesEndingInCrLf) {
  TAppLog log = MakeLog();
  log.LogMessage(u"Starting the QUILLON!");
  log.LogMessage(u"");
  EXPECT_EQ(Bytes(), LineBytes(u"Starting the QUILLON!") + LineBytes(u""));
  ASSERT_EQ(log.Lines().Count(), 2);
  EXPECT_EQ(log.Lines()[1], TAppLog::FormatLine(TAppLog::TimeStamp(kTenPast), u""));
}

TEST_F(AppLogTest, SwitchOffTouchesNothing) {
  {
    TAppLog log = MakeLog(false);
    log.LoadLog();
    log.LogMessage(u"ignored");
    log.SaveLog();
    EXPECT_FALSE(platform::FileExists(path_));
    EXPECT_EQ(log.Lines().Count(), 0);
  }
  Write("old\n");
  TAppLog log = MakeLog(false);
  log.LoadLog();
  log.LogMessage(u"ignored");
  log.SaveLog();
  EXPECT_EQ(Bytes(), "old\n");
  EXPECT_EQ(log.Lines().Count(), 0);
}

TEST_F(AppLogTest, LoadLogReadsTheFileAndIgnoresAMissingOne) {
  TAppLog log = MakeLog();
  log.LoadLog();
  EXPECT_EQ(log.Lines().Count(), 0);
  EXPECT_FALSE(platform::FileExists(path_));
  Write("a\r\nb\nc");
  log.LoadLog();
  EXPECT_EQ(log.Lines().Text(), u"a\r\nb\r\nc\r\n");
}

TEST_F(AppLogTest, CutsToTheNewestTenThousandBeforeAppending) {
  struct Case {
    const char* name;
    int fileLines;
    const char* eol;
  } const cases[] = {
      {"exactly 10001 lines", 10001, "\r\n"},
      {"many more lines, LF only", 250000, "\n"},
      {"fewer lines", 3, "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write(NumberedLines(1, c.fileLines, c.eol));
    TAppLog log = MakeLog();
    log.LoadLog();
    EXPECT_EQ(log.Lines().Count(), c.fileLines);
    const int first = std::max(1, c.fileLines - 9999);
    log.LogMessage(u"one");
    EXPECT_EQ(Bytes(), NumberedLines(first, c.fileLines) + LineBytes(u"one"));
    // The next message takes the byte path; it must cut exactly as the first.
    log.LogMessage(u"two");
    const int next = c.fileLines + 1 > 10000 ? first + 1 : first;
    const std::string expected = NumberedLines(next, c.fileLines) + LineBytes(u"one") + LineBytes(u"two");
    EXPECT_EQ(Bytes(), expected);
    EXPECT_EQ(log.Lines().Count(), std::min(c.fileLines + 2, 10001));
    EXPECT_EQ(log.Lines()[0], u"line" + IntToStr(next));
  }
}

TEST_F(AppLogTest, WritersSharingTheFileKeepEachOthersLines) {
  TAppLog service = MakeLog();
  TAppLog desktop = MakeLog();
  service.LogMessage(u"s1");
  desktop.LogMessage(u"d1");
  service.LogMessage(u"s2");
  Write(Bytes() + "written elsewhere\r\n");
  desktop.LogMessage(u"d2");
  EXPECT_EQ(Bytes(),
            LineBytes(u"s1") + LineBytes(u"d1") + LineBytes(u"s2") + "written elsewhere\r\n" + LineBytes(u"d2"));
  EXPECT_EQ(desktop.Lines().Count(), 5);
}

TEST_F(AppLogTest, LineBreaksInAMessageAreWrittenUnchanged) {
  TAppLog log = MakeLog();
  log.LogMessage(u"first\r\nsecond\nthird");
  EXPECT_EQ(Bytes(), Ansi(TAppLog::FormatLine(TAppLog::TimeStamp(kTenPast), u"first\r\nsecond\nthird")) + "\r\n");
  EXPECT_EQ(log.Lines().Count(), 3);
  EXPECT_EQ(log.Lines()[2], u"third");
  // Once read back they are lines of their own and are written as such.
  log.LogMessage(u"after");
  EXPECT_EQ(Bytes(), Ansi(TAppLog::FormatLine(TAppLog::TimeStamp(kTenPast), u"first\r\nsecond\r\nthird")) + "\r\n" +
                         LineBytes(u"after"));
}

TEST_F(AppLogTest, CharactersOutsideTheCodePageAreReplaced) {
  TAppLog log = MakeLog();
  log.LogMessage(u"a\u00e7\u00e3o \u20ac \u4e2d\U0001F600!");
  const std::string bytes = Bytes();
  EXPECT_EQ(bytes, LineBytes(u"a\u00e7\u00e3o \u20ac \u4e2d\U0001F600!"));
  // One byte per character of the code page, no UTF-8 sneaking in.
  if (platform::AnsiCodePage() == platform::kCpWindows1252) {
    EXPECT_NE(bytes.find("a\xe7\xe3o \x80 ?"), std::string::npos) << bytes;
  }
  EXPECT_EQ(bytes.find("\xe4\xb8\xad"), std::string::npos);
  EXPECT_EQ(log.Lines().Count(), 1);
}

TEST_F(AppLogTest, ByteOrderMarkFilesAreReadAndWrittenBackAsAnsi) {
  const String old = u"  \u00e9t\u00e9 01/01/2024: caf\u00e9";
  struct Case {
    const char* name;
    TextEncoding encoding;
  } const cases[] = {
      {"UTF-8", TextEncoding::Utf8}, {"UTF-16LE", TextEncoding::Utf16LE}, {"UTF-16BE", TextEncoding::Utf16BE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write(EncodeText(old + u"\r\nsecond\r\n", c.encoding, true));
    TAppLog log = MakeLog();
    log.LoadLog();
    ASSERT_EQ(log.Lines().Count(), 2);
    EXPECT_EQ(log.Lines()[0], old);
    log.LogMessage(u"new");
    EXPECT_EQ(Bytes(), Ansi(old) + "\r\nsecond\r\n" + LineBytes(u"new"));
  }
}

TEST_F(AppLogTest, InvalidBytesNeitherCrashNorLoseLines) {
  const std::string inputs[] = {
      std::string("\x81\x8d\x00\xff\r\nplain\r\n", 12),      // ANSI with undefined bytes and a NUL
      std::string("\xEF\xBB\xBF\xC3\x28\xE2\x82\r\nok\r\n"), // UTF-8 mark, broken sequences
      std::string("\xFF\xFEx\x00\r\x00\n\x00y", 9),          // UTF-16 mark, odd length
      std::string("\xFE\xFF"),                               // a mark and nothing else
      std::string("\r\r\n\n"),
  };
  for (const auto& input : inputs) {
    SCOPED_TRACE(::testing::PrintToString(input));
    Write(input);
    TAppLog log = MakeLog();
    log.LoadLog();
    const int before = log.Lines().Count();
    log.LogMessage(u"m");
    const std::string after = Bytes();
    EXPECT_EQ(after.substr(after.size() - LineBytes(u"m").size()), LineBytes(u"m"));
    EXPECT_EQ(after.find("\xEF\xBB\xBF"), std::string::npos);
    EXPECT_EQ(log.Lines().Count(), before + 1);
  }
}

TEST_F(AppLogTest, FailedWriteKeepsTheLineForTheNextOne) {
  TAppLog log = MakeLog();
  log.SetLockTimeout(50);
  log.LogMessage(u"before");
  {
    uint32_t err = 0;
    auto holder = platform::OpenLocked(path_, 1000, err); // another writer holds the file
    ASSERT_TRUE(holder) << err;
    try {
      log.LogMessage(u"while locked");
      FAIL() << "no error";
    } catch (const EFCreateError& e) {
      EXPECT_NE(e.Message().find(u"Cannot create file \"" + path_ + u"\""), String::npos) << e.what();
      EXPECT_NE(e.ErrorCode(), 0u);
    }
    EXPECT_THROW(log.LoadLog(), EFOpenError);
    ASSERT_EQ(log.Lines().Count(), 2);
    EXPECT_EQ(log.Lines()[1], TAppLog::FormatLine(TAppLog::TimeStamp(kTenPast), u"while locked"));
  }
  EXPECT_EQ(Bytes(), LineBytes(u"before"));
  log.LogMessage(u"after");
  EXPECT_EQ(Bytes(), LineBytes(u"before") + LineBytes(u"while locked") + LineBytes(u"after"));
}

TEST_F(AppLogTest, UnwritablePlacesRaiseTheCreationError) {
  struct Case {
    const char* name;
    std::string file;
    std::function<void()> repair;
  } const cases[] = {
      {"missing folder", "no-such-folder/agent.log", [&] { fs::create_directories(dir_ / "no-such-folder"); }},
      {"a folder in the file's place", "taken.log", [&] { fs::remove(dir_ / "taken.log"); }},
  };
  fs::create_directories(dir_ / "taken.log");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const String file = Path(c.file);
    TAppLog log(file, true, [] { return kTenPast; });
    EXPECT_THROW(log.LogMessage(u"one"), EFCreateError);
    EXPECT_THROW(log.SaveLog(), EFCreateError);
    EXPECT_EQ(log.Lines().Count(), 1);
    c.repair();
    log.LogMessage(u"two");
    std::string bytes;
    ASSERT_EQ(platform::ReadFileBytes(file, bytes), 0u);
    EXPECT_EQ(bytes, LineBytes(u"one") + LineBytes(u"two"));
  }
}

TEST_F(AppLogTest, SaveLogFlushesKeptLinesWithoutCutting) {
  Write(NumberedLines(1, 10001));
  TAppLog log = MakeLog();
  log.SetLockTimeout(50);
  {
    uint32_t err = 0;
    auto holder = platform::OpenLocked(path_, 1000, err);
    ASSERT_TRUE(holder) << err;
    EXPECT_THROW(log.LogMessage(u"kept"), EFCreateError);
  }
  log.SaveLog();
  EXPECT_EQ(Bytes(), NumberedLines(1, 10001) + LineBytes(u"kept"));
  log.SaveLog(); // nothing kept any more: the file stays as it is
  EXPECT_EQ(Bytes(), NumberedLines(1, 10001) + LineBytes(u"kept"));
}

// A log going away hands its waiting lines to the next one, which writes them
// before its own; queued lines wait for a write, and a flush of a full file
// cuts as a message does.
TEST_F(AppLogTest, WaitingLinesPassToTheNextLogAndGoOutFirst) {
  const String kept = TAppLog::FormatLine(TAppLog::TimeStamp(kTenPast), u"end of the first");
  {
    TAppLog first = MakeLog();
    first.SetLockTimeout(50);
    uint32_t err = 0;
    auto holder = platform::OpenLocked(path_, 1000, err);
    ASSERT_TRUE(holder) << err;
    EXPECT_THROW(first.LogMessage(u"end of the first"), EFCreateError);
    EXPECT_EQ(first.TakePending(), std::vector<String>{kept});
    EXPECT_TRUE(first.Pending().empty());
    EXPECT_EQ(first.Lines().Count(), 0);
  }
  TAppLog off = MakeLog(false);
  off.Adopt({kept});
  off.Queue(u"ignored");
  off.Flush();
  EXPECT_TRUE(off.Pending().empty());

  Write(NumberedLines(1, 10000));
  TAppLog next = MakeLog();
  next.Queue(u"banner");
  next.Adopt({kept});
  next.Queue(u"start");
  EXPECT_EQ(next.Lines().Count(), 3); // the file is not read yet
  EXPECT_EQ(Bytes(), NumberedLines(1, 10000));
  next.Flush();
  EXPECT_EQ(Bytes(), NumberedLines(3, 10000) + Ansi(kept) + "\r\n" + LineBytes(u"banner") + LineBytes(u"start"));
  next.Flush(); // nothing waits: the file stays as it is
  EXPECT_EQ(Bytes(), NumberedLines(3, 10000) + Ansi(kept) + "\r\n" + LineBytes(u"banner") + LineBytes(u"start"));
}

} // namespace
} // namespace quillon
