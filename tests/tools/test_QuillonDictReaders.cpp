// The dictionary tool's readers and writer: the program's texts read from a
// PE image, .po files and the whole-dictionary writer.
#include <gtest/gtest.h>

#include "DictionaryFile.h"
#include "PoFile.h"
#include "ProgramTexts.h"
#include "core/Exceptions.h"
#include "tools/tool_test_support.h"
#include "translate/translate_test_support.h"

namespace quillon::dict {
namespace {

using testing::ScratchFolder;
using namespace test_support;

TEST(ProgramTexts, StringTablesByIdentifierThenFormRows) {
  for (bool pe32 : {false, true}) {
    const auto texts = ReadProgramTexts(ProgramImage(u"", pe32));
    const std::vector<std::pair<std::string, std::u16string>> expected = {
        {"string 5", u"first"},
        {"string 1008", u"A\u00e7\u00e3o %s"},
        {"string 1011", u"Line\r\nTwo"},
        {"form TestForm.Button1.Caption", u"&Guardar"},
        {"form TestForm.TestForm.Hint", u"J\u00e1 est\u00e1"},
        {"form TestForm.N1.Caption", u"-"}};
    ASSERT_EQ(texts.size(), expected.size());
    for (size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(texts[i].where, expected[i].first);
      EXPECT_EQ(texts[i].text, expected[i].second) << texts[i].where;
      EXPECT_TRUE(texts[i].context.empty());
    }
  }
  EXPECT_TRUE(ReadProgramTexts(Image({})).empty());

  // The core runtime's texts come last, by name; an empty one is no text.
  const auto core = ReadProgramTexts(
      Image({{u"CORETEXT", 0, u"CORE", 0, Fields({"SListIndexError", "List index out of bounds (%d)", "SNone", ""})},
             {u"", 6, u"", 1, StringBlock({{5, u"first"}})}}));
  ASSERT_EQ(core.size(), 2u);
  EXPECT_EQ(core[0].where, "string 5");
  EXPECT_EQ(core[1].where, "core SListIndexError");
  EXPECT_EQ(core[1].text, u"List index out of bounds (%d)");
}

// An empty text gives nothing, and neither does the padding after a form's
// last row, however many NULs it takes.
TEST(ProgramTexts, EmptyTextsAndPaddingGiveNothing) {
  for (const std::string& padding : {std::string(), std::string(3, '\0'), std::string(7, '\0')}) {
    const auto texts = ReadProgramTexts(
        Image({{u"FORMTEXT", 0, u"F", 0, Fields({"F", "Empty", "Caption", "", "Full", "Caption", "x"}) + padding}}));
    ASSERT_EQ(texts.size(), 1u) << padding.size();
    EXPECT_EQ(texts[0].where, "form F.Full.Caption");
  }
}

// Every cut and every damaged byte of an image gives texts or an Exception,
// never a read outside the data (the sanitizers watch the native run).
TEST(ProgramTexts, CutOrDamagedImagesFailCleanly) {
  const std::string image = ProgramImage();
  for (size_t n = 0; n < image.size(); ++n) {
    try {
      ReadProgramTexts(image.substr(0, n));
    } catch (const Exception&) {
    }
  }
  for (size_t at = 0x40; at < image.size(); ++at) {
    for (char value : {'\xFF', '\x7F', '\0'}) {
      std::string damaged = image;
      damaged[at] = value;
      try {
        ReadProgramTexts(damaged);
      } catch (const Exception&) {
      }
    }
  }
  const struct {
    std::string image;
    const char16_t* message;
  } cases[] = {
      {"not a program", u"no MZ header"},
      {Image({{u"FORMTEXT", 0, u"F", 0, Fields({"F", "B", "Caption"})}}), u"form text resource F"},
      {Image({{u"CORETEXT", 0, u"CORE", 0, std::string("SOSError\0cut", 12)}}), u"core text resource CORE"},
      {Image({{u"", 6, u"", 2, std::string("\x05\0A\0", 4)}}), u"string table block 2 is cut short"},
  };
  for (const auto& c : cases) {
    try {
      ReadProgramTexts(c.image);
      ADD_FAILURE() << ToUtf8(c.message);
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find(c.message), String::npos) << ToUtf8(e.Message());
    }
  }
}

// A resource tree whose entries meet again: one directory or one data entry
// reached from several places. A tree of 65535 entries a level pointing at one
// directory would take some 10^14 steps; it is refused as damaged instead.
TEST(ProgramTexts, TreesThatMeetAgainAreDamaged) {
  // Directories at the offsets given, each with its entries' targets (high
  // bit: a directory); data entries of `dataSize` bytes at 0x200 and 0x210.
  const uint32_t kDir = 0x80000000u;
  auto tree = [&](const std::vector<std::pair<uint32_t, std::vector<uint32_t>>>& dirs, uint32_t dataSize) {
    std::string b(0x220, '\0');
    for (const auto& [at, targets] : dirs) {
      Put16(b, at + 14, uint32_t(targets.size()));
      for (size_t i = 0; i < targets.size(); ++i)
        Put32(b, at + 16 + 8 * i, uint32_t(i + 1)), Put32(b, at + 20 + 8 * i, targets[i]);
    }
    for (uint32_t e : {0x200u, 0x210u}) Put32(b, e, 0x1000), Put32(b, e + 4, dataSize);
    return ImageAround(b);
  };
  struct Case {
    const char* name;
    std::string image;
    const char16_t* message;
  };
  std::vector<Case> cases = {
      {"every entry at one directory",
       tree({{0, {kDir | 0x80, kDir | 0x80, kDir | 0x80, kDir | 0x80}},
             {0x80, {kDir | 0x100, kDir | 0x100, kDir | 0x100, kDir | 0x100}},
             {0x100, {0x200, 0x210}}},
            0),
       u"the resource tree reaches one directory twice"},
      {"a loop back to the root", tree({{0, {kDir | 0x80}}, {0x80, {kDir | 0}}}, 0),
       u"the resource tree reaches one directory twice"},
      {"one data entry twice", tree({{0, {kDir | 0x80}}, {0x80, {kDir | 0x100}}, {0x100, {0x200, 0x200}}}, 0),
       u"the resource tree reaches one data entry twice"},
      {"data entries sharing bytes past the file's size",
       tree({{0, {kDir | 0x80}}, {0x80, {kDir | 0x100}}, {0x100, {0x200, 0x210}}}, 0x220),
       u"the resources hold more data than the file"},
  };
  std::string manySections = ImageAround(std::string(0x1000, '\0'));
  Put16(manySections, 0x46, 97);
  cases.push_back({"more sections than the loader takes", manySections, u"more than 96 sections"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ReadProgramTexts(c.image);
      ADD_FAILURE() << "read as sound";
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find(c.message), String::npos) << ToUtf8(e.Message());
    }
  }
  // The same tree with each directory and data entry reached once reads.
  EXPECT_TRUE(ReadProgramTexts(tree({{0, {kDir | 0x80}}, {0x80, {kDir | 0x100}}, {0x100, {0x200}}}, 0x10)).empty());
}

