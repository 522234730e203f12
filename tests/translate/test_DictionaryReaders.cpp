// The dictionary's readers held to the reference: the node tree and a plain
// binary search over the sorted entries.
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

using testing::DictionaryTest;

// ---------------------------------------------------------------- one-pass reader against the tree

// The tree and a plain binary search are the reference: the dictionary loads
// in one pass and answers through an index, and both must give exactly what
// the reference gives, over many generated files full of quirks.
class DictionaryDifferentialTest : public DictionaryTest {
protected:
  // The reader on its own, fast path or not, against the tree: the same
  // error, languages and entries.
  static void ExpectReaderAsTree(const std::string& file, const String& language, const oracle::Reference& expected) {
    // Both paths are held to the one reference, so a wrong result from either fails under its own
    // trace, which tells the maintainer which reader to look at.
    for (const bool fastPath : {true, false}) {
      SCOPED_TRACE(fastPath ? "fast path first" : "general reader");
      // A fresh copy for each pass: the reader is handed a writable buffer, so whatever one pass
      // might do to the bytes cannot reach the next one.
      std::string bytes = file;
      TDictionaryTexts texts;
      String error;
      try {
        // A result other than drLoaded comes without an exception. It is turned into a message
        // here, so that both ways of failing can be compared with the reference's error as plain
        // text.
        if (ReadDictionaryBytes(&bytes[0], bytes.size(), language, !SameTextAscii(language, u"Native"), texts,
                                fastPath) != TDictionaryRead::drLoaded)
          error = u"Invalid dictionary file!";
      } catch (const Exception& e) {
        error = e.Message();
      }
      ASSERT_EQ(error, expected.error);
      // Once the errors agree, a failed read has nothing more to compare; what it may have left in
      // texts is not looked at.
      if (!error.empty()) continue;
      ASSERT_EQ(texts.languages, expected.languages);
      std::vector<TMemDictionary> entries;
      for (const auto& f : texts.entries)
        entries.emplace_back(String(texts.Text(f.Native)), String(texts.Text(f.Context)),
                             String(texts.Text(f.Translated)));
      // The sort must be stable. Entries with equal keys keep the order the reader gave them, and
      // the comparison by position below relies on that when a key occurs several times with
      // different translations.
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
    // The order matters: with manyRepeats only the first twelve are drawn, up to the one after the
    // three line breaks. A text added among them pushes another out of that set. Several differ by
    // letter case, a trailing space or the kind of line break alone, and some are escaped twice:
    // "&amp;lt;" decodes once to "&lt;" and a second time to "<".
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
    // Half of the picks give an empty context, so entries with and without one meet under the same
    // native; "menu" and "MENU" differ by case alone.
    static const char* const contexts[] = {"", "", "", "menu", "MENU", "abcdefgh"};
    static const char* const languages[] = {"PT-PT",
                                            "pt-pt",
                                            "EN-GB",
                                            "Pt-Pt",
                                            "XX",
                                            "Language-Past-Sixteen&amp;Bytes",
                                            "\xD0\xA0\xD0\xA3-\xD0\xA0\xD0\xA3"}; // Cyrillic, in UTF-8
    // The list is taken by reference so that it stays an array and sizeof yields its length;
    // passed as a pointer it would give a wrong count.
    auto pick = [&](const auto& list) { return std::string(list[rng() % (sizeof(list) / sizeof(list[0]))]); };
    auto chance = [&](int percent) { return int(rng() % 100) < percent; };
    auto element = [](const std::string& name, const std::string& content) {
      return "<" + name + ">" + content + "</" + name + ">";
    };
    // Half of the files use a line feed, a quarter the pair and a quarter a lone carriage return.
    // One kind is kept for the layout of the whole file, while the texts above bring in their own.
    const std::string nl = chance(50) ? "\n" : chance(50) ? "\r\n" : "\r";

    std::string out;
    if (chance(50)) out += "\xEF\xBB\xBF";
    if (chance(60)) out += "<?xml version=\"1.0\"?>" + nl;
    // An element ahead of the dictionary, and below it the bare word without brackets: the reader
    // has to find the real opening tag past both.
    if (chance(15)) out += element(chance(50) ? "OTHER" : "other-name-past-sixteen&amp;bytes", "x") + nl;
    if (chance(5)) out += "DICTIONARY";
    out += chance(80) ? "<DICTIONARY>" : "<dictionary>";
    // From 0 to 24 rounds of the loop, or 40 to 64 with manyRepeats. With twelve natives to draw
    // from, the longer files are bound to hold many of them more than once.
    const int count = int(rng() % 25) + (manyRepeats ? 40 : 0);
    auto pickNative = [&] { return manyRepeats ? std::string(natives[rng() % 12]) : pick(natives); };
    for (int i = 0; i < count; ++i) {
      if (chance(5)) {
        out += "loose text";
        continue;
      }
      // The parts are collected first and shuffled before they are joined, so a repeated, empty or
      // nested NATIVE can come before or after the ordinary one. Which of them counts is for the
      // reference to say.
      std::vector<std::string> parts;
      if (chance(85)) parts.push_back(element(chance(80) ? "NATIVE" : "native", pickNative()));
      if (chance(10)) parts.push_back(element("NATIVE", pickNative()));
      if (chance(10)) parts.push_back("<NATIVE></NATIVE>");
      if (chance(5)) parts.push_back(element("NATIVE", element("B", "bold")));
      if (chance(40)) parts.push_back(element("CONTEXT", pick(contexts)));
      if (chance(85)) {
        std::string trans;
        // Up to three languages, drawn independently, so one TRANS may name the same language
        // twice or in two spellings. The tr0 to tr2 suffix helps to show which of the translations
        // was kept.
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
      // The seed fixes the numbers drawn, but std::shuffle and the order in which arguments are
      // evaluated are left to the implementation. The same round may therefore hold another file
      // under another toolchain, which is why the trace has to carry the file itself.
      std::shuffle(parts.begin(), parts.end(), rng);
      std::string entry;
      for (const auto& p : parts) entry += (chance(50) ? nl + "  " : "") + p;
      out += element(chance(90) ? "ENTRY" : "e&amp;x", entry) + nl;
    }
    // Two broken entries: one whose NATIVE is still open when ENTRY closes, and one closed in
    // another letter case than it was opened in. Both readers must take them as the tree does,
    // with an error or without.
    if (chance(5)) out += "<ENTRY><NATIVE>unclosed</ENTRY>";
    if (chance(3)) out += "<ENTRY><NATIVE>x</native>";
    // One file in ten closes with another name than it opened with. The lower-case opening tag
    // above may also meet this upper-case closing one.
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
  // The last one is found by its index, 5, when Cyrillic translations are counted below, and the
  // draw takes the remainder by 6; both must follow if the list changes.
  const String languages[] = {u"pt-PT", u"PT-PT", u"en-gb", u"Native", u"xx", u"\u0420\u0423-\u0420\u0423"};
  int loaded = 0, failed = 0, lookups = 0, cyrillicTranslated = 0;
  for (int round = 0; round < 450; ++round) {
    // With three code pages each one gets 150 of the 450 rounds; with one, the remainder is 0 and
    // it serves them all.
    const unsigned codePage = codePages[size_t(round) % (sizeof(codePages) / sizeof(codePages[0]))];
    // A local of the loop body, so the reference, the reader and the dictionary of one round run
    // under the same code page.
    const testing::AnsiCodePageForTest ansi(codePage);
    // Rounds 330 to 449 use the longer files with many repeated keys, where an index has to choose
    // among equal entries as the binary search does.
    const std::string bytes = Generate(rng, round >= 330);
    const String language = languages[rng() % 6];
    SCOPED_TRACE("round " + std::to_string(round) + ", code page " + std::to_string(codePage) + ", language " +
                 ToUtf8(language) + ":\n" + bytes);
    const oracle::Reference expected = oracle::ReadByTree(bytes, language);
    ExpectReaderAsTree(bytes, language, expected);
    if (language == languages[5])
      for (const TMemDictionary& x : expected.entries) cyrillicTranslated += !x.TranslatedLanguage().empty();

    TZebDictionary d(nullptr);
    // The file name and the language are set before SetActive, which does the reading; it is there
    // that a bad file throws.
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
      // A failed load must leave the dictionary empty, without the entries read before the error.
      EXPECT_EQ(d.EntryCount(), 0);
      continue;
    }
    ++loaded;
    TStringList langs;
    d.GetLanguages(langs);
    ASSERT_EQ(langs.Count(), int(expected.languages.size()));
    for (int i = 0; i < langs.Count(); ++i) EXPECT_EQ(langs.Strings(i), expected.languages[size_t(i)]);
    ASSERT_EQ(d.EntryCount(), int(expected.entries.size()));
    // Compared by position, which also holds the dictionary to the sorted order of the reference,
    // repeated keys included.
    for (int i = 0; i < d.EntryCount(); ++i) {
      const TMemDictionary e = d.Entry(i);
      const TMemDictionary& x = expected.entries[size_t(i)];
      ASSERT_EQ(e.NativeLanguage(), x.NativeLanguage()) << "entry " << i;
      ASSERT_EQ(e.ContextTranslation(), x.ContextTranslation()) << "entry " << i;
      ASSERT_EQ(e.TranslatedLanguage(), x.TranslatedLanguage()) << "entry " << i;
    }

    // Every key held, the same keys in other contexts, and near misses.
    std::vector<std::pair<String, String>> probes = {{u"", u""}, {u"Exit", u""}, {u"\u0416", u""}, {u"?", u""}};
    // Three contexts for each entry, and up to three natives for each context: "Exit" gives
    // "Exit", "Exit " and "xit", so nine probes. The altered ones mostly miss, but may hit another
    // entry, as "Exit " is itself a native.
    for (const TMemDictionary& x : expected.entries)
      for (const String& context : {x.ContextTranslation(), String(), String(u"menu")}) {
        probes.push_back({x.NativeLanguage(), context});
        probes.push_back({x.NativeLanguage() + u" ", context});
        // The guard is needed, as substr(1) on an empty string throws.
        if (!x.NativeLanguage().empty()) probes.push_back({x.NativeLanguage().substr(1), context});
      }
    for (const auto& [native, context] : probes) {
      const String* want = oracle::BinarySearch(expected.entries, native, context);
      // GetTranslated works in place: it starts from the native, replaces it on a hit and must
      // leave it untouched on a miss. The returned flag matters, since a translation can equal its
      // native or be empty.
      String got = native;
      ASSERT_EQ(d.GetTranslated(got, context), want != nullptr) << ToUtf8(native) << " / " << ToUtf8(context);
      ASSERT_EQ(got, want ? *want : native);
      ASSERT_EQ(d.Translate(native, context), want ? *want : native);
      ++lookups;
    }
  }
  // The generator must reach both outcomes and plenty of lookups.
  EXPECT_GT(loaded, 150);
  // Without these floors a change to the generator could leave the test passing while it compared
  // next to nothing.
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
  // What one read gave, copied out as plain values so that two reads can be compared after their
  // buffers are gone.
  struct Read {
    String error;
    // Keeps this value when the read throws, so two reads that fail with the same error also agree
    // here.
    TDictionaryRead result = TDictionaryRead::drNoToken;
    bool fast = false;
    std::vector<String> languages;
    std::vector<std::array<String, 3>> entries;
  };

  // The bytes are taken by value: each read works on its own writable copy, and the caller's file
  // stays as it was for the second one.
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
    // Set only when no exception came; a read that throws reports fast as false, whichever path
    // met the error.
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
    // Texts the fast path must cope with itself, among them a blank-only one, an empty one, an
    // ampersand that starts no entity and a bare closing bracket.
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
    // Each letter is lowered with the chance drawn above: 0 keeps the names in capitals, 100
    // lowers them whole and 30 mixes them. Adding 32 turns an ASCII capital into its small letter,
    // 'A' (65) into 'a' (97).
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
      // At most one NATIVE, CONTEXT and TRANS in an entry, unlike Generate. A repeated part is one
      // of the quirks below, and if it were put here the demand that clean files read fast might
      // no longer hold.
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
  // The zero bytes are built with an explicit length, as a plain literal would end at the first
  // one and the quirk would come out empty or short.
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
    // Rounds 0, 4, 8 and so on keep the clean file, 150 of the 600; the count at the end rests on
    // this.
    if (round % 4 != 0) { // three rounds in four change the clean file
      const std::string& quirk = quirks[rng() % (sizeof(quirks) / sizeof(quirks[0]))];
      std::vector<size_t> tags; // where a tag starts: the quirk goes between elements
      for (size_t i = 0; i < clean.size(); ++i)
        if (clean[i] == '<') tags.push_back(i);
      switch (rng() % 6) {
      case 0: bytes.insert(0, quirk); break;
      case 1: bytes.insert(tags.size() > 1 ? tags[1] : 0, quirk); break;
      case 2: bytes.insert(tags[tags.size() / 2], quirk); break;
      // The remainder by size plus one lets the quirk land after the last byte as well.
      case 3: bytes.insert(rng() % (clean.size() + 1), quirk); break; // anywhere, inside texts and names too
      case 4: bytes += quirk; break;
      default: // cut short, or the last byte changed
        // The new length is at least one byte shorter and may be 0, so an empty file is tried too.
        // Otherwise a final '>' becomes 'X', and a final line break becomes '<'.
        if (rng() % 2) bytes.resize(rng() % clean.size());
        else bytes.back() = bytes.back() == '>' ? 'X' : '<';
        break;
      }
    }
    SCOPED_TRACE("round " + std::to_string(round) + ", language " + ToUtf8(language) + ":\n" + bytes);
    // The general reader's result is the standard here; the tree takes no part in this test.
    const Read want = ReadWith(bytes, language, false), got = ReadWith(bytes, language, true);
    ASSERT_EQ(got.error, want.error);
    ASSERT_EQ(int(got.result), int(want.result));
    ASSERT_EQ(got.languages, want.languages);
    ASSERT_EQ(got.entries, want.entries);
    // Only the unchanged file has to be read fast. A changed one may be as well, as when a
    // lower-case entry lands between two others, and then agreeing with the general reader is
    // enough.
    if (bytes == clean) {
      ASSERT_TRUE(got.fast) << "a clean file must take the fast path";
    }
    (got.fast ? fast : want.error.empty() ? general : failed)++;
  }
  // Every way must be reached.
  EXPECT_GE(fast, 150);
  // A read that ends without an exception but also without loading counts as general. The floor of
  // 150 for fast is what the clean rounds alone supply.
  EXPECT_GT(general, 150);
  EXPECT_GT(failed, 100);
}

} // namespace
} // namespace quillon
