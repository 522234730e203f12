#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#ifdef _WIN32
#include "core/WindowsInclude.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "core/Exceptions.h"
#include "core/Platform.h"
#include "core/StringList.h"
#include "core/TemporaryFiles.h"
#include "core/TextFile.h"
#include "core/file_size_limit.h"

using namespace quillon;

namespace {

TEST(Utf, RoundTripAndInvalidBytes) {
  const String s = u"Sair \u00C9\u00C7\u00D3 \u20AC \U0001F600";
  EXPECT_EQ(FromUtf8(ToUtf8(s)), s);
  EXPECT_EQ(FromUtf8("a\xFF"
                     "b"),
            u"a\uFFFD"
            "b");
  EXPECT_EQ(FromUtf8("\xE2\x82"), u"\uFFFD\uFFFD");
}

// The check goes four code units at a time: one unit beyond ASCII must be
// seen wherever it stands, in a whole word or in the tail, whether its low
// byte (0x80, 0xFF) or only its high byte (0x100, 0x7F00) gives it away.
TEST(Utf, IsAsciiSeesOneUnitAnywhere) {
  EXPECT_TRUE(IsAscii(u""));
  EXPECT_TRUE(IsAscii(String(11, u'\x7F')));
  for (const Char c : {Char(0x80), Char(0xFF), Char(0x100), Char(0x7F00), Char(0xFFFF)})
    for (size_t size = 1; size <= 11; ++size)
      for (size_t at = 0; at < size; ++at) {
        String s(size, u'a');
        s[at] = c;
        EXPECT_FALSE(IsAscii(s)) << std::hex << unsigned(c) << " at " << at << " of " << size;
      }
}

TEST(TextFile, ByteOrderMarksSelectTheEncoding) {
  struct Case {
    std::string bytes;
    TextEncoding enc;
  } cases[] = {
      {"\xEF\xBB\xBF"
       "caf\xC3\xA9",
       TextEncoding::Utf8},
      {std::string("\xFF\xFE"
                   "c\0a\0f\0\xE9\0",
                   10),
       TextEncoding::Utf16LE},
      {std::string("\xFE\xFF\0c\0a\0f\0\xE9", 10), TextEncoding::Utf16BE},
  };
  for (const auto& c : cases) {
    TextEncoding enc;
    EXPECT_EQ(DecodeText(c.bytes, enc), u"caf\u00E9");
    EXPECT_EQ(enc, c.enc);
    EXPECT_EQ(EncodeText(u"caf\u00E9", c.enc, true), c.bytes);
  }
  TextEncoding enc;
  EXPECT_EQ(DecodeText("caf\xE9", enc), u"caf\u00E9");
  EXPECT_EQ(enc, TextEncoding::Ansi);
}

TEST(TextFile, SplitLinesAtEveryBreakKind) {
  auto lines = SplitLines(u"a\r\nb\nc\rd\r\n");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3], u"d");
  EXPECT_EQ(SplitLines(u"a\n\nb").size(), 3u);
}

TEST(CodePages, AnsiAndBestFitAscii) {
  const unsigned acp = platform::AnsiCodePage();
  EXPECT_EQ(acp, 1252u); // native fallback and wine's default English system
  EXPECT_EQ(platform::WideToCodePage(acp, u"\u20AC\u00E9"), "\x80\xE9");
  EXPECT_EQ(platform::CodePageToWide(acp, "\x80\xE9"), u"\u20AC\u00E9");
  EXPECT_EQ(platform::WideToCodePage(platform::kCpUsAscii, u"abc"), "abc");
  // Characters with no ASCII form become '?'.
  EXPECT_EQ(platform::WideToCodePage(platform::kCpUsAscii, u"\u4E2D"), "?");
  // Every byte, the five undefined ones included, reads and writes back as itself.
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, char(b));
    EXPECT_EQ(platform::WideToCodePage(acp, platform::CodePageToWide(acp, byte)), byte) << b;
    EXPECT_EQ(platform::WideToCodePageExact(acp, platform::CodePageToWide(acp, byte)), byte) << b;
  }
}