TEST(ProgramTexts, OnlyTextsWithLettersAreTranslatable) {
  for (const char16_t* text : {u"&OK", u"A\u00e7\u00e3o", u"x"}) EXPECT_TRUE(IsTranslatable(text)) << ToUtf8(text);
  for (const char16_t* text : {u"", u"-", u"123", u"(%%) 1.5"}) EXPECT_FALSE(IsTranslatable(text)) << ToUtf8(text);
}

// ---------------------------------------------------------------- .po files

TEST(PoFile, WrittenTextsReadBackAsTheyWere) {
  PoFile po;
  po.header = u"Project-Id-Version: Quillon\nContent-Type: text/plain; charset=UTF-8\n";
  const struct {
    const char16_t* context;
    const char16_t* id;
    const char16_t* str;
  } texts[] = {
      {u"menu", u"&Open %s", u"&Abrir %s"},
      {u"", u"Say \"hi\"\n", u"Diz \"ol\u00e1\"\n"},
      {u"", u"Two\nlines and %d", u"Duas\nlinhas e %d"},
      {u"", u"tab\there back\\slash \x01", u""},
      {u"a \"quoted\" context", u"\u00c7\u00c9\u00d3 \u20ac", u"\u00e7\u00e9\u00f3"},
  };
  for (const auto& t : texts) {
    PoMessage m;
    m.hasContext = *t.context != 0;
    m.context = t.context, m.id = t.id, m.str = t.str;
    po.messages.push_back(m);
  }
  const PoFile back = ParsePo(WritePo(po), "x.po");
  EXPECT_EQ(back.header, po.header);
  ASSERT_EQ(back.messages.size(), po.messages.size());
  for (size_t i = 0; i < po.messages.size(); ++i) {
    EXPECT_EQ(back.messages[i].context, po.messages[i].context);
    EXPECT_EQ(back.messages[i].hasContext, po.messages[i].hasContext);
    EXPECT_EQ(back.messages[i].id, po.messages[i].id);
    EXPECT_EQ(back.messages[i].str, po.messages[i].str);
  }
}

