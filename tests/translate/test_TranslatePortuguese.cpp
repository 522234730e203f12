// Runs in a session whose system language is Portuguese (Portugal): under wine
// in the prefix started under pt_PT, natively with QUILLON_LANGID=0x0816.
#include <gtest/gtest.h>

#include <thread>

#include "core/CoreStrings.h"
#include "core/Exceptions.h"
#include "core/Platform.h"
#include "foundation/ShellHelpers.h"
#include "translate/ResStringHook.h"
#include "translate/ZebDictionary.h"
#include "translate/ZebTranslator.h"
#include "translate_test_support.h"

namespace quillon {
namespace {

const char* const kDictionary = "<DICTIONARY>"
                                "<E><NATIVE>&amp;Exit</NATIVE><TRANS><PT-PT>&amp;Sair</PT-PT>"
                                "<EN-GB>&amp;Quit</EN-GB></TRANS></E>"
                                "<E><NATIVE>Settings</NATIVE><TRANS><PT-PT>Defini\xC3\xA7\xC3\xB5"
                                "es</PT-PT>"
                                "<EN-GB>Preferences</EN-GB></TRANS></E>"
                                "<E><NATIVE>Cancel</NATIVE><TRANS><PT-PT>Cancelar</PT-PT>"
                                "<EN-GB>Cancel</EN-GB></TRANS></E>"
                                "</DICTIONARY>";

class PortugueseSessionTest : public testing::TranslateTest {};

TEST_F(PortugueseSessionTest, SystemLanguageSelectsThePortugueseForms) {
  ASSERT_EQ(platform::SystemDefaultLangID(), 0x0816);
  const String tag = GetDefaultLanguageTag();
  ASSERT_EQ(tag, u"pt-PT");

  auto* dictionary = new TZebDictionary(nullptr);
  dictionary->SetFileName(folder_.Write("Quillon.dic", kDictionary));
  dictionary->SetLanguage(tag);
  dictionary->SetActive(true);

  String exit, settings, other, unbound;
  std::thread([&] {
    TZebTranslator translator(nullptr);
    translator.SetDictionary(dictionary);
    CurrentTranslator = &translator;
    exit = TranslateString(u"&Exit");
    settings = TranslateString(u"Settings");
    other = TranslateString(u"Unknown");
  }).join();
  EXPECT_EQ(exit, u"&Sair");
  EXPECT_EQ(settings, u"Defini\u00e7\u00f5es");
  EXPECT_EQ(other, u"Unknown");
  // This thread has no translator bound: nothing is translated here.
  EXPECT_EQ(TranslateString(u"&Exit"), u"&Exit");

  // Built-in message texts follow the same dictionary, on any thread.
  static const char16_t kCancel[] = u"Cancel";
  const TResStringRec cancel{nullptr, reinterpret_cast<uintptr_t>(kCancel)};
  EXPECT_EQ(LoadResString(&cancel), u"Cancelar");
}

// The shipped dictionary, beside the test program as it ships beside Quillon.exe.
String ShippedDictionary() {
  String path = platform::ExecutablePath();
  return path.substr(0, path.find_last_of(u"/\\") + 1) + u"Quillon.dic";
}

// The runtime's own error texts follow the dictionary too: the box shown after
// a failed service restart reads in Portuguese.
TEST_F(PortugueseSessionTest, TheRuntimesErrorTextsArriveTranslated) {
  auto* dictionary = new TZebDictionary(nullptr);
  dictionary->SetFileName(ShippedDictionary());
  dictionary->SetLanguage(GetDefaultLanguageTag());
  dictionary->SetActive(true);
  ASSERT_TRUE(dictionary->Active()) << "no dictionary at " << ToUtf8(ShippedDictionary());

  try {
    RaiseOSError(1056); // an instance of the service is already running
  } catch (const EOSError& e) {
    const String expected = u"Erro do sistema.  C\u00f3digo: 1056.\r\n";
    EXPECT_EQ(e.Message().substr(0, expected.size()), expected) << ToUtf8(e.Message());
    EXPECT_EQ(e.ErrorCode(), 1056u);
  }
  try {
    RaiseListIndexError(7);
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), u"\u00cdndice da lista fora dos limites (7)");
  }
  for (const char16_t* text : restext::kAll) {
    SCOPED_TRACE(ToUtf8(text));
    EXPECT_NE(LoadResText(text), text);
  }
}

} // namespace
} // namespace quillon
