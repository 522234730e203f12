#include <gtest/gtest.h>

#include "core/Exceptions.h"
#include "core/Platform.h"
#include "core/StringList.h"
#include "core/TextFile.h"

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
// page does not hold as itself becomes '?'.
TEST(CodePages, ExactNarrowingHasNoBestFit) {
  const struct {
    unsigned codePage;
    const char16_t* text;
    const char* bytes;
  } cases[] = {
      {platform::kCpWindows1252, u"\u20AC\u00E9&Exit", "\x80\xE9&Exit"}, // held as themselves
      {platform::kCpWindows1252, u"\u0100pply", "?pply"},                // A with macron
      {platform::kCpWindows1252, u"\uFF06Exit", "?Exit"},                // full-width ampersand
      {platform::kCpWindows1252, u"\uFF21pply", "?pply"},                // full-width A
      {platform::kCpWindows1252, u"\u4E2D", "?"},
      {platform::kCpUsAscii, u"abc", "abc"},
      {platform::kCpUsAscii, u"\u00E9t\u00E9", "?t?"},
      {platform::kCpUsAscii, u"\u0100", "?"},
      {platform::kCpUtf8, u"\u0100", "\xC4\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    EXPECT_EQ(platform::WideToCodePageExact(c.codePage, c.text), c.bytes);
  }
  // The best-fit narrowing, which MD5 texts rely on, is unchanged.
  EXPECT_EQ(platform::WideToCodePage(platform::kCpUsAscii, u"\u00E9"), "e");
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