TEST(PoFile, ReadsWhatTranslatorsToolsWrite) {
  const std::string text = "\xEF\xBB\xBF# translator's comment\r\n"
                           "msgid \"\"\r\n"
                           "msgstr \"\"\r\n"
                           "\"Content-Type: text/plain; charset=utf-8\\n\"\r\n"
                           "\r\n"
                           "#: form:ConfigFRM.BTNExit.Caption\n"
                           "#, fuzzy, c-format\n"
                           "#| msgid \"E&xit\"\n"
                           "msgid \"&Exit\"\n"
                           "msgstr \"&Sair\"\n"
                           "\n"
                           "msgctxt \"menu\"\n"
                           "msgid \"\"\n"
                           "\"A long text that msgcat wrapped \"\n"
                           "\"over two lines\\n\"\n"
                           "\"and a third\"\n"
                           "msgstr \"\\101\\x42\\t\"\n"
                           "\n"
                           "#~ msgid \"Gone\"\n"
                           "#~ msgstr \"Ido\"\n";
  const PoFile po = ParsePo(text, "t.po");
  EXPECT_EQ(po.header, u"Content-Type: text/plain; charset=utf-8\n");
  // The obsolete message (#~) is no message of the file any more.
  ASSERT_EQ(po.messages.size(), 2u);
  EXPECT_TRUE(po.messages[0].fuzzy);
  EXPECT_EQ(po.messages[0].id, u"&Exit");
  EXPECT_EQ(po.messages[0].line, 9);
  EXPECT_EQ(po.messages[1].context, u"menu");
  EXPECT_EQ(po.messages[1].id, u"A long text that msgcat wrapped over two lines\nand a third");
  EXPECT_EQ(po.messages[1].str, u"AB\t");
  EXPECT_FALSE(po.messages[1].fuzzy);
}

