// The INI document: what is read from a file's bytes and what is written back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#ifdef _WIN32
#include "core/WindowsInclude.h"
#endif

#include "core/Exceptions.h"
#include "core/Platform.h"
#include "foundation/IniFile.h"
#include "ini_test_support.h"

using namespace quillon;

namespace {

using IniFileTest = quillon::testing::IniFileFixture;

struct ReadCase {
  const char* name;
  std::string bytes;
  const char16_t* section;
  const char16_t* ident;
  const char16_t* expected; // nullptr: missing
};

TEST_F(IniFileTest, ReadsValuesFromFileText) {
  const ReadCase cases[] = {
      {"crlf", "[A]\r\nx=1\r\ny=2\r\n", u"A", u"y", u"2"},
      {"lone lf", "[A]\nx=1\ny=2", u"A", u"y", u"2"},
      {"lone cr", "[A]\rx=1\ry=2", u"A", u"y", u"2"},
      {"trimmed", "  [ A ]  \r\n\t x  =  some value \t\r\n", u"A", u"x", u"some value"},
      {"first equals splits", "[A]\r\nx=a=b\r\n", u"A", u"x", u"a=b"},
      {"case-insensitive names", "[Form_Main]\r\nWidth=5\r\n", u"FORM_MAIN", u"WIDTH", u"5"},
      {"comment dropped", "[A]\r\n;x=1\r\n", u"A", u"x", nullptr},
      {"indented comment dropped", "[A]\r\n   ;x=1\r\n", u"A", u"x", nullptr},
      {"before first section dropped", "x=1\r\n[A]\r\n", u"A", u"x", nullptr},
      {"missing section", "[A]\r\nx=1\r\n", u"B", u"x", nullptr},
      {"repeated header continues section", "[A]\r\nx=1\r\n[B]\r\n[A]\r\ny=2\r\n", u"A", u"y", u"2"},
      {"utf-8 bom", "\xEF\xBB\xBF[A]\r\nx=\xC3\xA9t\xC3\xA9\r\n", u"A", u"x", u"\u00E9t\u00E9"},
      {"utf-16le bom", std::string("\xFF\xFE[\0A\0]\0\n\0x\0=\0\xE9\0", 16), u"A", u"x", u"\u00E9"},
      {"utf-16be bom", std::string("\xFE\xFF\0[\0A\0]\0\n\0x\0=\0\xE9", 16), u"A", u"x", u"\u00E9"},
      {"ansi without bom", "[A]\r\nx=\xE9\r\n", u"A", u"x", u"\u00E9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(c.bytes);
    TMemIniFile ini(path_);
    if (c.expected) EXPECT_EQ(ini.ReadString(c.section, c.ident, u"<def>"), c.expected);
    else EXPECT_EQ(ini.ReadString(c.section, c.ident, u"<def>"), u"<def>");
  }
}

TEST_F(IniFileTest, ReadsIntegers) {
  WriteBytes("[N]\r\ndec=42\r\nneg=-7\r\nhex=0x1F\r\nHEX=0X1f\r\ndollar=$10\r\nbare0x=0x\r\n"
             "text=12a\r\nempty=\r\nbig=99999999999\r\nallbits=0xFFFFFFFF\r\n");
  TMemIniFile ini(path_);
  const struct {
    const char16_t* ident;
    int32_t expected;
  } cases[] = {{u"dec", 42},  {u"neg", -7},   {u"hex", 31}, {u"HEX", 31},     {u"dollar", 16}, {u"bare0x", 77},
               {u"text", 77}, {u"empty", 77}, {u"big", 77}, {u"allbits", -1}, {u"missing", 77}};
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.ident));
    EXPECT_EQ(ini.ReadInteger(u"N", c.ident, 77), c.expected);
  }
}

