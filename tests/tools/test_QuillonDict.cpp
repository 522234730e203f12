// The dictionary tool's commands, run as a user runs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "Console.h"
#include "DictionaryFile.h"
#include "PoFile.h"
#include "ProgramTexts.h"
#include "core/Exceptions.h"
#include "core/file_size_limit.h"
#include "tools/tool_test_support.h"
#include "translate/translate_test_support.h"

namespace quillon::dict {

namespace {
std::string gOut, gErr;
}
void WriteOut(std::string_view utf8) { gOut += utf8; }
void WriteErr(std::string_view utf8) { gErr += utf8; }

namespace {

using testing::ScratchFolder;
using namespace test_support;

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
  EXPECT_NE(gErr.find("a fr-FR translation is kept in the dictionary but never shown"), std::string::npos) << gErr;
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
    // Reading it is still allowed, with a word on how the program reads it.
    for (const char* command : {"export", "check"}) {
      SCOPED_TRACE(command);
      EXPECT_EQ(Tool(command == std::string("export")
                         ? std::vector<std::string>{"export", Path("d.dic"), "pt-PT", Path("l.po")}
                         : std::vector<std::string>{"check", Path("d.dic")}),
                0)
          << gErr;
      EXPECT_NE(gErr.find(c.why), std::string::npos) << gErr;
      EXPECT_NE(gErr.find("the program reads every dictionary as UTF-8"), std::string::npos) << gErr;
    }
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
      {"pt_PT", "pt-PT", true},
      {"PT-pt", "pt-PT", true},
      {"pt", "pt-PT", true},
      {"fr_FR", "pt-PT", false},
      {"pt_BR", "pt-PT", false},
      {"fr", "pt-PT", false},
      {"sr@latin", "sr-RS", false},
      // The code set and a modifier other than a script say nothing of the language.
      {"pt_PT.UTF-8", "pt-PT", true},
      {"pt_PT@euro", "pt-PT", true},
      {"pt_PT.ISO-8859-15@euro", "pt-PT", true},
      {"sr_RS@latin", "sr-Latn-RS", true},
      {"fr_FR.UTF-8", "pt-PT", false},
      {"sr_RS@cyrillic", "sr-Latn-RS", false},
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
      EXPECT_EQ(gErr.find("never shown") != std::string::npos, std::string(c.into) != "pt-PT") << gErr;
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
      // Format stops at a '%' that starts no placeholder.
      {"&Ouvrir 100% de %s", "a '%' that is not a placeholder (write %% for a percent sign"},
      {"&Ouvrir %s%", "a '%' that is not a placeholder"},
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
  d.entries[0].translations[0] = u"&Abrir 100% de %s";
  Save("d.dic", d);
  EXPECT_EQ(Tool({"check", Path("d.dic")}), 0) << gErr;
  EXPECT_EQ(Tool({"check", "--strict", Path("d.dic")}), 1);
  EXPECT_NE(gErr.find("EN-GB: \"&Open %s\" -> \"Open %s\": accelerator count differs (1 vs 0)"), std::string::npos)
      << gErr;
  EXPECT_NE(gErr.find("PT-PT: \"&Open %s\" -> \"&Abrir 100% de %s\": a '%' that is not a placeholder"),
            std::string::npos)
      << gErr;
  EXPECT_NE(gErr.find("3 translation(s) differ from their native text"), std::string::npos) << gErr;
  EXPECT_EQ(Tool({"check", "--strict", "--check", Path("d.dic")}), 2);
}

TEST_F(ToolTest, ARepeatedLanguageElementStopsARewriteAndCheckNamesIt) {
  const std::string dic =
      "<DICTIONARY>"
      "<ENTRY><NATIVE>&amp;Exit</NATIVE><TRANS><PT-PT></PT-PT><PT-PT>&amp;Sair</PT-PT></TRANS></ENTRY>"
      "<ENTRY><NATIVE>Restore</NATIVE><TRANS><PT-PT>Restaurar</PT-PT><pt-pt>Repor</pt-pt>"
      "</TRANS></ENTRY>"
      "<ENTRY><NATIVE>&amp;Apply</NATIVE><TRANS><PT-PT></PT-PT></TRANS></ENTRY>"
      "</DICTIONARY>";
  folder_.Write("d.dic", dic);
  folder_.Write("in.po", "msgid \"&Apply\"\nmsgstr \"&Aplicar\"\n");
  EXPECT_EQ(Tool({"import", Path("d.dic"), "pt-PT", Path("in.po")}), 1);
  EXPECT_NE(gErr.find("entry 1: a repeated language element <PT-PT>"), std::string::npos) << gErr;
  EXPECT_NE(gErr.find("nothing written"), std::string::npos) << gErr;
  EXPECT_EQ(Read("d.dic"), dic);

  ASSERT_EQ(Tool({"check", "--strict", Path("d.dic")}), 0) << gErr;
  EXPECT_EQ(gOut, "PT-PT: 3 entries, 1 translated, 2 untranslated\n");
  EXPECT_NE(gErr.find("entry 1 (\"&Exit\"): the language element PT-PT is repeated; the program shows no "
                      "translation"),
            std::string::npos)
      << gErr;
  EXPECT_NE(gErr.find("entry 2 (\"Restore\"): the language element PT-PT is repeated; the program shows \"Repor\""),
            std::string::npos)
      << gErr;
}

TEST_F(ToolTest, CheckSeesEveryLanguageOfTheFile) {
  // The first entry holds PT-PT only; the program still loads EN-GB from the second.
  folder_.Write("d.dic", "<DICTIONARY>"
                         "<ENTRY><NATIVE>Exit</NATIVE><TRANS><PT-PT>Sair</PT-PT></TRANS></ENTRY>"
                         "<ENTRY><NATIVE>Service failed on %s: %s</NATIVE><TRANS>"
                         "<EN-GB>Service failed: %d</EN-GB></TRANS></ENTRY>"
                         "</DICTIONARY>");
  EXPECT_EQ(Tool({"check", "--strict", Path("d.dic")}), 1);
  EXPECT_EQ(gOut, "PT-PT: 2 entries, 1 translated, 1 untranslated\nEN-GB: 2 entries, 1 translated, 1 untranslated\n");
  EXPECT_NE(gErr.find("EN-GB: \"Service failed on %s: %s\" -> \"Service failed: %d\": placeholders differ"),
            std::string::npos)
      << gErr;
}

TEST_F(ToolTest, AMessageWithoutAnAcceleratorMayShowALiteralAmpersand) {
  DictionaryFile d;
  d.languages = {u"PT-PT"};
  d.entries = {{u"Quillon is already running", u"", {u""}}, {u"&Exit", u"", {u"&Sair"}}};
  Save("d.dic", d);
  folder_.Write("in.po", "msgid \"Quillon is already running\"\nmsgstr \"O Quillon & companhia j\xC3\xA1 est\xC3\xA1 a "
                         "correr\"\n\nmsgid \"&Exit\"\nmsgstr \"Sair\"\n");
  // A caption still keeps its accelerator.
  EXPECT_EQ(Tool({"import", Path("d.dic"), "pt-PT", Path("in.po")}), 1);
  EXPECT_NE(gErr.find("\"&Exit\" -> \"Sair\": accelerator count differs (1 vs 0)"), std::string::npos) << gErr;
  EXPECT_EQ(gErr.find("already running"), std::string::npos) << gErr;
  folder_.Write("in.po", "msgid \"Quillon is already running\"\nmsgstr \"O Quillon & companhia j\xC3\xA1 est\xC3\xA1 a "
                         "correr\"\n");
  ASSERT_EQ(Tool({"import", Path("d.dic"), "pt-PT", Path("in.po")}), 0) << gErr;
  EXPECT_NE(gOut.find("PT-PT: 1 changed"), std::string::npos) << gOut;
  EXPECT_EQ(Tool({"check", "--strict", Path("d.dic")}), 0) << gErr;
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

TEST_F(ToolTest, ARewriteThroughALinkChangesTheFileItLeadsTo) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(folder_.Path("d.dic")).parent_path();
  fs::create_directory(folder / "real");
  Save("real/q.dic", Tricky());
  folder_.Write("in.po", PoFor("pt_PT", "&Abrir j\xC3\xA1 %s"));
  std::error_code linked;
  fs::create_symlink("real/q.dic", folder / "link.dic", linked);
  if (!linked && fs::is_symlink(folder / "link.dic")) { // wine makes none
    ASSERT_EQ(Tool({"import", Path("link.dic"), "pt-PT", Path("in.po")}), 0) << gErr;
    EXPECT_NE(gOut.find("PT-PT: 1 changed"), std::string::npos) << gOut;
    EXPECT_TRUE(fs::is_symlink(folder / "link.dic"));
    EXPECT_EQ(Load("real/q.dic").entries[0].translations[0], u"&Abrir j\u00e1 %s");
  }

  // A second name for the same file would be parted from it: refused.
  fs::create_hard_link(folder / "real" / "q.dic", folder / "hard.dic");
  const std::string before = Read("hard.dic");
  folder_.Write("in.po", PoFor("pt_PT", "&Abrir agora %s"));
  EXPECT_EQ(Tool({"import", Path("hard.dic"), "pt-PT", Path("in.po")}), 1);
  EXPECT_NE(gErr.find("hard links"), std::string::npos) << gErr;
  EXPECT_NE(gErr.find("the file is unchanged"), std::string::npos) << gErr;
  EXPECT_EQ(Read("hard.dic"), before);
  EXPECT_EQ(Read("real/q.dic"), before);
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