// Where gettext's own reader draws the lines: blanks it skips inside a line,
// flags as whole words.
TEST(PoFile, BlanksAndFlagsAsGettextReadsThem) {
  const struct {
    const char* name;
    std::string text;
    const char16_t* id;
    bool fuzzy;
  } cases[] = {
      {"form feed, vertical tab and CR between words", "\fmsgid\v\"a\"\r \nmsgstr\r\"b\"\f\n", u"a", false},
      {"a CR line between messages", "#, fuzzy\nmsgid \"a\"\nmsgstr \"b\"\n\r\nmsgid \"c\"\nmsgstr \"\"\n", u"a", true},
      {"flags among others", "#, c-format,fuzzy\nmsgid \"a\"\nmsgstr \"b\"\n", u"a", true},
      {"a flag that only holds the word", "#, no-fuzzy, fuzzy-like\nmsgid \"a\"\nmsgstr \"b\"\n", u"a", false},
      {"the last flag line decides", "#, fuzzy\n#, c-format\nmsgid \"a\"\nmsgstr \"b\"\n", u"a", false},
      {"the last flag line decides, fuzzy", "#, c-format\n\n#, fuzzy\nmsgid \"a\"\nmsgstr \"b\"\n", u"a", true},
      {"an empty previous-text line inside a message", "msgid \"a\"\n#~|  \nmsgstr \"b\"\n#|\n#~#| \n\"c\"\n", u"a",
       false},
      {"\"#!\" is a flag line too", "#, fuzzy\n#! x\nmsgid \"a\"\nmsgstr \"b\"\n", u"a", false},
      {"previous texts", "#| msgctxt \"x\"\n#| msgid \"old\"\n#|  \"more\"\nmsgid \"a\"\nmsgstr \"b\"\n", u"a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PoFile po = ParsePo(c.text, "f.po");
    ASSERT_FALSE(po.messages.empty());
    EXPECT_EQ(po.messages[0].id, c.id);
    EXPECT_EQ(po.messages[0].fuzzy, c.fuzzy);
  }
}

TEST(PoFile, MalformedFilesNameTheLine) {
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"msgid \"a\"\nmsgstr \"b", "f.po:2: a string without its closing quote"},
      {"msgid \"a\\q\"\nmsgstr \"\"", "f.po:1: unknown escape \\q"},
      {"\nmsgid \"a\"\n\nmsgid \"b\"\nmsgstr \"\"", "f.po:4: msgid follows a msgid without its msgstr"},
      {"msgid \"a\"\nmsgstr \"\"\n\nmsgid \"b\"\n", "f.po:4: msgid without a msgstr"},
      {"msgstr \"b\"", "f.po:1: msgstr without a msgid"},
      {"msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"\"", "f.po:2: plural forms are not supported"},
      {"msgid \"a\"\nmsgtext \"b\"", "f.po:2: unknown keyword \"msgtext\""},
      {"msgid \"a\" x\nmsgstr \"\"", "f.po:1: text after the closing quote"},
      {"msgid \"a\"\nmsgstr \"\"\n\nmsgid \"a\"\nmsgstr \"\"", "f.po:4: duplicate message (first at line 1)"},
      {"msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"",
       "f.po:1: charset ISO-8859-1 is not supported"},
      {"msgid \"a\"\nmsgstr \"\xC3\"", "f.po:2: the line is not valid UTF-8"},
      {"msgid \"a\"\nmsgstr \"\\303\"", "f.po:1: the text is not valid UTF-8"},
      {"# caf\xE9\nmsgid \"a\"\nmsgstr \"\"", "f.po:1: the line is not valid UTF-8"},
      {"\"a\"", "f.po:1: a string without a keyword before it"},
      {"msgid a\nmsgstr \"\"", "f.po:1: msgid without a string"},
      {"msgid \"a\"\nmsgstr \"b\\0c\"", "f.po:2: a NUL character in a text"},
      {std::string("msgid \"a\"\nmsgstr \"b") + '\0' + "c\"", "f.po:2: a NUL character in the file"},
      {std::string("#, fuzzy") + '\0' + "\nmsgid \"a\"\nmsgstr \"b\"", "f.po:1: a NUL character in the file"},
      {"msgid \"a\"\nmsgstr \"\"\n\nmsgctxt \"\"\nmsgid \"a\"\nmsgstr \"\"",
       "f.po:4: the same message as line 1: an empty context and none are the same in the dictionary"},
      {"#~ msgid \"a\"\n#~ msgstr \"\"\n\n#~ msgid \"a\"\n#~ msgstr \"b\"",
       "f.po:4: duplicate obsolete message (first at line 1)"},
      // The header and the obsolete messages share one set with the others, as in gettext.
      {"msgid \"\"\nmsgstr \"b\"\n\n#:\n\n#~ msgid \"\"\n#~ msgstr \"Fon\"",
       "f.po:6: duplicate obsolete message (first at line 1)"},
      {"msgid \"a\"\nmsgstr \"b\"\n\n#~ msgid \"a\"\n#~ msgstr \"c\"",
       "f.po:4: duplicate obsolete message (first at line 1)"},
      {"#~ msgid \"a\"\n#~ msgstr \"c\"\n\nmsgid \"a\"\nmsgstr \"b\"", "f.po:4: duplicate message (first at line 1)"},
      {"\nmsgctxt \"a\\004\"\nmsgid \"a\"\nmsgstr \"\"", "f.po:2: a text holding the character EOT"},
      {"msgid \"a\x04\"\nmsgstr \"\"", "f.po:1: a text holding the character EOT"},
      {"msgid \"a\"\nmsgstr \"\\x04\"", "f.po:1: a text holding the character EOT"},
      {"#| msgid \"Old\x04\"\nmsgid \"a\"\nmsgstr \"\"", "f.po:1: a text holding the character EOT"},
      {"#| msgctxt \"\\004\"\n#| msgid \"x\"\nmsgid \"a\"\nmsgstr \"\"", "f.po:1: a text holding the character EOT"},
      {"msgid \"a\"\n# c\nmsgstr \"\"", "f.po:2: a comment inside a message"},
      {"msgid \"a\"\nmsgstr \"\"\n#| msgid \"x\"\n", "f.po:4: a previous text (#|) without a message after it"},
      {"#| msgid \"x\"\n#~ msgid \"a\"\n#~ msgstr \"\"", "f.po:2: an obsolete message after a previous text (#|)"},
      // gettext reads "#~ #|" as "#~|".
      {"#~ #| msgid \"x\"\nmsgid \"a\"\nmsgstr \"\"",
       "f.po:2: a message after a previous text (#~|) of an obsolete one"},
      {"msgid \"a\\\nb\"\nmsgstr \"\"", "f.po:1: a line ending in a backslash"},
      {"# comment \\\nmsgid \"a\"\nmsgstr \"\"", "f.po:1: a line ending in a backslash"},
      {"msgid \"a\"\nmsgstr \"\\x414\"", "f.po:2: a \\x escape of more than two digits"},
      {"msgid \"a\"\nmsgstr \"\\?\"", "f.po:2: unknown escape \\?"},
      {"msgid \"a\"\nmsgstr \"\\'\"", "f.po:2: unknown escape \\'"},
      {"#| msgid \"x\"\n#| msgid \"y\"\nmsgid \"a\"\nmsgstr \"\"", "f.po:2: previous texts (#|) out of order"},
      {"#| \"x\"\nmsgid \"a\"\nmsgstr \"\"", "f.po:1: a string without a keyword before it"},
      {"#| msgid \"x\"\n#, fuzzy\nmsgid \"a\"\nmsgstr \"\"",
       "f.po:2: a comment between a previous text (#|) and its message"},
      {"#|#, fuzzy\nmsgid \"a\"\nmsgstr \"\"", "f.po:1: a comment inside a previous text (#|)"},
      {"#| msgstr \"a\"\nmsgid \"a\"\nmsgstr \"\"", "f.po:1: unknown keyword \"msgstr\" in a previous text (#|)"},
      {"#~| md \"a\"\n#~ msgid \"a\"\n#~ msgstr \"\"", "f.po:1: unknown keyword \"md\" in a previous text (#|)"},
      {"#| msgid \"a\nmsgid \"a\"\nmsgstr \"\"", "f.po:1: a string without its closing quote"},
  };
  for (const auto& c : cases) {
    try {
      ParsePo(c.text, "f.po");
      ADD_FAILURE() << c.message;
    } catch (const Exception& e) {
      EXPECT_EQ(ToUtf8(e.Message()).rfind(c.message, 0), 0u) << ToUtf8(e.Message()) << "\nexpected: " << c.message;
    }
  }
}