TEST_F(IniFileTest, SectionExistsOnlyWithLines) {
  WriteBytes("[Empty]\r\n\r\n;only a comment\r\n[Bare]\r\njust text\r\n[Full]\r\na=1\r\n");
  TMemIniFile ini(path_);
  EXPECT_FALSE(ini.SectionExists(u"Empty"));
  EXPECT_TRUE(ini.SectionExists(u"Bare")); // a line without '=' counts
  EXPECT_TRUE(ini.SectionExists(u"full"));
  EXPECT_FALSE(ini.SectionExists(u"Absent"));
  EXPECT_EQ(ini.ReadString(u"Bare", u"just text", u"<def>"), u"<def>");
}

// Hundreds of sections and entries, each name written again later in another
// case: the first of a name answers and the order stays as read, for a
// document far larger than a few names.
TEST_F(IniFileTest, ManyNamesAnswerAsFew) {
  String text;
  for (int pass = 0; pass < 2; ++pass)
    for (int s = 0; s < 200; ++s) {
      text += (pass ? u"[s" : u"[S") + IntToStr(s) + u"]\r\n";
      for (int k = 0; k < 30; ++k)
        text += (pass ? u"K" : u"k") + IntToStr(k) + u"=" + (pass ? u"later" : IntToStr(s * 100 + k)) + u"\r\n";
    }
  TMemIniFile ini(path_);
  ini.SetText(text);
  for (int s = 0; s < 200; ++s)
    for (int k = 0; k < 30; ++k)
      ASSERT_EQ(ini.ReadString(u"s" + IntToStr(s), u"K" + IntToStr(k), u"<def>"), IntToStr(s * 100 + k));
  EXPECT_EQ(ini.ReadString(u"S0", u"k30", u"<def>"), u"<def>");
  EXPECT_FALSE(ini.SectionExists(u"S200"));

  ini.WriteString(u"s199", u"K29", u"new");
  ini.WriteString(u"S199", u"extra", u"1");
  ini.WriteString(u"S200", u"k", u"2");
  EXPECT_EQ(ini.ReadString(u"S199", u"k29", u"<def>"), u"new");
  EXPECT_EQ(ini.ReadString(u"s199", u"EXTRA", u"<def>"), u"1");
  EXPECT_EQ(ini.ReadString(u"s200", u"K", u"<def>"), u"2");
  const String all = ini.Text();
  EXPECT_EQ(all.find(u"[S1]\r\nk0=100\r\n"), all.find(u"[S1]"));
  EXPECT_LT(all.find(u"k29=new\r\n"), all.find(u"K0=later\r\n", all.find(u"[S199]")));
  const String tail = u"K29=later\r\nextra=1\r\n\r\n[S200]\r\nk=2\r\n\r\n";
  EXPECT_EQ(all.substr(all.size() - tail.size()), tail);
}

struct WriteCase {
  const char* name;
  std::string before; // empty: no file
  std::string after;
};

