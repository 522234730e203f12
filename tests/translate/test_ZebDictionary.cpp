#include "translate/ZebDictionary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <utility>
#include <vector>

#include "core/Exceptions.h"
#include "core/Platform.h"
#include "dictionary_oracle.h"
#include "translate/DictionaryReader.h"
#include "translate/ZebTransXML.h"
#include "translate_test_support.h"

#ifdef _WIN32
#include "core/WinHandles.h"
#include "core/WindowsInclude.h"
#endif

namespace quillon {
namespace {

using testing::kExampleDictionary;

class DictionaryTest : public testing::TranslateTest {
protected:
  // A dictionary on `file` in `language`, activated.
  std::unique_ptr<TZebDictionary> Open(const String& file, const String& language) {
    auto d = std::make_unique<TZebDictionary>(nullptr);
    d->SetFileName(file);
    d->SetLanguage(language);
    d->SetActive(true);
    return d;
  }
  // A file of one DICTIONARY holding `entries` (raw XML).
  String WriteEntries(const std::string& entries) {
    return folder_.Write("d.dic", "<DICTIONARY>" + entries + "</DICTIONARY>");
  }
};

TEST_F(DictionaryTest, ExampleInPortuguese) {
  auto d = Open(folder_.Write("example.dic", kExampleDictionary), u"pt-PT");
  EXPECT_TRUE(d->Active());
  ASSERT_EQ(d->EntryCount(), 2);
  EXPECT_EQ(d->Entry(0).NativeLanguage(), u"&Exit"); // '&' sorts before 'R'
  EXPECT_EQ(d->Entry(0).ContextTranslation(), u"");
  EXPECT_EQ(d->Entry(1).TranslatedLanguage(), u"Restaurar");
  EXPECT_EQ(d->Translate(u"&Exit", u""), u"&Sair");
  EXPECT_EQ(d->Translate(u"Restore", u""), u"Restaurar");

  EXPECT_EQ(d->GetLanguagesByIndex(0), u"Native");
  EXPECT_EQ(d->GetLanguagesByIndex(1), u"PT-PT");
  EXPECT_EQ(d->GetLanguagesByIndex(2), u"EN-GB");
  EXPECT_EQ(d->GetLanguagesByIndex(3), u"");
  EXPECT_EQ(d->GetLanguagesByIndex(-1), u"");
  TStringList langs;
  langs.Add(u"stale");
  d->GetLanguages(langs);
  EXPECT_EQ(langs.CommaText(), u"PT-PT,EN-GB");
}

TEST_F(DictionaryTest, LookupsAreExact) {
  auto d = Open(folder_.Write("example.dic", kExampleDictionary), u"en-GB");
  const struct {
    const char16_t* text;
    const char16_t* result;
    bool found;
  } cases[] = {
      {u"&Exit", u"&Exit", true},        // translated into the same text
      {u"Restore", u"Restore", false},   // an empty translation is never the result
      {u"&exit", u"&exit", false},       // case-sensitive
      {u" Restore", u" Restore", false}, // spaces must match
      {u"", u"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    String text = c.text;
    EXPECT_EQ(d->GetTranslated(text, u""), c.found);
    EXPECT_EQ(text, c.result);
    EXPECT_EQ(d->Translate(c.text, u""), c.result);
  }
}

// A character that the code page cannot hold is never taken for its look-alike.
TEST_F(DictionaryTest, LookAlikesAreNotFound) {
  auto d = Open(WriteEntries("<E><NATIVE>&amp;Exit</NATIVE><TRANS><PT-PT>&amp;Sair</PT-PT></TRANS></E>"
                             "<E><NATIVE>Apply</NATIVE><TRANS><PT-PT>Aplicar</PT-PT></TRANS></E>"),
                u"pt-PT");
  ASSERT_EQ(d->Translate(u"Apply", u""), u"Aplicar");
  for (const char16_t* text : {u"\u0100pply", u"\uFF21pply", u"\uFF06Exit"}) {
    SCOPED_TRACE(ToUtf8(text));
    String lookedUp = text;
    EXPECT_FALSE(d->GetTranslated(lookedUp, u""));
    EXPECT_EQ(lookedUp, text);
  }
}

// Nor for the code page's default character: texts that hold "?" answer only
// for a "?" itself.
TEST_F(DictionaryTest, TheDefaultCharacterFindsNothing) {
  auto d = Open(WriteEntries("<E><NATIVE>?</NATIVE><TRANS><PT-PT>Ajuda</PT-PT></TRANS></E>"
                             "<E><NATIVE>?\?</NATIVE><TRANS><PT-PT>Duas</PT-PT></TRANS></E>"
                             "<E><NATIVE>Save ?</NATIVE><TRANS><PT-PT>Guardar ?</PT-PT></TRANS></E>"
                             "<E><NATIVE>\xE2\x82\xAC ?</NATIVE><TRANS><PT-PT>Euro</PT-PT></TRANS></E>"
                             "<E><NATIVE>a?b</NATIVE><TRANS><PT-PT>AB</PT-PT></TRANS></E>"),
                u"pt-PT");
  const struct {
    const char16_t* text;
    const char16_t* result; // null: not found
  } cases[] = {
      {u"?", u"Ajuda"},
      {u"??", u"Duas"},
      {u"Save ?", u"Guardar ?"},
      {u"\u20AC ?", u"Euro"},      // the euro sign is in the code page
      {u"\u2713", nullptr},        // check mark
      {u"\u0100", nullptr},        // A with macron, no look-alike either
      {u"Save \u2192", nullptr},   // arrow
      {u"\u20AC \u2192", nullptr}, // one character held, one not
      {u"a\u0416b", nullptr},      // Cyrillic
      {u"\U0001F600", nullptr},    // a surrogate pair
      {u"a\xD800"
       u"b",
       nullptr}, // a lone surrogate
      {u"\u2713\u2713", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    String text = c.text;
    EXPECT_EQ(d->GetTranslated(text, u""), c.result != nullptr);
    EXPECT_EQ(text, c.result ? c.result : c.text);
    EXPECT_EQ(d->Translate(c.text, u""), c.result ? c.result : c.text);
  }
}

TEST_F(DictionaryTest, NativeOrUnknownLanguageTranslatesNothing) {
  const String file = folder_.Write("example.dic", kExampleDictionary);
  for (const char16_t* language : {u"Native", u"native", u"NATIVE", u"fr-FR"}) {
    SCOPED_TRACE(ToUtf8(language));
    auto d = Open(file, language);
    EXPECT_TRUE(d->Active());
    EXPECT_EQ(d->GetLanguagesByIndex(2), u"EN-GB"); // the file was read
    EXPECT_EQ(d->EntryCount(), SameTextAscii(language, u"Native") ? 0 : 2);
    EXPECT_EQ(d->Translate(u"&Exit", u""), u"&Exit");
    EXPECT_EQ(d->Translate(u"Restore", u""), u"Restore");
  }
}

TEST_F(DictionaryTest, EntryTexts) {
  const String file = WriteEntries(
      // accented capitals, in any element order, names in any case
      "<e><trans><pt-pt>\xC3\x89 \xC3\x87 \xC3\x93</pt-pt></trans><native>A\xC3\xA7\xC3\xA3o</native></e>"
      // a four-byte sequence decodes to one space
      "<e><NATIVE>a\xF0\x9F\x98\x80"
      "b</NATIVE><TRANS><PT-PT>emoji</PT-PT></TRANS></e>"
      // a character Windows-1252 cannot hold is never found; one it holds is
      "<e><NATIVE>\xCE\xA9mega</NATIVE><TRANS><PT-PT>omega</PT-PT></TRANS></e>"
      "<e><NATIVE>5 \xE2\x82\xAC</NATIVE><TRANS><PT-PT>cinco euros</PT-PT></TRANS></e>"
      // line breaks arrive as CR LF
      "<e><NATIVE>one\ntwo</NATIVE><TRANS><PT-PT>um\ndois</PT-PT></TRANS></e>"
      // a context must be passed to find the entry
      "<e><NATIVE>Open</NATIVE><CONTEXT>menu</CONTEXT><TRANS><PT-PT>Abrir</PT-PT></TRANS></e>"
      // entities are decoded before UTF-8
      "<e><NATIVE>&lt;b&gt; &amp; \xC3\xA9</NATIVE><TRANS><PT-PT>ok</PT-PT></TRANS></e>"
      // text straight inside DICTIONARY is an empty entry
      "stray");
  auto d = Open(file, u"pt-PT");
  EXPECT_EQ(d->EntryCount(), 8);
  const struct {
    const char16_t* native;
    const char16_t* context;
    const char16_t* result;
  } cases[] = {
      {u"A\u00e7\u00e3o", u"", u"\u00c9 \u00c7 \u00d3"},
      {u"a b", u"", u"emoji"},
      {u"\u03a9mega", u"", u"\u03a9mega"},
      {u"5 \u20ac", u"", u"cinco euros"},
      {u"one\r\ntwo", u"", u"um\r\ndois"},
      {u"one\ntwo", u"", u"one\ntwo"},
      {u"Open", u"", u"Open"},
      {u"Open", u"menu", u"Abrir"},
      {u"<b> & \u00e9", u"", u"ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.native));
    EXPECT_EQ(d->Translate(c.native, c.context), c.result);
  }
}

TEST_F(DictionaryTest, EveryEntryIsFoundAmongNearTexts) {
  // Texts alike in their first code units, prefixes of each other, with a NUL
  // inside, and contexts alike in their start: each finds its own entry.
  const std::vector<std::pair<std::string, std::string>> keys = {
      {"", "Open"},          {"", "Open file"},     {"", "Open file now"},
      {"", "Open file nov"}, {"", "Open files"},    {"", "Ope"},
      {"", "Open\x01"},      {"", "\xC3\x89tat"},   {"menu", "Open"},
      {"menu1", "Open"},     {"menu12", "Open"},    {"menu12", "Open file now"},
      {"men", "Zero"},       {"menu", "Open file"}, {"m", "A"},
      {"menu\x01", "Open"},
  };
  std::string xml;
  for (size_t i = 0; i < keys.size(); ++i)
    xml += "<E><NATIVE>" + keys[i].second + "</NATIVE><CONTEXT>" + keys[i].first + "</CONTEXT><TRANS><PT-PT>t" +
           std::to_string(i) + "</PT-PT></TRANS></E>";
  auto d = Open(WriteEntries(xml), u"PT-PT");
  for (size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(keys[i].first + "|" + keys[i].second);
    EXPECT_EQ(d->Translate(FromUtf8(keys[i].second), FromUtf8(keys[i].first)), FromUtf8("t" + std::to_string(i)));
  }
  EXPECT_EQ(d->Translate(u"Open fil", u""), u"Open fil");
  EXPECT_EQ(d->Translate(u"Open", u"menu123"), u"Open");
  String withNul(u"Open\0", 5);
  EXPECT_EQ(d->Translate(withNul, u""), withNul);
}

TEST_F(DictionaryTest, TheSortedListOfALargeDictionaryIsTheOrdinalOrder) {
  // Thousands of texts made of a few words, so that most share their first
  // code units (and many all of the packed ones), with contexts alike in their
  // start, characters past ASCII and keys held several times: the list is the
  // ordinal order of context then native text, equal keys in file order.
  const char* const words[] = {"open",   "opening", "file", "files", "\xC3\x89tat", "\xD0\x96",
                               "opened", "a",       "ab",   "Open",  "_",           "server"};
  const char* const contexts[] = {"", "", "", "menu", "menu1", "menus", "m\xC3\xA9"};
  std::mt19937 rng(7);
  struct Key {
    String context, native, translated;
  };
  std::vector<Key> expected;
  std::string xml;
  for (int i = 0; i < 3000; ++i) {
    std::string native;
    for (int w = 0, n = 1 + int(rng() % 5); w < n; ++w) native += (w ? " " : "") + std::string(words[rng() % 12]);
    const std::string context = contexts[rng() % 7];
    const std::string translated = "t" + std::to_string(i);
    xml += "<E><NATIVE>" + native + "</NATIVE><CONTEXT>" + context + "</CONTEXT><TRANS><PT-PT>" + translated +
           "</PT-PT></TRANS></E>";
    expected.push_back({FromUtf8(context), FromUtf8(native), FromUtf8(translated)});
  }
  std::stable_sort(expected.begin(), expected.end(), [](const Key& a, const Key& b) {
    return a.context != b.context ? a.context < b.context : a.native < b.native;
  });
  auto d = Open(WriteEntries(xml), u"PT-PT");
  ASSERT_EQ(d->EntryCount(), int(expected.size()));
  for (int i = 0; i < d->EntryCount(); ++i) {
    const TMemDictionary e = d->Entry(i);
    const Key& x = expected[size_t(i)];
    ASSERT_EQ(e.ContextTranslation(), x.context) << "entry " << i;
    ASSERT_EQ(e.NativeLanguage(), x.native) << "entry " << i;
    ASSERT_EQ(e.TranslatedLanguage(), x.translated) << "entry " << i;
  }
}

TEST_F(DictionaryTest, RepeatedLanguageElements) {
  // The first element of the language decides whether there is a text; the
  // last one gives it.
  const struct {
    const char* trans;
    const char16_t* result;
  } cases[] = {
      {"<PT-PT>a</PT-PT><PT-PT>b</PT-PT>", u"b"},
      {"<PT-PT>a</PT-PT><pt-pt></pt-pt>", u"x"},
      {"<PT-PT></PT-PT><PT-PT>b</PT-PT>", u"x"},
      {"<EN-GB>e</EN-GB><PT-PT>a</PT-PT>", u"a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trans);
    auto d = Open(WriteEntries(std::string("<E><NATIVE>x</NATIVE><TRANS>") + c.trans + "</TRANS></E>"), u"PT-PT");
    EXPECT_EQ(d->Translate(u"x", u""), c.result);
  }
}

TEST_F(DictionaryTest, LanguagesComeFromTheFirstFilledTrans) {
  auto d = Open(WriteEntries("<E><NATIVE>a</NATIVE></E><E><TRANS></TRANS></E>"
                             "<E><TRANS><de-de>x</de-de><Fr-fr></Fr-fr></TRANS></E>"
                             "<E><TRANS><IT-IT>y</IT-IT></TRANS></E>"),
                u"Native");
  TStringList langs;
  d->GetLanguages(langs);
  EXPECT_EQ(langs.CommaText(), u"DE-DE,FR-FR");
}

TEST_F(DictionaryTest, LanguageIndex) {
  const String file = folder_.Write("example.dic", kExampleDictionary);
  auto d = std::make_unique<TZebDictionary>(nullptr);
  d->SetFileName(file);
  d->SetLanguageIndex(1);
  d->SetActive(true);
  EXPECT_EQ(d->Language(), u"PT-PT");
  EXPECT_EQ(d->Translate(u"Restore", u""), u"Restaurar");

  d->SetActive(false);
  d->SetLanguageIndex(3);
  EXPECT_THROW(d->SetActive(true), EListError);
  EXPECT_TRUE(d->Active());
  EXPECT_EQ(d->EntryCount(), 0);
}

TEST_F(DictionaryTest, LoadFailures) {
  const struct {
    const char* name;
    std::string bytes;
    const char16_t* message;
  } cases[] = {
      {"empty", "", u"Invalid dictionary file!"},
      {"blanks", " \r\n ", u"Invalid dictionary file!"},
      {"no DICTIONARY", "<other><e></e></other>", u"Invalid dictionary file!"},
      {"lower-case name is found", "<dictionary><e><native>a", u"Invalid dictionary!"},
      {"bad XML", "<DICTIONARY><E></DICTIONARY>", u"Invalid dictionary!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = std::make_unique<TZebDictionary>(nullptr);
    d->SetFileName(folder_.Write("bad.dic", c.bytes));
    d->SetLanguage(u"PT-PT");
    try {
      d->SetActive(true);
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    EXPECT_TRUE(d->Active());
    EXPECT_EQ(d->EntryCount(), 0);
  }
}

TEST_F(DictionaryTest, AFileThatCannotBeReadRaisesTheFileError) {
#ifdef _WIN32
  // Held open without sharing: nobody else can open it meanwhile.
  const String file = WriteEntries("<E><NATIVE>Apply</NATIVE><TRANS><PT-PT>Aplicar</PT-PT></TRANS></E>");
  win::unique_hfile held(
      ::CreateFileW(W(file), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(held);
#else
  // Exists as a file, and every read of it fails.
  const String file = u"/proc/self/mem";
#endif
  auto d = std::make_unique<TZebDictionary>(nullptr);
  d->SetFileName(file);
  d->SetLanguage(u"pt-PT");
  try {
    d->SetActive(true);
    ADD_FAILURE() << "no error";
  } catch (const EFileError& e) {
    EXPECT_NE(e.Message().find(file), String::npos) << ToUtf8(e.Message());
  }
  EXPECT_TRUE(d->Active());
  EXPECT_EQ(d->EntryCount(), 0);
}

TEST_F(DictionaryTest, ActivationLoadsOnceAndMissingFileDeactivates) {
  auto d = std::make_unique<TZebDictionary>(nullptr);
  d->SetFileName(folder_.Path("missing.dic"));
  d->SetLanguage(u"PT-PT");
  EXPECT_NO_THROW(d->SetActive(true));
  EXPECT_FALSE(d->Active());

  const String file = WriteEntries("<E><NATIVE>x</NATIVE><TRANS><PT-PT>one</PT-PT></TRANS></E>");
  d->SetFileName(file);
  d->SetActive(true);
  EXPECT_EQ(d->Translate(u"x", u""), u"one");
  WriteEntries("<E><NATIVE>x</NATIVE><TRANS><PT-PT>two</PT-PT></TRANS></E>");
  d->SetActive(true); // already active: no reload
  EXPECT_EQ(d->Translate(u"x", u""), u"one");
  d->SetActive(false);
  EXPECT_EQ(d->EntryCount(), 0);
  EXPECT_EQ(d->Translate(u"x", u""), u"x");
  d->SetActive(true);
  EXPECT_EQ(d->Translate(u"x", u""), u"two");
}

TEST_F(DictionaryTest, StoredSettingsAndFormHook) {
  const String file = folder_.Write("example.dic", kExampleDictionary);
  struct Handler {
    int calls = 0;
    TObject* sender = nullptr;
    void FormCreate(TObject* s) {
      ++calls;
      sender = s;
    }
  } handler;
  TCustomForm form(nullptr);
  form.OnCreate = TNotifyEvent::Bind<&Handler::FormCreate>(&handler);
  auto* d = new TZebDictionary(&form);
  LoadStoredSettings(form, [&] {
    SetPropValue(*d, *FindPropInfo(*d, "Language"), u"pt-PT");
    SetPropValue(*d, *FindPropInfo(*d, "FileName"), file);
    SetPropValue(*d, *FindPropInfo(*d, "Active"), u"True");
  });
  EXPECT_EQ(d->Translate(u"Restore", u""), u"Restaurar");
  EXPECT_EQ(GetPropValue(*d, *FindPropInfo(*d, "Active")), u"True");

  form.OnCreate(&form);
  EXPECT_EQ(handler.calls, 1);
  EXPECT_EQ(handler.sender, d); // the dictionary, not the form

  LoadStoredSettings(form, [] {}); // hooks once only
  form.OnCreate(&form);
  EXPECT_EQ(handler.calls, 2);
}

TEST(ConvertToCodePage, SameAsTheRoundTripForEveryCodeUnit) {
  const unsigned ansi = platform::AnsiCodePage();
  for (unsigned c = 0; c <= 0xFFFF; ++c) {
    const String text{u'a', Char(c), u'b'};
    std::string bytes = platform::WideToCodePageExact(ansi, text);
    if (bytes.size() > text.size()) bytes.resize(text.size());
    const String expected = platform::CodePageToWide(platform::kCpWindows1252, bytes);
    ASSERT_EQ(ConvertToCodePage(text), expected) << "code unit " << c;
    // A key exists exactly for the characters that come back as themselves.
    String key = u"untouched";
    const bool held = TryConvertToCodePage(text, key);
    ASSERT_EQ(held, expected == text) << "code unit " << c;
    ASSERT_EQ(key, held ? text : u"untouched") << "code unit " << c;
  }
  // Where a surrogate pair narrows to one byte, only the bytes there are are read.
  const String pair = u"x\U0001F600";
  const std::string bytes = platform::WideToCodePageExact(ansi, pair);
  EXPECT_EQ(ConvertToCodePage(pair), platform::CodePageToWide(platform::kCpWindows1252, bytes));
}

TEST(DecodeUTF8, Table) {
  const struct {
    std::string bytes;
    String text;
  } cases[] = {
      {"plain", u"plain"},
      {"\xC3\x89\xC3\x87\xC3\x93", u"\u00c9\u00c7\u00d3"},
      {"\xE2\x82\xAC", u"\u20ac"},
      {"a\xF0\x9F\x98\x80"
       "b",
       u"a b"},
      {"\xF8\x01\x02\x03\x04z", u" z"},
      {"\xFC"
       "12345z",
       u" z"},
      {"\x80\xBFx", u" x"}, // a stray run gives one space
      {"\xFE\xFF\xFDz", u" z"},
      {std::string("x\x80", 2), String(u"x\0", 2)}, // a run reaching the end gives U+0000
      {"\xC3", u"\u00c0"},                          // missing bytes count as 0
      {"\xE2\x82", u"\u2080"},
      {"\xC0\x41", u"\u0001"}, // no validation
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(DecodeUTF8(c.bytes), c.text);
  }
  // The same inside longer ASCII texts, at every offset of a block of sixteen
  // bytes from the start and at several from the end: ASCII before and after
  // decodes as it stands. Cases that read past their own bytes only go at the
  // end.
  for (size_t before = 0; before <= 20; ++before)
    for (const size_t after : {0, 1, 7, 8, 15, 16, 19})
      for (const auto& c : cases) {
        const bool last = c.text.find(u'\0') != String::npos || c.bytes == "\xC3" || c.bytes == "\xE2\x82";
        if (last && after) continue;
        const std::string head(before, 'h'), tail(after, 't');
        SCOPED_TRACE(std::to_string(before) + "+" + std::to_string(after) + ": " + c.bytes);
        EXPECT_EQ(DecodeUTF8(head + c.bytes + tail), String(before, u'h') + c.text + String(after, u't'));
      }
}

// ---------------------------------------------------------------- one-pass reader against the tree

// The tree and a plain binary search are the reference: the dictionary loads
// in one pass and answers through an index, and both must give exactly what
// the reference gives, over many generated files full of quirks.
class DictionaryDifferentialTest : public DictionaryTest {
protected:
  // The reader on its own, fast path or not, against the tree: the same
  // error, languages and entries.
  static void ExpectReaderAsTree(const std::string& file, const String& language, const oracle::Reference& expected) {
    for (const bool fastPath : {true, false}) {
      SCOPED_TRACE(fastPath ? "fast path first" : "general reader");
      std::string bytes = file;
      TDictionaryTexts texts;
      String error;
      try {
        if (ReadDictionaryBytes(&bytes[0], bytes.size(), language, !SameTextAscii(language, u"Native"), texts,
                                fastPath) != TDictionaryRead::drLoaded)
          error = u"Invalid dictionary file!";
      } catch (const Exception& e) {
        error = e.Message();
      }
      ASSERT_EQ(error, expected.error);
      if (!error.empty()) continue;
      ASSERT_EQ(texts.languages, expected.languages);
      std::vector<TMemDictionary> entries;
      for (const auto& f : texts.entries)
        entries.emplace_back(String(texts.Text(f.Native)), String(texts.Text(f.Context)),
                             String(texts.Text(f.Translated)));
      std::stable_sort(entries.begin(), entries.end(),
                       [](const TMemDictionary& a, const TMemDictionary& b) { return CompareEntries(a, b) < 0; });
      ASSERT_EQ(entries.size(), expected.entries.size());
      for (size_t i = 0; i < entries.size(); ++i) {
        ASSERT_EQ(entries[i].NativeLanguage(), expected.entries[i].NativeLanguage()) << "entry " << i;
        ASSERT_EQ(entries[i].ContextTranslation(), expected.entries[i].ContextTranslation()) << "entry " << i;
        ASSERT_EQ(entries[i].TranslatedLanguage(), expected.entries[i].TranslatedLanguage()) << "entry " << i;
      }
    }
  }

  // A dictionary file from a few natives, so that keys repeat, with the
  // reader's quirks sprinkled in.
  // With `manyRepeats`, longer and from twelve natives only, so that many keys
  // are held several times.
  static std::string Generate(std::mt19937& rng, bool manyRepeats = false) {
    static const char* const natives[] = {"Exit",
                                          "&amp;Exit",
                                          "exit",
                                          "Exit ",
                                          "a",
                                          "ab",
                                          "abcdefghijklm",
                                          "abcdefghijklmn",
                                          "line\nbreak",
                                          "line\r\nbreak",
                                          "line\rbreak",
                                          "Aç\xC3\xA3o",
                                          "\xC3\x89",
                                          "\xF0\x9F\x98\x80",
                                          "\xD0\x96",
                                          "&lt;b&gt;",
                                          "&amp;lt;",
                                          "&#65;",
                                          "  spaced  ",
                                          "x\xC0\x80y",
                                          "&amp;apos;s",
                                          "&amp;amp;quot;",
                                          "it&amp;quot;s &amp;&amp;apos;",
                                          "well past sixteen bytes &amp;amp; a\r\nbreak, then A\xC3\xA7\xC3\xA3o"};
    static const char* const contexts[] = {"", "", "", "menu", "MENU", "abcdefgh"};
    static const char* const languages[] = {"PT-PT",
                                            "pt-pt",
                                            "EN-GB",
                                            "Pt-Pt",
                                            "XX",
                                            "Language-Past-Sixteen&amp;Bytes",
                                            "\xD0\xA0\xD0\xA3-\xD0\xA0\xD0\xA3"}; // Cyrillic, in UTF-8
    auto pick = [&](const auto& list) { return std::string(list[rng() % (sizeof(list) / sizeof(list[0]))]); };
    auto chance = [&](int percent) { return int(rng() % 100) < percent; };
    auto element = [](const std::string& name, const std::string& content) {
      return "<" + name + ">" + content + "</" + name + ">";
    };
    const std::string nl = chance(50) ? "\n" : chance(50) ? "\r\n" : "\r";

    std::string out;
    if (chance(50)) out += "\xEF\xBB\xBF";
    if (chance(60)) out += "<?xml version=\"1.0\"?>" + nl;
    if (chance(15)) out += element(chance(50) ? "OTHER" : "other-name-past-sixteen&amp;bytes", "x") + nl;
    if (chance(5)) out += "DICTIONARY";
    out += chance(80) ? "<DICTIONARY>" : "<dictionary>";
    const int count = int(rng() % 25) + (manyRepeats ? 40 : 0);
    auto pickNative = [&] { return manyRepeats ? std::string(natives[rng() % 12]) : pick(natives); };
    for (int i = 0; i < count; ++i) {
      if (chance(5)) {
        out += "loose text";
        continue;
      }
      std::vector<std::string> parts;
      if (chance(85)) parts.push_back(element(chance(80) ? "NATIVE" : "native", pickNative()));
      if (chance(10)) parts.push_back(element("NATIVE", pickNative()));
      if (chance(10)) parts.push_back("<NATIVE></NATIVE>");
      if (chance(5)) parts.push_back(element("NATIVE", element("B", "bold")));
      if (chance(40)) parts.push_back(element("CONTEXT", pick(contexts)));
      if (chance(85)) {
        std::string trans;
        const int langs = int(rng() % 4);
        for (int l = 0; l < langs; ++l) {
          const std::string name = pick(languages);
          trans += chance(20) ? element(name, "") : element(name, pick(natives) + " tr" + std::to_string(rng() % 3));
        }
        if (chance(5)) trans += "PT-PT";
        if (chance(5)) trans += element("PT-\nPT", "split name");
        parts.push_back(element("TRANS", trans));
      }
      if (chance(5)) parts.push_back(element("TRANS", element("PT-PT", "second trans")));
      if (chance(5)) parts.push_back("NATIVE");
      std::shuffle(parts.begin(), parts.end(), rng);
      std::string entry;
      for (const auto& p : parts) entry += (chance(50) ? nl + "  " : "") + p;
      out += element(chance(90) ? "ENTRY" : "e&amp;x", entry) + nl;
    }
    if (chance(5)) out += "<ENTRY><NATIVE>unclosed</ENTRY>";
    if (chance(3)) out += "<ENTRY><NATIVE>x</native>";
    out += chance(90) ? "</DICTIONARY>" : "</DICTIONARYX>";
    if (chance(10)) out += nl + element("DICTIONARY", element("E", element("NATIVE", "second")));
    if (chance(10)) out += "tail";
    if (chance(5)) out += "<>" + element("DICTIONARY", ""); // an empty name ends the reading as a closing tag does
    return out + (chance(50) ? nl : "");
  }
};

// Under each ANSI code page this side can stand in for (on Windows, the
// system's own): names are compared widened through it.
TEST_F(DictionaryDifferentialTest, OnePassLoadAndIndexAnswerAsTheTreeAndTheBinarySearch) {
#if defined(_WIN32)
  const unsigned codePages[] = {platform::AnsiCodePage()};
#else
  const unsigned codePages[] = {platform::kCpWindows1252, platform::kCpUtf8, platform::kCpUsAscii};
#endif
  std::mt19937 rng(16);
  const String languages[] = {u"pt-PT", u"PT-PT", u"en-gb", u"Native", u"xx", u"\u0420\u0423-\u0420\u0423"};
  int loaded = 0, failed = 0, lookups = 0, cyrillicTranslated = 0;
  for (int round = 0; round < 450; ++round) {
    const unsigned codePage = codePages[size_t(round) % (sizeof(codePages) / sizeof(codePages[0]))];
    const testing::AnsiCodePageForTest ansi(codePage);
    const std::string bytes = Generate(rng, round >= 330);
    const String language = languages[rng() % 6];
    SCOPED_TRACE("round " + std::to_string(round) + ", code page " + std::to_string(codePage) + ", language " +
                 ToUtf8(language) + ":\n" + bytes);
    const oracle::Reference expected = oracle::ReadByTree(bytes, language);
    ExpectReaderAsTree(bytes, language, expected);
    if (language == languages[5])
      for (const TMemDictionary& x : expected.entries) cyrillicTranslated += !x.TranslatedLanguage().empty();

    TZebDictionary d(nullptr);
    d.SetFileName(folder_.Write("gen.dic", bytes));
    d.SetLanguage(language);
    String error;
    try {
      d.SetActive(true);
    } catch (const Exception& e) {
      error = e.Message();
    }
    ASSERT_EQ(error, expected.error);
    if (!error.empty()) {
      ++failed;
      EXPECT_EQ(d.EntryCount(), 0);
      continue;
    }
    ++loaded;
    TStringList langs;
    d.GetLanguages(langs);
    ASSERT_EQ(langs.Count(), int(expected.languages.size()));
    for (int i = 0; i < langs.Count(); ++i) EXPECT_EQ(langs.Strings(i), expected.languages[size_t(i)]);
    ASSERT_EQ(d.EntryCount(), int(expected.entries.size()));
    for (int i = 0; i < d.EntryCount(); ++i) {
      const TMemDictionary e = d.Entry(i);
      const TMemDictionary& x = expected.entries[size_t(i)];
      ASSERT_EQ(e.NativeLanguage(), x.NativeLanguage()) << "entry " << i;
      ASSERT_EQ(e.ContextTranslation(), x.ContextTranslation()) << "entry " << i;
      ASSERT_EQ(e.TranslatedLanguage(), x.TranslatedLanguage()) << "entry " << i;
    }

    // Every key held, the same keys in other contexts, and near misses.
    std::vector<std::pair<String, String>> probes = {{u"", u""}, {u"Exit", u""}, {u"\u0416", u""}, {u"?", u""}};
    for (const TMemDictionary& x : expected.entries)
      for (const String& context : {x.ContextTranslation(), String(), String(u"menu")}) {
        probes.push_back({x.NativeLanguage(), context});
        probes.push_back({x.NativeLanguage() + u" ", context});
        if (!x.NativeLanguage().empty()) probes.push_back({x.NativeLanguage().substr(1), context});
      }
    for (const auto& [native, context] : probes) {
      const String* want = oracle::BinarySearch(expected.entries, native, context);
      String got = native;
      ASSERT_EQ(d.GetTranslated(got, context), want != nullptr) << ToUtf8(native) << " / " << ToUtf8(context);
      ASSERT_EQ(got, want ? *want : native);
      ASSERT_EQ(d.Translate(native, context), want ? *want : native);
      ++lookups;
    }
  }
  // The generator must reach both outcomes and plenty of lookups.
  EXPECT_GT(loaded, 150);
  EXPECT_GT(failed, 10);
  EXPECT_GT(lookups, 5000);
#if !defined(_WIN32)
  EXPECT_GT(cyrillicTranslated, 5) << "a language named in Cyrillic is found under the UTF-8 code page";
#endif
}

// The fast path reads only files of the exact shape a dictionary is written
// in and hands anything else to the general reader, from the start. Clean
// files must take it; the same files with one quirk put at the start, in the
// middle or at the end, or cut short, must read exactly as the general reader
// reads them, errors included.
class DictionaryFastPathTest : public DictionaryTest {
protected:
  struct Read {
    String error;
    TDictionaryRead result = TDictionaryRead::drNoToken;
    bool fast = false;
    std::vector<String> languages;
    std::vector<std::array<String, 3>> entries;
  };

  static Read ReadWith(std::string bytes, const String& language, bool fastPath) {
    Read r;
    TDictionaryTexts texts;
    try {
      r.result =
          ReadDictionaryBytes(&bytes[0], bytes.size(), language, !SameTextAscii(language, u"Native"), texts, fastPath);
    } catch (const Exception& e) {
      r.error = e.Message();
      return r;
    }
    r.fast = texts.readFast;
    r.languages = texts.languages;
    for (const auto& f : texts.entries)
      r.entries.push_back(
          {String(texts.Text(f.Native)), String(texts.Text(f.Context)), String(texts.Text(f.Translated))});
    return r;
  }

  // A file of the shape the dictionary is written in, with what that shape
  // allows: names in any letter case, any order of an entry's parts, parts left out or empty, blank-only
  // and blank-edged texts, entities, line breaks of every kind, UTF-8.
  static std::string Clean(std::mt19937& rng) {
    static const char* const texts[] = {"Exit",
                                        "&amp;Exit",
                                        "  spaced  ",
                                        "   ",
                                        "",
                                        "a",
                                        "A\xC3\xA7\xC3\xA3o \xF0\x9F\x98\x80 x\xC0\x80y",
                                        "line\nbreak\r\nand\rmore",
                                        "&lt;b&gt; &amp;amp;quot; &quot;q&quot; &apos; &#65; & alone",
                                        "tab\there > and well past sixteen bytes of text, twice past them"};
    static const char* const languages[] = {"PT-PT", "EN-GB", "XX", "PT_PT.1:2"};
    auto pick = [&](const auto& list) { return std::string(list[rng() % (sizeof(list) / sizeof(list[0]))]); };
    auto chance = [&](int percent) { return int(rng() % 100) < percent; };
    // Names in any letter case, the closing tag's apart from the opening one's.
    const int lowerCase = chance(50) ? 0 : chance(50) ? 100 : 30;
    auto cased = [&](std::string name) {
      for (char& c : name)
        if (c >= 'A' && c <= 'Z' && chance(lowerCase)) c = char(c + 32);
      return name;
    };
    auto element = [&](const std::string& name, const std::string& content) {
      return "<" + cased(name) + ">" + content + "</" + cased(name) + ">";
    };
    const std::string nl = chance(50) ? "\n" : chance(50) ? "\r\n" : "\r";
    auto blanks = [&] { return chance(30) ? std::string() : chance(70) ? nl + "  " : std::string(" \t"); };

    std::string out = chance(30) ? "\xEF\xBB\xBF" : "";
    if (chance(60)) out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + nl;
    out += "<" + cased("DICTIONARY") + ">";
    const int count = int(rng() % 12);
    for (int i = 0; i < count; ++i) {
      std::vector<std::string> parts;
      if (chance(90)) parts.push_back(element("NATIVE", pick(texts)));
      if (chance(50)) parts.push_back(element("CONTEXT", pick(texts)));
      if (chance(90)) {
        std::string trans;
        for (int l = int(rng() % 4); l > 0; --l) trans += blanks() + element(pick(languages), pick(texts));
        parts.push_back(element("TRANS", trans + blanks()));
      }
      std::shuffle(parts.begin(), parts.end(), rng);
      std::string entry;
      for (const auto& p : parts) entry += blanks() + p;
      out += blanks() + element("ENTRY", entry + blanks());
    }
    return out + blanks() + "</" + cased("DICTIONARY") + ">" + (chance(50) ? nl : "");
  }
};

TEST_F(DictionaryFastPathTest, ReadsAsTheGeneralReaderWithAQuirkAnywhere) {
  static const std::string quirks[] = {"<!-- note -->",
                                       "<![CDATA[x]]>",
                                       "<entry><NATIVE>x</NATIVE></entry>",
                                       "<ENTRY><Native>x</Native></ENTRY>",
                                       "<ENTRY a=\"1\"><NATIVE>x</NATIVE></ENTRY>",
                                       "<ENTRY><NATIVE>x<B>bold</B></NATIVE></ENTRY>",
                                       "<ENTRY><NATIVE>x</NATIVE><NATIVE>y</NATIVE></ENTRY>",
                                       "<ENTRY><TRANS><PT-PT><B>b</B></PT-PT></TRANS></ENTRY>",
                                       "<ENTRY><TRANS>PT-PT</TRANS></ENTRY>",
                                       "<ENTRY><TRANS><PT&amp;PT>x</PT&amp;PT></TRANS></ENTRY>",
                                       "<ENTRY><TRANS><pt-pt>x</pt-pt></TRANS></ENTRY>",
                                       "<ENTRY><TRANS><PT-PT/></TRANS></ENTRY>",
                                       "loose text",
                                       "<OTHER>x</OTHER>",
                                       "<DICTIONARY></DICTIONARY>",
                                       "<ENTRY><NATIVE>unclosed</ENTRY>",
                                       "</ENTRY>",
                                       "<",
                                       ">",
                                       "<>",
                                       "&amp;",
                                       "\r\n",
                                       std::string(1, '\0'),
                                       std::string("\n\0\n", 3)};
  const String languages[] = {u"pt-PT", u"PT-PT", u"en-gb", u"Native", u"xx", u"PT_PT.1:2"};
  std::mt19937 rng(1616);
  int fast = 0, general = 0, failed = 0;
  for (int round = 0; round < 600; ++round) {
    const std::string clean = Clean(rng);
    const String language = languages[rng() % 6];
    std::string bytes = clean;
    if (round % 4 != 0) { // three rounds in four change the clean file
      const std::string& quirk = quirks[rng() % (sizeof(quirks) / sizeof(quirks[0]))];
      std::vector<size_t> tags; // where a tag starts: the quirk goes between elements
      for (size_t i = 0; i < clean.size(); ++i)
        if (clean[i] == '<') tags.push_back(i);
      switch (rng() % 6) {
      case 0: bytes.insert(0, quirk); break;
      case 1: bytes.insert(tags.size() > 1 ? tags[1] : 0, quirk); break;
      case 2: bytes.insert(tags[tags.size() / 2], quirk); break;
      case 3: bytes.insert(rng() % (clean.size() + 1), quirk); break; // anywhere, inside texts and names too
      case 4: bytes += quirk; break;
      default: // cut short, or the last byte changed
        if (rng() % 2) bytes.resize(rng() % clean.size());
        else bytes.back() = bytes.back() == '>' ? 'X' : '<';
        break;
      }
    }
    SCOPED_TRACE("round " + std::to_string(round) + ", language " + ToUtf8(language) + ":\n" + bytes);
    const Read want = ReadWith(bytes, language, false), got = ReadWith(bytes, language, true);
    ASSERT_EQ(got.error, want.error);
    ASSERT_EQ(int(got.result), int(want.result));
    ASSERT_EQ(got.languages, want.languages);
    ASSERT_EQ(got.entries, want.entries);
    if (bytes == clean) {
      ASSERT_TRUE(got.fast) << "a clean file must take the fast path";
    }
    (got.fast ? fast : want.error.empty() ? general : failed)++;
  }
  // Every way must be reached.
  EXPECT_GE(fast, 150);
  EXPECT_GT(general, 150);
  EXPECT_GT(failed, 100);
}

} // namespace
} // namespace quillon
