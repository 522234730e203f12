// The dictionary tool's pieces: the program's texts read from a PE image, .po
// files, the whole-dictionary writer, and the commands that join them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "Console.h"
#include "DictionaryFile.h"
#include "PoFile.h"
#include "ProgramTexts.h"
#include "core/Exceptions.h"
#include "core/file_size_limit.h"
#include "translate/translate_test_support.h"

namespace quillon::dict {

namespace {
std::string gOut, gErr;
}
void WriteOut(std::string_view utf8) { gOut += utf8; }
void WriteErr(std::string_view utf8) { gErr += utf8; }

namespace {

using testing::ScratchFolder;

// ---------------------------------------------------------------- a PE image to read

struct Res {
  std::u16string type; // empty: typeId
  uint32_t typeId = 0;
  std::u16string name; // empty: nameId
  uint32_t nameId = 0;
  std::string data;
};

void Put16(std::string& b, size_t at, uint32_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = char(v & 0xFF), b[at + 1] = char((v >> 8) & 0xFF);
}
void Put32(std::string& b, size_t at, uint32_t v) { Put16(b, at, v & 0xFFFF), Put16(b, at + 2, v >> 16); }

// The resource section at address `rva`: one directory per type (in the
// order given), one name and one language per resource.
std::string ResourceSection(const std::vector<Res>& rs, uint32_t rva) {
  std::vector<std::vector<size_t>> types;
  for (size_t i = 0; i < rs.size(); ++i) {
    bool placed = false;
    for (auto& t : types)
      if (rs[t[0]].type == rs[i].type && rs[t[0]].typeId == rs[i].typeId) t.push_back(i), placed = true;
    if (!placed) types.push_back({i});
  }
  size_t off = 16 + 8 * types.size();
  std::vector<size_t> typeDir(types.size()), typeStr(types.size()), nameDir(rs.size()), entry(rs.size()),
      nameStr(rs.size()), dataAt(rs.size());
  for (size_t t = 0; t < types.size(); ++t) typeDir[t] = off, off += 16 + 8 * types[t].size();
  for (size_t i = 0; i < rs.size(); ++i) nameDir[i] = off, off += 24;
  for (size_t i = 0; i < rs.size(); ++i) entry[i] = off, off += 16;
  for (size_t t = 0; t < types.size(); ++t) typeStr[t] = off, off += 2 + 2 * rs[types[t][0]].type.size();
  for (size_t i = 0; i < rs.size(); ++i) nameStr[i] = off, off += 2 + 2 * rs[i].name.size();
  for (size_t i = 0; i < rs.size(); ++i) off = (off + 3) & ~size_t(3), dataAt[i] = off, off += rs[i].data.size();

  std::string b(off, '\0');
  auto string = [&](size_t at, const std::u16string& s) {
    Put16(b, at, uint32_t(s.size()));
    for (size_t k = 0; k < s.size(); ++k) Put16(b, at + 2 + 2 * k, s[k]);
  };
  auto directory = [&](size_t at, uint32_t named, uint32_t ids) { Put16(b, at + 12, named), Put16(b, at + 14, ids); };
  directory(0, 0, 0);
  uint32_t namedTypes = 0;
  for (size_t t = 0; t < types.size(); ++t) {
    const Res& first = rs[types[t][0]];
    namedTypes += !first.type.empty();
    if (!first.type.empty()) string(typeStr[t], first.type);
    Put32(b, 16 + 8 * t, first.type.empty() ? first.typeId : uint32_t(0x80000000u | typeStr[t]));
    Put32(b, 16 + 8 * t + 4, uint32_t(0x80000000u | typeDir[t]));
    uint32_t named = 0;
    for (size_t k = 0; k < types[t].size(); ++k) {
      const size_t i = types[t][k];
      named += !rs[i].name.empty();
      if (!rs[i].name.empty()) string(nameStr[i], rs[i].name);
      Put32(b, typeDir[t] + 16 + 8 * k, rs[i].name.empty() ? rs[i].nameId : uint32_t(0x80000000u | nameStr[i]));
      Put32(b, typeDir[t] + 16 + 8 * k + 4, uint32_t(0x80000000u | nameDir[i]));
      directory(nameDir[i], 0, 1);
      Put32(b, nameDir[i] + 16, 0x409);
      Put32(b, nameDir[i] + 20, uint32_t(entry[i]));
      Put32(b, entry[i], rva + uint32_t(dataAt[i]));
      Put32(b, entry[i] + 4, uint32_t(rs[i].data.size()));
      std::copy(rs[i].data.begin(), rs[i].data.end(), b.begin() + long(dataAt[i]));
    }
    directory(typeDir[t], named, uint32_t(types[t].size()) - named);
  }
  directory(0, namedTypes, uint32_t(types.size()) - namedTypes);
  return b;
}

// A PE32+ image (PE32 for 32-bit programs) with one section, .rsrc, at 0x1000
// (file offset 0x200), holding `rsrc`.
std::string ImageAround(const std::string& rsrc, bool pe32 = false) {
  std::string b(0x200, '\0');
  b[0] = 'M', b[1] = 'Z';
  Put32(b, 0x3C, 0x40);
  Put32(b, 0x40, 0x00004550);
  const size_t coff = 0x44, opt = coff + 20, directories = opt + (pe32 ? 96 : 112);
  const uint32_t optionalSize = uint32_t(directories - opt + 16 * 8);
  Put16(b, coff, pe32 ? 0x14C : 0x8664);
  Put16(b, coff + 2, 1);
  Put16(b, coff + 16, optionalSize);
  Put16(b, opt, pe32 ? 0x10B : 0x20B);
  Put32(b, directories - 4, 16);
  Put32(b, directories + 16, 0x1000);
  Put32(b, directories + 20, uint32_t(rsrc.size()));
  const size_t section = opt + optionalSize;
  std::copy_n(".rsrc", 5, b.begin() + long(section));
  Put32(b, section + 8, uint32_t(rsrc.size()));
  Put32(b, section + 12, 0x1000);
  Put32(b, section + 16, uint32_t(rsrc.size()));
  Put32(b, section + 20, 0x200);
  return b + rsrc;
}

std::string Image(const std::vector<Res>& rs, bool pe32 = false) {
  return ImageAround(ResourceSection(rs, 0x1000), pe32);
}

// A string-table block: sixteen counted UTF-16 strings.
std::string StringBlock(const std::vector<std::pair<int, std::u16string>>& strings) {
  std::u16string all[16];
  for (const auto& [i, s] : strings) all[i] = s;
  std::string b;
  for (const auto& s : all) {
    Put16(b, b.size(), uint32_t(s.size()));
    for (Char c : s) Put16(b, b.size(), c);
  }
  return b;
}

// Fields each ended by NUL, as the resource compiler writes a form's rows.
std::string Fields(std::initializer_list<std::string> fields) {
  std::string out;
  for (const auto& f : fields) out += f + '\0';
  return out;
}

const std::string kForm = Fields({"TestForm", "Button1", "Caption", "&Guardar", "TestForm", "Hint",
                                  "J\xC3\xA1 est\xC3\xA1", "N1", "Caption", "-", "", ""});

std::string ProgramImage(const std::u16string& extraString = u"", bool pe32 = false) {
  std::vector<std::pair<int, std::u16string>> block64 = {{0, u"A\u00e7\u00e3o %s"}, {3, u"Line\r\nTwo"}};
  if (!extraString.empty()) block64.push_back({4, extraString});
  return Image({{u"FORMTEXT", 0, u"TESTFORM", 0, kForm},
                {u"", 6, u"", 64, StringBlock(block64)},
                {u"", 6, u"", 1, StringBlock({{5, u"first"}})}},
               pe32);
}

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
      {"msgid \"a\"\n# c\nmsgstr \"\"", "f.po:2: a comment inside a message"},
      {"msgid \"a\"\nmsgstr \"\"\n#| msgid \"x\"\n", "f.po:4: a previous text (#|) without a message after it"},
      {"#| msgid \"x\"\n#~ msgid \"a\"\n#~ msgstr \"\"", "f.po:2: an obsolete message after a previous text (#|)"},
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

DictionaryFile Tricky() {
  DictionaryFile d;
  d.languages = {u"PT-PT", u"EN-GB"};
  d.entries = {
      {u"&Open %s", u"menu", {u"&Abrir %s", u"&Open %s"}},
      {u"Say \"hi\" <now> & then", u"", {u"Diz \"ol\u00e1\" <j\u00e1> & depois", u""}},
      {u"Two\r\nlines", u"", {u"Duas\r\nlinhas", u"Two\r\nlines"}},
      {u" spaced ", u"", {u"\u00c7\u00c9\u00d3 \u20ac", u""}},
  };
  return d;
}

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

// ---------------------------------------------------------------- the commands

class ToolTest : public ::testing::Test {
protected:
  int Tool(std::vector<std::string> args) {
    gOut.clear(), gErr.clear();
    return quillon::dict::Run(args);
  }
  std::string Path(const std::string& name) const { return ToUtf8(folder_.Path(name)); }
  std::string Read(const std::string& name) const {
    std::string bytes;
    EXPECT_EQ(platform::ReadFileBytes(folder_.Path(name), bytes), 0u);
    return bytes;
  }
  DictionaryFile Load(const std::string& name) {
    UnitSections units{kCoreUnit, kTranslateUnit};
    return LoadDictionaryFile(folder_.Path(name));
  }
  void Save(const std::string& name, const DictionaryFile& d) {
    UnitSections units{kCoreUnit, kTranslateUnit};
    SaveDictionaryFile(folder_.Path(name), d);
  }