// The exact narrowing never takes a look-alike: every character that the code
// page does not hold as itself becomes '?', and the narrowing says so.
TEST(CodePages, ExactNarrowingHasNoBestFit) {
  const struct {
    unsigned codePage;
    const char16_t* text;
    const char* bytes;
    bool usedDefault;
  } cases[] = {
      {platform::kCpWindows1252, u"\u20AC\u00E9&Exit", "\x80\xE9&Exit", false}, // held as themselves
      {platform::kCpWindows1252, u"\u0081\u009D", "\x81\x9D", false},           // bytes 1252 leaves undefined
      {platform::kCpWindows1252, u"What?", "What?", false},                     // a '?' of its own
      {platform::kCpWindows1252, u"\u0100pply", "?pply", true},                 // A with macron
      {platform::kCpWindows1252, u"\uFF06Exit", "?Exit", true},                 // full-width ampersand
      {platform::kCpWindows1252, u"\uFF21pply", "?pply", true},                 // full-width A
      {platform::kCpWindows1252, u"\u4E2D", "?", true},
      {platform::kCpWindows1252, u"Save \u2192", "Save ?", true},
      {platform::kCpWindows1252, u"", "", false},
      {platform::kCpUsAscii, u"abc", "abc", false},
      {platform::kCpUsAscii, u"\u00E9t\u00E9", "?t?", true},
      {platform::kCpUsAscii, u"\u0100", "?", true},
      {platform::kCpUtf8, u"\u0100", "\xC4\x80", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    EXPECT_EQ(platform::WideToCodePageExact(c.codePage, c.text), c.bytes);
    bool usedDefault = !c.usedDefault;
    EXPECT_EQ(platform::WideToCodePageExact(c.codePage, c.text, usedDefault), c.bytes);
    EXPECT_EQ(usedDefault, c.usedDefault);
  }
  // The best-fit narrowing, which MD5 texts rely on, is unchanged.
  EXPECT_EQ(platform::WideToCodePage(platform::kCpUsAscii, u"\u00E9"), "e");
}

// A folder of the test's own, emptied before and after.
class WholeFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    folder_ = std::filesystem::current_path() /
              (std::string("whole_file_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  String Path(const char* name) const { return FromUtf8((folder_ / name).u8string()); }
  std::set<std::string> Names() const {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder_)) out.insert(e.path().filename().u8string());
    return out;
  }
  static std::string Read(const String& path) {
    std::string bytes;
    EXPECT_EQ(platform::ReadFileBytes(path, bytes), 0u);
    return bytes;
  }

  std::filesystem::path folder_;
};

TEST_F(WholeFileTest, ReplacedInOneStepAndNothingLeftBeside) {
  const String file = Path("Quillon.dic");
  ASSERT_EQ(platform::WriteFileBytes(file, "first"), 0u); // a new file
  EXPECT_EQ(Read(file), "first");
  const std::string large(300000, 'x');
  ASSERT_EQ(platform::WriteFileBytes(file, large), 0u);
  EXPECT_EQ(Read(file), large);
  ASSERT_EQ(platform::WriteFileBytes(file, ""), 0u);
  EXPECT_EQ(Read(file), "");
  EXPECT_EQ(Names(), std::set<std::string>{"Quillon.dic"});

  // A bare file name, in the current folder.
  const String bare = u"whole_file_bare.txt";
  ASSERT_EQ(platform::WriteFileBytes(bare, "one"), 0u);
  ASSERT_EQ(platform::WriteFileBytes(bare, "two"), 0u);
  EXPECT_EQ(Read(bare), "two");
  EXPECT_TRUE(platform::DeleteFileAt(bare));

  // A folder that does not exist: an error, and nothing made anywhere.
  EXPECT_NE(platform::WriteFileBytes(Path("missing/Quillon.dic"), "x"), 0u);
  EXPECT_EQ(Names(), std::set<std::string>{"Quillon.dic"});
}

