/*
 * Checks the shared list Dictionaries, the translator component and TranslateString. Each new
 * dictionary enters the list under a numbered name and leaves it when destroyed; the list destroys
 * those still there at shut-down. TranslateString goes through the translator in the per-thread
 * slot CurrentTranslator: first its own dictionary, then the others in creation order. With no
 * translator in the slot, or no match, the text comes back unchanged.
 */
#include "translate/ZebTranslator.h"

#include <gtest/gtest.h>

#include <thread>

#include "translate/ZebDictionary.h"
#include "translate_test_support.h"

namespace quillon {
namespace {

class ListTest : public testing::TranslateTest {};

TEST_F(ListTest, NamesCountOnFromTheList) {
  EXPECT_EQ(Dictionaries->Default(), nullptr);
  auto* d1 = new TZebDictionary(nullptr);
  auto* d2 = new TZebDictionary(nullptr);
  EXPECT_EQ(d1->FileName(), u"Dictionary1");
  EXPECT_EQ(d2->FileName(), u"Dictionary2");
  // The default is the dictionary created last, not the first in the list.
  EXPECT_EQ(Dictionaries->Default(), d2);
  delete d1; // the list holds Dictionary2 alone: the next number, 2, is taken
  EXPECT_EQ(Dictionaries->Count(), 1);
  auto* d3 = new TZebDictionary(nullptr);
  EXPECT_EQ(d3->FileName(), u"Dictionary3");
  EXPECT_EQ(Dictionaries->Default(), d3);
  EXPECT_EQ(Dictionaries->GetItem(0), d2);
  // Two are left, so index 2 is one past the end; that gives null, not an exception.
  EXPECT_EQ(Dictionaries->GetItem(2), nullptr);
  EXPECT_EQ(Dictionaries->GetItem(-1), nullptr);
  delete d2; // later items move up
  EXPECT_EQ(Dictionaries->GetItem(0), d3);
  // The rest goes with the list at shut-down.
}

TEST_F(ListTest, FindsAreCaseSensitive) {
  auto* d = new TZebDictionary(nullptr);
  // The dictionary is never activated: finding by language or name needs no loaded file.
  d->SetLanguage(u"PT-PT");
  EXPECT_EQ(Dictionaries->GetDictionaryByLang(u"pt-PT"), nullptr);
  EXPECT_EQ(Dictionaries->GetDictionaryByLang(u"PT-PT"), d);
  EXPECT_EQ(Dictionaries->FindDictionary(u"dictionary1"), nullptr);
  EXPECT_EQ(Dictionaries->FindDictionary(u"Dictionary1"), d);
}

TEST(ListShutDown, DestroysWhatIsStillRegistered) {
  TComponent owner(nullptr);
  TZebTranslator* translator = nullptr;
  {
    // The list ends with this block while owner and translator live on. A dictionary destroyed by
    // the list must leave both, or the owner would destroy it a second time and the translator
    // would keep a dangling pointer.
    UnitSections units{kCoreUnit, kTranslateUnit};
    auto* d = new TZebDictionary(&owner);
    translator = new TZebTranslator(&owner);
    translator->SetDictionary(d);
    new TZebDictionary(nullptr);
    EXPECT_EQ(owner.ComponentCount(), 2);
  }
  EXPECT_EQ(Dictionaries, nullptr);
  EXPECT_EQ(owner.ComponentCount(), 1); // the dictionary left its owner
  EXPECT_EQ(translator->Dictionary(), nullptr);
  // Without the list a dictionary still works, unnamed.
  TZebDictionary lone(nullptr);
  EXPECT_EQ(lone.FileName(), u"");
}

// Two dictionaries that know "Bye" differently, a third inactive one.
class TranslateStringTest : public testing::TranslateTest {
protected:
  void SetUp() override {
    first_ = Make("a.dic", "<E><NATIVE>Hello</NATIVE><TRANS><PT-PT>Ol\xC3\xA1</PT-PT></TRANS></E>"
                           "<E><NATIVE>Bye</NATIVE><TRANS><PT-PT>Adeus A</PT-PT></TRANS></E>");
    second_ = Make("b.dic", "<E><NATIVE>Bye</NATIVE><TRANS><PT-PT>Adeus B</PT-PT></TRANS></E>"
                            "<E><NATIVE>Only B</NATIVE><TRANS><PT-PT>S\xC3\xB3 B</PT-PT></TRANS></E>");
    // Has no file set and is never activated, so searches pass it by.
    inactive_ = new TZebDictionary(nullptr);
  }
  void TearDown() override {
    // Null when a test has destroyed the translator itself. The destructor also empties the slot
    // if it names this translator.
    delete translator_;
    EXPECT_EQ(CurrentTranslator, nullptr);
  }
  TZebDictionary* Make(const std::string& name, const std::string& entries) {
    auto* d = new TZebDictionary(nullptr);
    // File name and language come first, because activation loads the file with them.
    d->SetFileName(folder_.Write(name, "<DICTIONARY>" + entries + "</DICTIONARY>"));
    d->SetLanguage(u"pt-PT");
    d->SetActive(true);
    return d;
  }
  TZebDictionary* first_ = nullptr;
  TZebDictionary* second_ = nullptr;
  TZebDictionary* inactive_ = nullptr;
  TZebTranslator* translator_ = new TZebTranslator(nullptr);
};

// first_ was created before second_, so a search that falls through to the list gives Adeus A for
// Bye; with second_ as own dictionary the same text gives Adeus B.
TEST_F(TranslateStringTest, SearchOrder) {
  const struct {
    const char* name;
    bool bound;
    TZebDictionary* dictionary; // the translator's
    const char16_t* text;
    const char16_t* result;
  } cases[] = {
      {"no translator on the thread", false, second_, u"Hello", u"Hello"},
      {"own dictionary first", true, second_, u"Bye", u"Adeus B"},
      {"then the others in creation order", true, second_, u"Hello", u"Ol\u00e1"},
      {"unknown text", true, second_, u"Nothing", u"Nothing"},
      {"inactive own dictionary", true, inactive_, u"Bye", u"Adeus A"},
      {"translator without dictionary", true, nullptr, u"Only B", u"S\u00f3 B"},
      {"case-sensitive", true, first_, u"bye", u"bye"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    translator_->SetDictionary(c.dictionary);
    CurrentTranslator = c.bound ? translator_ : nullptr;
    EXPECT_EQ(TranslateString(c.text), c.result);
  }
}

TEST_F(TranslateStringTest, TranslatorLookups) {
  translator_->SetDictionary(first_);
  String text = u"Hello";
  EXPECT_TRUE(translator_->GetTranslated(text));
  EXPECT_EQ(text, u"Ol\u00e1");
  // The translator asks only its own dictionary; second_ knows this text, but it takes
  // TranslateString to reach it.
  EXPECT_EQ(translator_->Translate(u"Only B"), u"Only B");
  first_->SetActive(false);
  EXPECT_EQ(translator_->Translate(u"Hello"), u"Hello");
  delete first_; // the translator is told and lets go
  EXPECT_EQ(translator_->Dictionary(), nullptr);
  EXPECT_EQ(GetPropValue(*translator_, *FindPropInfo(*translator_, "Dictionary")), u"0");
}

TEST_F(TranslateStringTest, SlotIsPerThread) {
  translator_->SetDictionary(first_);
  CurrentTranslator = translator_;
  String other;
  // Starts as true so that the check fails if the thread never sets it. join() comes before both
  // variables are read, so they need no lock.
  bool otherBound = true;
  std::thread([&] {
    otherBound = CurrentTranslator != nullptr;
    other = TranslateString(u"Hello");
  }).join();
  EXPECT_FALSE(otherBound);
  EXPECT_EQ(other, u"Hello");
  EXPECT_EQ(TranslateString(u"Hello"), u"Ol\u00e1");

  // Destroying a translator clears the slot that names it, and only that.
  auto* other_translator = new TZebTranslator(nullptr);
  delete other_translator;
  EXPECT_EQ(CurrentTranslator, translator_);
  delete translator_;
  translator_ = nullptr;
  EXPECT_EQ(CurrentTranslator, nullptr);
}

} // namespace
} // namespace quillon