TEST_F(IniFileTest, WritesWholeFileBack) {
  const WriteCase cases[] = {
      {"new file is ansi without bom", "", "[S]\r\nk=\xE9\r\n\r\n"},
      {"replace in place keeps order, comments lost", "; top comment\nstray=1\n[S]\nk=old\n;c\nz=9\n[T]\na=1\n",
       "[S]\r\nk=\xE9\r\nz=9\r\n\r\n[T]\r\na=1\r\n\r\n"},
      {"names matched ignoring case, stored spelling kept", "[s]\nK=old\n", "[s]\r\nK=\xE9\r\n\r\n"},
      {"new entry at the end of its section", "[S]\na=1\n[T]\nb=2\n", "[S]\r\na=1\r\nk=\xE9\r\n\r\n[T]\r\nb=2\r\n\r\n"},
      {"new section at the end", "[T]\nb=2\n", "[T]\r\nb=2\r\n\r\n[S]\r\nk=\xE9\r\n\r\n"},
      {"line without equals kept", "[S]\nfree text\n", "[S]\r\nfree text\r\nk=\xE9\r\n\r\n"},
      {"utf-8 bom kept", "\xEF\xBB\xBF[S]\nk=x\n", "\xEF\xBB\xBF[S]\r\nk=\xC3\xA9\r\n\r\n"},
      {"utf-16le bom kept", std::string("\xFF\xFE[\0S\0]\0", 8),
       std::string("\xFF\xFE[\0S\0]\0\r\0\n\0k\0=\0\xE9\0\r\0\n\0\r\0\n\0", 26)},
      {"utf-16be bom kept", std::string("\xFE\xFF\0[\0S\0]", 8),
       std::string("\xFE\xFF\0[\0S\0]\0\r\0\n\0k\0=\0\xE9\0\r\0\n\0\r\0\n", 26)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::DeleteFileAt(path_);
    if (!c.before.empty()) WriteBytes(c.before);
    TMemIniFile ini(path_);
    ini.WriteString(u"S", u"k", u"\u00E9");
    ini.UpdateFile();
    EXPECT_EQ(ReadBytes(), c.after);
  }
}

TEST_F(IniFileTest, WritesIntegersInDecimalAndRereads) {
  {
    TMemIniFile ini(path_);
    ini.WriteInteger(u"S", u"neg", -12);
    ini.WriteInteger(u"S", u"big", 2147483647);
    ini.UpdateFile();
  }
  EXPECT_EQ(ReadBytes(), "[S]\r\nneg=-12\r\nbig=2147483647\r\n\r\n");
  TMemIniFile again(path_);
  EXPECT_EQ(again.ReadInteger(u"S", u"neg", 0), -12);
}

TEST_F(IniFileTest, FileErrorsNameTheFile) {
  // A folder in place of the file: it can be neither read nor created.
  const String folder = u"ini_test_folder.ini";
  ASSERT_TRUE(platform::ForceDirectories(folder));
  try {
    TMemIniFile ini(folder);
    ini.WriteString(u"S", u"k", u"v");
    ini.UpdateFile();
    ADD_FAILURE() << "no file error";
  } catch (const EFileError& e) {
    EXPECT_NE(e.Message().find(u"\"ini_test_folder.ini\""), String::npos) << e.what();
  }
  std::filesystem::remove("ini_test_folder.ini");
}

#ifdef _WIN32
// The system lost the old file on the way (ReplaceFileW's
// ERROR_UNABLE_TO_MOVE_REPLACEMENT) and nothing can be put in its place.
uint32_t LoseTheFileAndBlockIt(const String& target, const String&) {
  ::DeleteFileW(W(target));
  ::CreateDirectoryW(W(target), nullptr);
  return ERROR_UNABLE_TO_MOVE_REPLACEMENT;
}

TEST_F(IniFileTest, ASaveWhoseFileWasLostNamesWhereTheNewContentIs) {
  WriteBytes("[S]\r\nk=old\r\n");
  TMemIniFile ini(path_);
  ini.WriteString(u"S", u"k", u"new");
  platform::SetReplaceFileForTests(LoseTheFileAndBlockIt);
  String message;
  try {
    ini.UpdateFile();
  } catch (const EFCreateError& e) {
    message = e.Message();
  }
  platform::SetReplaceFileForTests(nullptr);
  const String start = u"The new content is kept in \"";
  const size_t at = message.find(start);
  ASSERT_NE(at, String::npos) << ToUtf8(message);
  EXPECT_EQ(message.rfind(u"Cannot create file \"", 0), 0u) << ToUtf8(message);
  const String kept = message.substr(at + start.size(), message.size() - at - start.size() - 2);
  std::string bytes;
  ASSERT_EQ(platform::ReadFileBytes(kept, bytes), 0u) << ToUtf8(kept);
  EXPECT_EQ(bytes, "[S]\r\nk=new\r\n\r\n");
  ::RemoveDirectoryW(W(path_));
  platform::DeleteFileAt(kept);
}
#endif

} // namespace
