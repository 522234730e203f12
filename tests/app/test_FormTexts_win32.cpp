// The texts quillon-dict extracts from Quillon.exe are the texts its window
// shows: a dictionary that marks every extracted text translates every
// caption of the window, so a caption set outside the form's text table (and
// so missing from the dictionary) shows up here.
#include <gtest/gtest.h>

#include "DictionaryFile.h"
#include "ProgramTexts.h"
#include "core/Platform.h"
#include "core/UnitSections.h"
#include "e2e.h"
#include "translate/TranslateUnit.h"

using namespace quillon;
using namespace quillon::e2e;

namespace {

BOOL CALLBACK CollectButton(HWND child, LPARAM list) {
  wchar_t cls[64] = {};
  ::GetClassNameW(child, cls, 64);
  if (String(FromW(cls)) == u"Button") reinterpret_cast<std::vector<String>*>(list)->push_back(WindowText(child));
  return TRUE;
}

TEST(FormTexts, EveryCaptionOfTheWindowIsAnExtractedText) {
  ProgramCopy copy(u"form_texts");
  std::string image;
  ASSERT_EQ(platform::ReadFileBytes(copy.ExePath(), image), 0u);
  dict::DictionaryFile d;
  d.languages = {u"PT-PT", u"EN-GB"};
  for (const auto& t : dict::ReadProgramTexts(image))
    if (!d.Find(t.text, t.context))
      d.entries.push_back({t.text, t.context, {u"[" + t.text + u"]", u"[" + t.text + u"]"}});
  {
    UnitSections units{kCoreUnit, kTranslateUnit};
    dict::SaveDictionaryFile(copy.Beside(u".dic"), d);
  }

  Process p(copy.ExePath());
  HWND form = WaitForMainWindow(p.Id());
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(WindowText(form), u"[Quillon]  (v" QUILLON_VERSION_TEXT u")");
  std::vector<String> buttons;
  ::EnumChildWindows(form, CollectButton, reinterpret_cast<LPARAM>(&buttons));
  ASSERT_EQ(buttons.size(), 3u);
  for (const auto& caption : buttons)
    EXPECT_TRUE(caption.size() > 2 && caption.front() == u'[' && caption.back() == u']') << ToUtf8(caption);
  ::PostMessageW(form, WM_CLOSE, 0, 0);
  EXPECT_TRUE(p.WaitExit(15000));
}

} // namespace