#ifndef _WIN32
TEST_F(WholeFileTest, AWriteThatFailsHalfWayLeavesTheFileAsItWas) {
  const String file = Path("Quillon.dic");
  const std::string original = "<DICTIONARY>" + std::string(5000, ' ') + "</DICTIONARY>\n";
  ASSERT_EQ(platform::WriteFileBytes(file, original), 0u);
  ASSERT_EQ(::chmod(ToUtf8(file).c_str(), 0640), 0);

  // The write fails after 4096 bytes, as on a full disk.
  EXPECT_EQ(quillon::testing::UnderFileSizeLimit(
                4096, [&] { return platform::WriteFileBytes(file, std::string(20000, 'y')) != 0 ? 0 : 1; }),
            0)
      << "the write should have failed";
  EXPECT_EQ(Read(file), original);
  EXPECT_EQ(Names(), std::set<std::string>{"Quillon.dic"});

  // A successful replacement keeps the file's permissions.
  ASSERT_EQ(platform::WriteFileBytes(file, "new"), 0u);
  struct stat st {};
  ASSERT_EQ(::stat(ToUtf8(file).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}
#endif

// A link stays a link and the file it leads to changes; a file with other
// names is refused, as a replacement would leave them on the old content.
TEST_F(WholeFileTest, LinksAreFollowedAndFilesWithOtherNamesRefused) {
  std::filesystem::create_directory(folder_ / "real");
  const String real = Path("real/q.dic");
  ASSERT_EQ(platform::WriteFileBytes(real, "old"), 0u);
  std::error_code linked;
  std::filesystem::create_symlink("real/q.dic", folder_ / "link.dic", linked);
  // wine says it made one and makes nothing: the native build shows this part.
  if (!linked && std::filesystem::is_symlink(folder_ / "link.dic")) {
    ASSERT_EQ(platform::WriteFileBytes(Path("link.dic"), "new"), 0u);
    EXPECT_TRUE(std::filesystem::is_symlink(folder_ / "link.dic"));
    EXPECT_EQ(Read(real), "new");
    EXPECT_EQ(Names(), (std::set<std::string>{"link.dic", "real"}));
  }

  std::filesystem::create_hard_link(folder_ / "real" / "q.dic", folder_ / "hard.dic");
  for (const char* name : {"hard.dic", "real/q.dic"}) {
    SCOPED_TRACE(name);
    String kept;
    EXPECT_EQ(platform::WriteFileBytes(Path(name), "newer", kept), platform::kErrorHardLinked);
    EXPECT_TRUE(kept.empty());
    EXPECT_EQ(Read(Path("hard.dic")), Read(real));
  }
  EXPECT_NE(platform::SysErrorMessage(platform::kErrorHardLinked).find(u"hard links"), String::npos);
}

#ifdef _WIN32
// ReplaceFileW's documented failures, each left as the system leaves the two
// files: afterwards the file holds the old bytes or the new, never nothing.
String gTarget, gReplacement;
uint32_t gCode = 0;
bool gBlockMove = false;

uint32_t FailingReplace(const String& target, const String& replacement) {
  gTarget = target, gReplacement = replacement;
  if (gCode == ERROR_UNABLE_TO_MOVE_REPLACEMENT || gCode == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
    // The replaced file is gone from its name; the replacement is not in place.
    ::DeleteFileW(W(target));
    if (gBlockMove) ::CreateDirectoryW(W(target), nullptr); // and nothing can be moved there
  }
  return gCode;
}

TEST_F(WholeFileTest, AReplaceThatFailsNeverLosesBothContents) {
  const struct {
    const char* name;
    uint32_t code;
    bool blockMove;
    const char* after; // what the file holds; null: nothing, the new content kept beside it
    uint32_t result;
  } cases[] = {
      {"replaced file removed", ERROR_UNABLE_TO_MOVE_REPLACEMENT, false, "new", 0},
      {"replaced file renamed", ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, false, "new", 0},
      {"replaced file not removed", ERROR_UNABLE_TO_REMOVE_REPLACED, false, "old", ERROR_UNABLE_TO_REMOVE_REPLACED},
      {"sharing violation", ERROR_SHARING_VIOLATION, false, "old", ERROR_SHARING_VIOLATION},
      {"removed and no way back", ERROR_UNABLE_TO_MOVE_REPLACEMENT, true, nullptr, 0},
  };
  const String file = Path("Quillon.dic");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::RemoveDirectoryW(W(file));
    ASSERT_EQ(platform::WriteFileBytes(file, "old"), 0u);
    gCode = c.code, gBlockMove = c.blockMove;
    platform::SetReplaceFileForTests(FailingReplace);
    String kept;
    const uint32_t result = platform::WriteFileBytes(file, "new", kept);
    platform::SetReplaceFileForTests(nullptr);
    EXPECT_EQ(gTarget, file);
    if (c.after) {
      EXPECT_EQ(result, c.result);
      EXPECT_EQ(Read(file), c.after);
      // Moved into place, the file keeps the attributes it was made with
      // (wine keeps no FILE_ATTRIBUTE_TEMPORARY: only Windows shows this).
      EXPECT_EQ(::GetFileAttributesW(W(file)) & FILE_ATTRIBUTE_TEMPORARY, 0u);
      EXPECT_TRUE(kept.empty());
      EXPECT_EQ(Names(), std::set<std::string>{"Quillon.dic"});
    } else {
      EXPECT_NE(result, 0u);
      EXPECT_EQ(kept, gReplacement);
      EXPECT_EQ(Read(kept), "new");
      ::RemoveDirectoryW(W(file));
      platform::DeleteFileAt(kept);
    }
  }
}
#endif

// The uninstall removes what a stopped write left, and nothing else.
TEST(TemporaryFiles, OnlyTheWritersOwnNamesAreItsTemporaryFiles) {
  EXPECT_EQ(TemporaryFileName(u"C:\\Q\\Quillon.ini", 4242, 0), u"C:\\Q\\Quillon.ini.~4242-0.tmp");
  const struct {
    const char16_t* name;
    bool temporary;
  } cases[] = {
      {u"Quillon.ini.~4242-0.tmp", true},   {u"QUILLON.INI.~1-23.TMP", true}, {u"Quillon.ini", false},
      {u"Quillon.ini.~-0.tmp", false},      {u"Quillon.ini.~12-.tmp", false}, {u"Quillon.ini.~1x-2.tmp", false},
      {u"Quillon.ini.~12.tmp", false},      {u"Quillon.ini.bak.tmp", false},  {u"Other.ini.~1-2.tmp", false},
      {u"Quillon.ini.~1-2.tmp.txt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.name));
    EXPECT_EQ(IsTemporaryFileOf(c.name, u"Quillon.ini"), c.temporary);
  }
}

TEST(StringList, IndexErrorsAndTexts) {
  TStringList sl;
  sl.Add(u"a b");
  sl.Add(u"c");
  sl.Add(u"d,\"e\"");
  EXPECT_EQ(sl.Text(), u"a b\r\nc\r\nd,\"e\"\r\n");
  EXPECT_EQ(sl.CommaText(), u"\"a b\",c,\"d,\"\"e\"\"\"");
  try {
    sl.Strings(3);
    FAIL();
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), u"List index out of bounds (3)");
  }
  TStringList copy;
  copy.Assign(sl);
  sl.Put(0, u"changed");
  EXPECT_EQ(copy[0], u"a b");
  sl.SetText(u"x\r\ny");
  EXPECT_EQ(sl.Count(), 2);
}

} // namespace