TEST(PoFile, LineBreaksAreCrLfInTheDictionaryAndLfInPo) {
  EXPECT_EQ(ToPoText(u"a\r\nb\r\n"), u"a\nb\n");
  EXPECT_EQ(FromPoText(u"a\nb\r\nc\rd"), u"a\r\nb\r\nc\r\nd");
  const String dictionaryText = u"x\r\n\r\ny";
  EXPECT_EQ(FromPoText(ToPoText(dictionaryText)), dictionaryText);
}

// ---------------------------------------------------------------- the dictionary writer

class DictionaryFileTest : public ::testing::Test {
protected:
  UnitSections units_{kCoreUnit, kTranslateUnit};
  ScratchFolder folder_;
};

TEST_F(DictionaryFileTest, WritesWhatTheProgramReadsBack) {
  const String file = folder_.Path("d.dic");
  SaveDictionaryFile(file, Tricky());
  const DictionaryFile back = LoadDictionaryFile(file);
  EXPECT_TRUE(SameContent(back, Tricky()));
  EXPECT_EQ(back.languages, Tricky().languages);
  // The layout of the shipped file: a change to one text changes one line.
  EXPECT_EQ(
      SerializeDictionary(back).rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DICTIONARY>\n"
                                      "  <ENTRY>\n    <NATIVE>&amp;Open %s</NATIVE>\n"
                                      "    <CONTEXT>menu</CONTEXT>\n    <TRANS>\n      <PT-PT>&amp;Abrir %s</PT-PT>\n",
                                      0),
      0u);
}