  ScratchFolder folder_;
};

TEST_F(ToolTest, ExtractListsTheTextsOrWritesATemplate) {
  folder_.Write("p.exe", ProgramImage());
  ASSERT_EQ(Tool({"extract", Path("p.exe")}), 0) << gErr;
  EXPECT_EQ(gOut, "string 5\tfirst\n"
                  "string 1008\tA\xC3\xA7\xC3\xA3o %s\n"
                  "string 1011\tLine\\r\\nTwo\n"
                  "form TestForm.Button1.Caption\t&Guardar\n"
                  "form TestForm.TestForm.Hint\tJ\xC3\xA1 est\xC3\xA1\n");
  ASSERT_EQ(Tool({"extract", Path("p.exe"), Path("p.pot")}), 0) << gErr;
  const PoFile pot = ParsePo(Read("p.pot"), "p.pot");
  ASSERT_EQ(pot.messages.size(), 5u);
  EXPECT_EQ(pot.messages[2].id, u"Line\nTwo");
  EXPECT_EQ(pot.messages[3].references, std::vector<std::string>{"form:TestForm.Button1.Caption"});
  EXPECT_TRUE(pot.messages[3].str.empty());

  // A text no entry can match is named and left out, by extract as by update.
  folder_.Write("lf.exe", ProgramImage(u"bare\nfeed"));
  ASSERT_EQ(Tool({"extract", Path("lf.exe")}), 0);
  EXPECT_NE(gErr.find("string 1012: \"bare\\nfeed\" has a line break other than CR LF: no entry can match it; "
                      "left out"),
            std::string::npos)
      << gErr;
  EXPECT_EQ(gOut.find("bare"), std::string::npos) << gOut;
  folder_.Write("bad.exe", "MZ and nothing else");
  EXPECT_EQ(Tool({"extract", Path("bad.exe")}), 1);
  EXPECT_NE(gErr.find("not a readable PE image"), std::string::npos) << gErr;
}

TEST_F(ToolTest, UpdateAddsNewTextsReportsObsoleteOnesAndKeepsTranslations) {
  folder_.Write("p.exe", ProgramImage());
  DictionaryFile d;
  d.languages = {u"PT-PT", u"EN-GB"};
  d.entries = {{u"first", u"", {u"primeiro", u"first"}},
               {u"Gone", u"", {u"Ido", u"Gone"}},
               {u"&Guardar", u"menu", {u"&Guardar", u"&Save"}}};
  Save("d.dic", d);
  const std::string before = Read("d.dic");

  EXPECT_EQ(Tool({"update", "--check", Path("d.dic"), Path("p.exe")}), 1);
  EXPECT_NE(gErr.find("lacks 4 text(s)"), std::string::npos) << gErr;
  EXPECT_EQ(Read("d.dic"), before);

  ASSERT_EQ(Tool({"update", Path("d.dic"), Path("p.exe")}), 0) << gErr;
  EXPECT_EQ(gOut, "obsolete (kept): \"Gone\"\n"
                  "obsolete (kept): \"&Guardar\" context \"menu\"\n"
                  "new: \"A\xC3\xA7\xC3\xA3o %s\" (string 1008)\n"
                  "new: \"Line\\r\\nTwo\" (string 1011)\n"
                  "new: \"&Guardar\" (form TestForm.Button1.Caption)\n"
                  "new: \"J\xC3\xA1 est\xC3\xA1\" (form TestForm.TestForm.Hint)\n"
                  "4 new, 2 obsolete (kept), 1 in step\n");
  const std::string after = Read("d.dic");
  // The old entries stay as they were, byte for byte; the new ones follow.
  const size_t end = before.rfind("</DICTIONARY>");
  EXPECT_EQ(after.substr(0, end), before.substr(0, end));
  const DictionaryFile updated = Load("d.dic");
  ASSERT_EQ(updated.entries.size(), 7u);
  EXPECT_EQ(updated.entries[4].native, u"Line\r\nTwo");
  EXPECT_EQ(updated.entries[5].native, u"&Guardar");
  EXPECT_EQ(updated.entries[5].translations, (std::vector<String>{u"", u""}));
  EXPECT_EQ(updated.entries[0].translations, (std::vector<String>{u"primeiro", u"first"}));

  EXPECT_EQ(Tool({"update", "--check", Path("d.dic"), Path("p.exe")}), 0) << gErr;
  EXPECT_EQ(Tool({"update", Path("d.dic"), Path("p.exe")}), 0);
  EXPECT_NE(gOut.find("0 new, 2 obsolete (kept), 5 in step"), std::string::npos) << gOut;
  EXPECT_EQ(Read("d.dic"), after);
}

TEST_F(ToolTest, ExportThenImportLeavesTheDictionaryAsItWas) {
  Save("d.dic", Tricky());
  const std::string before = Read("d.dic");
  for (const char* language : {"pt-PT", "EN-GB"}) {
    ASSERT_EQ(Tool({"export", Path("d.dic"), language, Path("l.po")}), 0) << gErr;
    ASSERT_EQ(Tool({"import", Path("d.dic"), language, Path("l.po")}), 0) << gErr;
    EXPECT_NE(gOut.find(": 0 changed"), std::string::npos) << gOut;
    EXPECT_EQ(Read("d.dic"), before);
  }
  ASSERT_EQ(Tool({"export", Path("d.dic"), "pt-PT", Path("l.po")}), 0);
  const std::string po = Read("l.po");
  EXPECT_NE(po.find("Language: pt_PT\\n"), std::string::npos);
  EXPECT_NE(po.find("msgctxt \"menu\"\nmsgid \"&Open %s\"\nmsgstr \"&Abrir %s\"\n"), std::string::npos) << po;
  EXPECT_NE(po.find("msgid \"\"\n\"Two\\n\"\n\"lines\"\n"), std::string::npos) << po;
}

TEST_F(ToolTest, ImportWritesOneLanguageAndReportsWhatItCannotMatch) {
  Save("d.dic", Tricky());
  folder_.Write("in.po", "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                         "msgctxt \"menu\"\nmsgid \"&Open %s\"\nmsgstr \"&Ouvrir %s\"\n\n"
                         "msgid \"&Open %s\"\nmsgstr \"without the context\"\n\n"
                         "#, fuzzy\nmsgid \"Two\\nlines\"\nmsgstr \"Deux\\nlignes\"\n\n"
                         "msgid \" spaced \"\nmsgstr \"\"\n");
  ASSERT_EQ(Tool({"import", Path("d.dic"), "fr-FR", Path("in.po")}), 0) << gErr;
  EXPECT_EQ(gOut, "FR-FR: 1 changed, 0 unchanged, 1 fuzzy and 1 untranslated left out, 1 without an entry\n");
  EXPECT_NE(gErr.find("in.po:8: no entry for \"&Open %s\"; not imported"), std::string::npos) << gErr;
  DictionaryFile expected = Tricky();
  const int fr = expected.AddLanguage(u"fr-FR");
  expected.entries[0].translations[size_t(fr)] = u"&Ouvrir %s";
  const DictionaryFile after = Load("d.dic");
  EXPECT_TRUE(SameContent(after, expected));
  EXPECT_EQ(after.languages.back(), u"FR-FR");
}

TEST_F(ToolTest, AMalformedPoChangesNothing) {
  Save("d.dic", Tricky());
  const std::string before = Read("d.dic");
  folder_.Write("bad.po", "msgid \"&Open %s\"\nmsgstr \"fine\"\n\nmsgid \"Two\\nlines\"\nmsgstr \"broken\n");
  EXPECT_EQ(Tool({"import", Path("d.dic"), "pt-PT", Path("bad.po")}), 1);
  EXPECT_NE(gErr.find("bad.po:5: a string without its closing quote"), std::string::npos) << gErr;
  EXPECT_EQ(Read("d.dic"), before);
}

TEST_F(ToolTest, UpdateLeavesOutTextsNoEntryCanMatch) {
  folder_.Write("p.exe", ProgramImage(u"bare\nfeed"));
  Save("d.dic", Tricky());
  ASSERT_EQ(Tool({"update", Path("d.dic"), Path("p.exe")}), 0) << gErr;
  EXPECT_NE(gErr.find("\"bare\\nfeed\" has a line break other than CR LF"), std::string::npos) << gErr;
  EXPECT_NE(gOut.find("5 new, 4 obsolete (kept), 0 in step"), std::string::npos) << gOut;
  // Once the others are in, the program is in step for good.
  EXPECT_EQ(Tool({"update", "--check", Path("d.dic"), Path("p.exe")}), 0) << gErr;
}

TEST_F(ToolTest, DuplicatedKeysAreExportedAndImportedAsTheProgramShowsThem) {
  DictionaryFile d;
  d.languages = {u"PT-PT"};
  d.entries = {{u"Exit", u"", {u"Sair1"}}, {u"Exit", u"", {u"Sair2"}}, {u"Open", u"", {u"Abrir"}}};
  Save("d.dic", d);
  auto shown = [&] {
    EXPECT_NE(Tool({"lookup", Path("d.dic"), "pt-PT", "Exit"}), 1) << gErr;
    return gOut;
  };
  const std::string answer = shown(); // whichever copy the lookup meets
  ASSERT_TRUE(answer == "Sair1\n" || answer == "Sair2\n") << answer;

  ASSERT_EQ(Tool({"export", Path("d.dic"), "pt-PT", Path("l.po")}), 0) << gErr;
  EXPECT_NE(gErr.find("duplicate entry \"Exit\": 2 copies"), std::string::npos) << gErr;
  const PoFile po = ParsePo(Read("l.po"), "l.po");
  ASSERT_EQ(po.messages.size(), 2u);
  EXPECT_EQ(ToUtf8(po.messages[0].str) + "\n", answer);

  // Imported as exported: nothing to change.
  ASSERT_EQ(Tool({"import", Path("d.dic"), "pt-PT", Path("l.po")}), 0) << gErr;
  EXPECT_NE(gOut.find("PT-PT: 0 changed, 2 unchanged"), std::string::npos) << gOut;

  // A new translation reaches the program, and the translator hears of the copies.
  folder_.Write("new.po", "msgid \"Exit\"\nmsgstr \"Sair agora\"\n");
  ASSERT_EQ(Tool({"import", Path("d.dic"), "pt-PT", Path("new.po")}), 0) << gErr;
  EXPECT_NE(gOut.find("PT-PT: 1 changed"), std::string::npos) << gOut;
  EXPECT_NE(gErr.find("new.po:1: \"Exit\" is held 2 times"), std::string::npos) << gErr;
  EXPECT_EQ(shown(), "Sair agora\n");
}

TEST_F(ToolTest, OnlyUtf8DictionariesAreRewritten) {
  // Each file holds the entry the .po translates, and something a rewrite in
  // UTF-8 would change for good.
  const std::string entry = "<ENTRY><NATIVE>No exit</NATIVE><TRANS><PT-PT>Sem sa\xC3\xAD"
                            "da</PT-PT></TRANS></ENTRY>";
  const struct {
    const char* name;
    std::string bytes;
    const char* why;
  } cases[] = {
      {"declared latin-1",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<DICTIONARY><ENTRY><NATIVE>No</NATIVE><TRANS><PT-PT>N\xE3o"
       "</PT-PT></TRANS></ENTRY>" +
           entry + "</DICTIONARY>",
       "declares the encoding \"ISO-8859-1\""},
      {"declared, ASCII only", "<?xml version='1.0' encoding='windows-1252'?><DICTIONARY>" + entry + "</DICTIONARY>",
       "declares the encoding \"windows-1252\""},
      {"undeclared latin-1",
       "<DICTIONARY><ENTRY><NATIVE>No</NATIVE><TRANS><PT-PT>N\xE3o</PT-PT></TRANS></ENTRY>" + entry + "</DICTIONARY>",
       "not valid UTF-8 (byte 53)"},
      {"overlong form", "<DICTIONARY><ENTRY><NATIVE>\xC0\xAF</NATIVE></ENTRY>" + entry + "</DICTIONARY>",
       "not valid UTF-8 (byte 27)"},
      {"surrogate", "<DICTIONARY><ENTRY><NATIVE>\xED\xA0\x80</NATIVE></ENTRY>" + entry + "</DICTIONARY>",
       "not valid UTF-8 (byte 27)"},
  };
  folder_.Write("in.po", "msgid \"No exit\"\nmsgstr \"Sem porta\"\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    folder_.Write("d.dic", c.bytes);
    EXPECT_EQ(Tool({"import", Path("d.dic"), "pt-PT", Path("in.po")}), 1);
    EXPECT_NE(gErr.find(c.why), std::string::npos) << gErr;
    EXPECT_NE(gErr.find("nothing written"), std::string::npos) << gErr;
    EXPECT_EQ(gOut.find("changed"), std::string::npos) << gOut;
    EXPECT_EQ(Read("d.dic"), c.bytes);
    // Reading it is still allowed.
    EXPECT_EQ(Tool({"export", Path("d.dic"), "pt-PT", Path("l.po")}), 0) << gErr;
  }
  // UTF-8 with a byte-order mark and a declaration that says so is fine.
  folder_.Write("d.dic",
                "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?><DICTIONARY>" + entry + "</DICTIONARY>");
  EXPECT_EQ(Tool({"import", Path("d.dic"), "pt-PT", Path("in.po")}), 0) << gErr;
  EXPECT_EQ(Load("d.dic").entries[0].translations[0], u"Sem porta");
}

// A .po with the given Language header and one translation of "&Open %s" (menu).
std::string PoFor(const std::string& language, const std::string& translation = "&Ouvrir %s") {
  return "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\"Language: " + language +
         "\\n\"\n\nmsgctxt \"menu\"\nmsgid \"&Open %s\"\nmsgstr \"" + translation + "\"\n";
}

TEST_F(ToolTest, LanguageNamesAreElementNamesAndGettextSpellingsTheSame) {
  const struct {
    const char* given;
    const char* column; // written as, or null: refused
  } cases[] = {
      {"fr-FR", "FR-FR"},  {"fr_FR", "FR-FR"},  {"fr", "FR"},          {"sr-Latn-RS", "SR-LATN-RS"},
      {"fr FR", nullptr},  {"fr<", nullptr},    {"1fr", nullptr},      {"-fr", nullptr},
      {"fr-", nullptr},    {"fr--FR", nullptr}, {"sr@latin", nullptr}, {"", nullptr},
      {"Native", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    Save("d.dic", Tricky());
    const std::string before = Read("d.dic");
    folder_.Write("in.po", PoFor(c.given));
    const int code = Tool({"import", "--force-language", Path("d.dic"), c.given, Path("in.po")});
    if (!c.column) {
      EXPECT_EQ(code, 2);
      EXPECT_NE(gErr.find(std::string("\"") + c.given + "\" is"), std::string::npos) << gErr;
      EXPECT_EQ(Read("d.dic"), before);
      EXPECT_EQ(Tool({"export", Path("d.dic"), c.given, Path("l.po")}), 2);
      continue;
    }
    ASSERT_EQ(code, 0) << gErr;
    const DictionaryFile after = Load("d.dic");
    EXPECT_EQ(after.languages.back(), FromUtf8(c.column));
    EXPECT_EQ(after.entries[0].translations.back(), u"&Ouvrir %s");
    // The gettext spelling finds the same column again.
    ASSERT_EQ(Tool({"lookup", Path("d.dic"), c.given, "&Open %s", "menu"}), 0) << gErr;
    EXPECT_EQ(gOut, "&Ouvrir %s\n");
  }

  // A column an older dictionary holds under another spelling is still used as written.
  folder_.Write("old.dic", "<DICTIONARY><ENTRY><NATIVE>Exit</NATIVE><TRANS><PT_PT>Sair</PT_PT></TRANS></ENTRY>"
                           "</DICTIONARY>");
  EXPECT_EQ(Tool({"lookup", Path("old.dic"), "PT_PT", "Exit"}), 0) << gErr;
  EXPECT_EQ(gOut, "Sair\n");
  ASSERT_EQ(Tool({"export", Path("old.dic"), "pt_PT", Path("l.po")}), 0) << gErr;
  EXPECT_NE(Read("l.po").find("msgstr \"Sair\""), std::string::npos);
}

TEST_F(ToolTest, APoForAnotherLanguageIsRefusedUnlessForced) {
  const struct {
    const char* header;
    const char* into;
    bool imported;
  } cases[] = {
      {"pt_PT", "pt-PT", true},  {"PT-pt", "pt-PT", true}, {"pt", "pt-PT", true},        {"fr_FR", "pt-PT", false},
      {"pt_BR", "pt-PT", false}, {"fr", "pt-PT", false},   {"sr@latin", "sr-RS", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    Save("d.dic", Tricky());
    const std::string before = Read("d.dic");
    folder_.Write("in.po", PoFor(c.header));
    const int code = Tool({"import", Path("d.dic"), c.into, Path("in.po")});
    if (c.imported) {
      EXPECT_EQ(code, 0) << gErr;
      EXPECT_NE(gOut.find(": 1 changed"), std::string::npos) << gOut;
      continue;
    }
    EXPECT_EQ(code, 1);
    EXPECT_NE(gErr.find(std::string("is for \"") + c.header + "\" (its Language header), not " + c.into +
                        ": nothing imported"),
              std::string::npos)
        << gErr;
    EXPECT_EQ(Read("d.dic"), before);
    // Forced, it goes where it was asked to go, with a word about it.
    ASSERT_EQ(Tool({"import", "--force-language", Path("d.dic"), c.into, Path("in.po")}), 0) << gErr;
    EXPECT_NE(gErr.find("as asked (--force-language)"), std::string::npos) << gErr;
    EXPECT_NE(gOut.find(": 1 changed"), std::string::npos) << gOut;
  }

  // A .po that names no language (an empty template header, or none at all) is
  // taken as the language asked for, with a warning.
  for (const std::string& po :
       {PoFor(""), std::string("msgctxt \"menu\"\nmsgid \"&Open %s\"\nmsgstr \"&Ouvrir %s\"\n")}) {
    Save("d.dic", Tricky());
    folder_.Write("in.po", po);
    ASSERT_EQ(Tool({"import", Path("d.dic"), "pt-PT", Path("in.po")}), 0) << gErr;
    EXPECT_NE(gErr.find("names no language"), std::string::npos) << gErr;
    EXPECT_EQ(Load("d.dic").entries[0].translations[0], u"&Ouvrir %s");
  }
  EXPECT_EQ(Tool({"import", "--force", Path("d.dic"), "pt-PT", Path("in.po")}), 2);
}

TEST_F(ToolTest, TranslationsThatBreakPlaceholdersOrAcceleratorsAreNotImported) {
  const struct {
    const char* translation;
    const char* problem; // or null: imported
  } cases[] = {
      {"&Ouvrir %s", nullptr},
      {"Ou&vrir && fermer %s", nullptr}, // "&&" is a plain ampersand
      {"&Ouvrir %s (100%%)", nullptr},
      {"Ouvrir %s", "accelerator count differs (1 vs 0)"},
      {"&Ouvrir &%s", "accelerator count differs (1 vs 2)"},
      {"&Ouvrir", "placeholders differ (%s vs none)"},
      {"&Ouvrir %d", "placeholders differ (%s vs %d)"},
      {"&Ouvrir %s %s", "placeholders differ (%s vs %s %s)"},
      {"&Ouvrir %0:s", "placeholders differ (%s vs %0:s)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.translation);
    Save("d.dic", Tricky());
    const std::string before = Read("d.dic");
    // A good translation beside it is not taken either: the .po is fixed and imported whole.
    folder_.Write("in.po", PoFor("pt_PT", c.translation) + "\nmsgid \"Two\\nlines\"\nmsgstr \"Duas\\nlinhas!\"\n");
    const int code = Tool({"import", Path("d.dic"), "pt-PT", Path("in.po")});
    if (!c.problem) {
      EXPECT_EQ(code, 0) << gErr;
      EXPECT_EQ(Load("d.dic").entries[0].translations[0], FromUtf8(c.translation));
      continue;
    }
    EXPECT_EQ(code, 1);
    EXPECT_NE(gErr.find("in.po:6: \"&Open %s\" -> \"" + std::string(c.translation) + "\": " + c.problem),
              std::string::npos)
        << gErr;
    EXPECT_NE(gErr.find("nothing imported"), std::string::npos) << gErr;
    EXPECT_EQ(gOut, "");
    EXPECT_EQ(Read("d.dic"), before);
  }
  // A fuzzy one is not imported anyway, so it stops nothing.
  std::string fuzzy = PoFor("pt_PT", "Ouvrir");
  fuzzy.insert(fuzzy.find("msgctxt"), "#, fuzzy\n");
  folder_.Write("in.po", fuzzy);
  EXPECT_EQ(Tool({"import", Path("d.dic"), "pt-PT", Path("in.po")}), 0) << gErr;
}

TEST_F(ToolTest, CheckStrictFailsOnAMismatchOnly) {
  DictionaryFile d = Tricky();
  ASSERT_EQ(Tool({"check", "--strict", (Save("d.dic", d), Path("d.dic"))}), 0) << gErr;
  d.entries.push_back({u"Exit", u"", {u"Sair", u"Exit"}}); // duplicates warn, but pass
  d.entries.push_back({u"Exit", u"", {u"Sair", u"Exit"}});
  Save("d.dic", d);
  EXPECT_EQ(Tool({"check", "--strict", Path("d.dic")}), 0) << gErr;
  EXPECT_NE(gErr.find("duplicate entry"), std::string::npos) << gErr;
  d.entries[0].translations[1] = u"Open %s";
  d.entries[2].translations[0] = u"Duas linhas %d";
  Save("d.dic", d);
  EXPECT_EQ(Tool({"check", Path("d.dic")}), 0) << gErr;
  EXPECT_EQ(Tool({"check", "--strict", Path("d.dic")}), 1);
  EXPECT_NE(gErr.find("EN-GB: \"&Open %s\" -> \"Open %s\": accelerator count differs (1 vs 0)"), std::string::npos)
      << gErr;
  EXPECT_NE(gErr.find("2 translation(s) differ from their native text"), std::string::npos) << gErr;
  EXPECT_EQ(Tool({"check", "--strict", "--check", Path("d.dic")}), 2);
}

TEST_F(ToolTest, ExportTellsTranslatorsWhereAndHowEachTextIsUsed) {
  folder_.Write("p.exe", ProgramImage());
  DictionaryFile d;
  d.languages = {u"PT-PT"};
  d.entries = {{u"A\u00e7\u00e3o %s", u"", {u""}},
               {u"&Guardar", u"", {u""}},
               {u"start", u"", {u"arranque"}},
               {u"Not in the program", u"", {u""}}};
  Save("d.dic", d);
  for (const char* language : {"pt-PT", "fr-FR"}) {
    SCOPED_TRACE(language);
    ASSERT_EQ(Tool({"export", Path("d.dic"), language, Path("l.po"), Path("p.exe")}), 0) << gErr;
    const bool shown = std::string(language) == "pt-PT";
    EXPECT_EQ(gErr.find("never shown") == std::string::npos, shown) << gErr;
    const std::string po = Read("l.po");
    EXPECT_NE(po.find("#: string:1008\n#, object-pascal-format\nmsgid \"A\xC3\xA7\xC3\xA3o %s\""), std::string::npos)
        << po;
    EXPECT_NE(po.find("\n\n#: form:TestForm.Button1.Caption\nmsgid \"&Guardar\""), std::string::npos) << po;
    EXPECT_NE(po.find("\n\n#. The name of a service operation: the program puts it into \"Service failed on %s: "
                      "%s\" (the first %s).\nmsgid \"start\""),
              std::string::npos)
        << po;
    EXPECT_NE(po.find("\n\nmsgid \"Not in the program\""), std::string::npos) << po;
  }
  // Without the program: no references, the rest the same.
  ASSERT_EQ(Tool({"export", Path("d.dic"), "pt-PT", Path("l.po")}), 0) << gErr;
  EXPECT_EQ(Read("l.po").find("#:"), std::string::npos);
  EXPECT_NE(Read("l.po").find("#, object-pascal-format\nmsgid \"A\xC3\xA7\xC3\xA3o %s\""), std::string::npos);
  // The template carries the same.
  ASSERT_EQ(Tool({"extract", Path("p.exe"), Path("p.pot")}), 0) << gErr;
  EXPECT_NE(Read("p.pot").find("#: string:1008\n#, object-pascal-format\nmsgid \"A\xC3\xA7\xC3\xA3o %s\""),
            std::string::npos)
      << Read("p.pot");
}

#ifndef _WIN32
TEST_F(ToolTest, ARewriteThatCannotBeWrittenLeavesTheDictionaryAsItWas) {
  DictionaryFile d = Tricky();
  for (int i = 0; i < 200; ++i) d.entries.push_back({u"Text " + IntToStr(i), u"", {u"Texto", u""}});
  Save("d.dic", d);
  const std::string before = Read("d.dic");
  ASSERT_GT(before.size(), 8192u);
  folder_.Write("in.po", "msgctxt \"menu\"\nmsgid \"&Open %s\"\nmsgstr \"&Abrir j\xC3\xA1 %s\"\n");

  // The write stops half-way, as on a full disk or a quota.
  EXPECT_EQ(quillon::testing::UnderFileSizeLimit(
                4096,
                [&] {
                  const int code = Tool({"import", Path("d.dic"), "pt-PT", Path("in.po")});
                  const bool reported = gErr.find("cannot write") != std::string::npos &&
                                        gErr.find("the file is unchanged") != std::string::npos &&
                                        gOut.find("changed") == std::string::npos;
                  return code == 1 && reported ? 0 : 1;
                }),
            0);
  EXPECT_EQ(Read("d.dic"), before);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(folder_.Path("d.dic")).parent_path()))
    names.push_back(e.path().filename().u8string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"d.dic", "in.po"}));

  // Without the limit the same import goes through.
  ASSERT_EQ(Tool({"import", Path("d.dic"), "pt-PT", Path("in.po")}), 0) << gErr;
  EXPECT_NE(gOut.find("PT-PT: 1 changed"), std::string::npos) << gOut;
}
#endif

} // namespace
} // namespace quillon::dict
