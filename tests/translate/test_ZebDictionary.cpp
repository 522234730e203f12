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

using testing::DictionaryTest;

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

} // namespace
} // namespace quillon