TEST_F(DictionaryFileTest, TextsTheFormatCannotHoldStopTheWrite) {
  const String file = folder_.Write("d.dic", "<DICTIONARY></DICTIONARY>");
  for (const char16_t* text : {u"lone\nfeed", u"lone\rreturn", u"   ", u"a &quot; b", u"smile \U0001F600"}) {
    DictionaryFile d = Tricky();
    d.entries[1].translations[0] = text;
    try {
      SaveDictionaryFile(file, d);
      ADD_FAILURE() << ToUtf8(text);
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find(u"cannot hold entry \"Say"), String::npos) << ToUtf8(e.Message());
    }
    std::string bytes;
    platform::ReadFileBytes(file, bytes);
    EXPECT_EQ(bytes, "<DICTIONARY></DICTIONARY>");
  }
}

TEST_F(DictionaryFileTest, WhatARewriteWouldDropIsRefused) {
  for (const char* text :
       {"<DICTIONARY><E><NATIVE>a</NATIVE><NOTE>x</NOTE></E></DICTIONARY>",
        "<DICTIONARY><E>stray<NATIVE>a</NATIVE></E></DICTIONARY>",
        "<DICTIONARY><E><NATIVE>a</NATIVE><NATIVE>b</NATIVE></E></DICTIONARY>",
        "<DICTIONARY><E><NATIVE>a<B>b</B></NATIVE></E></DICTIONARY>", "<DICTIONARY></DICTIONARY><OTHER></OTHER>"}) {
    SCOPED_TRACE(text);
    // It loads, as the program loads it, but it is not written back.
    const String file = folder_.Write("d.dic", text);
    const DictionaryFile d = LoadDictionaryFile(file);
    EXPECT_NE(d.rewriteProblem.find("would be lost"), std::string::npos) << d.rewriteProblem;
    try {
      SaveDictionaryFile(file, d);
      ADD_FAILURE();
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find(u"would be lost"), String::npos) << ToUtf8(e.Message());
      EXPECT_NE(e.Message().find(u"nothing written"), String::npos) << ToUtf8(e.Message());
    }
    std::string bytes;
    platform::ReadFileBytes(file, bytes);
    EXPECT_EQ(bytes, text);
  }
}

} // namespace
} // namespace quillon::dict
