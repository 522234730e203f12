#include "translate/DictionaryIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "dictionary_oracle.h"

namespace quillon {
namespace {

struct Row {
  String native, context, translated;
};

void Build(TDictionaryIndex& index, const std::vector<Row>& rows) {
  TDictionaryTexts texts;
  for (const Row& r : rows)
    texts.entries.push_back({texts.Add(r.native), texts.Add(r.context), texts.Add(r.translated)});
  index.Build(texts);
}

std::vector<TMemDictionary> SortedRows(const std::vector<Row>& rows) {
  std::vector<TMemDictionary> entries;
  for (const Row& r : rows) entries.emplace_back(r.native, r.context, r.translated);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const TMemDictionary& a, const TMemDictionary& b) { return CompareEntries(a, b) < 0; });
  return entries;
}

// Every key held, in every context held, answers as the binary search over
// the sorted entries; the sorted list is that order. (Keys the ANSI code page
// holds: the oracle converts a key as the component does before asking.)
void ExpectAsTheBinarySearch(const TDictionaryIndex& index, const std::vector<Row>& rows) {
  const std::vector<TMemDictionary> sorted = SortedRows(rows);
  for (const Row& key : rows)
    for (const Row& in : rows) {
      const String* want = oracle::BinarySearch(sorted, key.native, in.context);
      StringView got;
      ASSERT_EQ(index.Find(in.context, key.native, got), want != nullptr)
          << ToUtf8(key.native) << " / " << ToUtf8(in.context);
      if (want) {
        ASSERT_EQ(String(got), *want);
      }
    }
  const auto& list = index.Sorted();
  ASSERT_EQ(list.size(), sorted.size());
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(String(index.NativeOf(list[i])), sorted[i].NativeLanguage()) << i;
    EXPECT_EQ(String(index.ContextOf(list[i])), sorted[i].ContextTranslation()) << i;
    EXPECT_EQ(String(index.TranslatedOf(list[i])), sorted[i].TranslatedLanguage()) << i;
  }
}

TEST(DictionaryIndex, AKeyHeldSeveralTimesAnswersWhereTheSearchMeetsIt) {
  const struct {
    const char* name;
    std::vector<Row> rows;
    const char16_t* answer; // for "k" without context; null: none
  } cases[] = {
      {"once", {{u"k", u"", u"x"}}, u"x"},
      {"once, untranslated", {{u"k", u"", u""}}, nullptr},
      // The search meets the first of two equal entries; without a
      // translation there it goes on downwards and finds nothing.
      {"untranslated first", {{u"k", u"", u""}, {u"k", u"", u"x"}}, nullptr},
      {"translated first", {{u"k", u"", u"x"}, {u"k", u"", u""}}, u"x"},
      {"three, the middle one met", {{u"k", u"", u"a"}, {u"k", u"", u"b"}, {u"k", u"", u"c"}}, u"b"},
      {"in another context only", {{u"k", u"menu", u"x"}}, nullptr},
      {"an empty native text is no key", {{u"", u"", u"x"}, {u"k", u"", u"y"}}, u"y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TDictionaryIndex index;
    Build(index, c.rows);
    StringView got;
    ASSERT_EQ(index.Find(u"", u"k", got), c.answer != nullptr);
    if (c.answer) {
      EXPECT_EQ(String(got), c.answer);
    }
    ExpectAsTheBinarySearch(index, c.rows);
  }
}

// Many entries and keys held many times (past what the index fills in file
// order, so that it sorts first), contexts that share their first code units,
// texts past the packed prefixes of the sort.
TEST(DictionaryIndex, LargeTablesAnswerAsTheBinarySearch) {
  std::mt19937 rng(27);
  const String natives[] = {
      u"a",    u"b",    u"ab",   u"abcdefghijklmnopq", u"abcdefghijklmnopr", u"\u00e7\u00e3o", u"\u00ff\u00ff",
      u"Exit", u"exit", u"&Exit"};
  const String contexts[] = {u"", u"menu", u"menus", u"menu-file-long", u"menu-file-longer"};
  for (const int repeats : {1, 3, 20}) {
    SCOPED_TRACE("repeats " + std::to_string(repeats));
    std::vector<Row> rows;
    for (const String& native : natives)
      for (const String& context : contexts)
        for (int i = int(rng() % unsigned(repeats)); i >= 0; --i)
          rows.push_back({native, context, rng() % 3 ? native + u" tr" + String(1, Char(u'0' + rng() % 3)) : u""});
    std::shuffle(rows.begin(), rows.end(), rng);
    TDictionaryIndex index;
    Build(index, rows);
    EXPECT_EQ(index.Count(), rows.size());
    ExpectAsTheBinarySearch(index, rows);
    index.Clear();
    StringView got;
    EXPECT_FALSE(index.Find(u"", u"a", got));
    EXPECT_EQ(index.Count(), 0u);
  }
}

} // namespace
} // namespace quillon
