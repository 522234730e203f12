// The desktop run in a wine session whose system language is Portuguese
// (Portugal), with the shipped dictionary beside the program.
#include <gtest/gtest.h>

#include "e2e.h"

using namespace quillon;
using namespace quillon::e2e;

namespace {

TEST(DesktopPortuguese, WindowTextsComeFromTheDictionary) {
  ASSERT_EQ(::GetSystemDefaultLangID(), 0x0816) << "this test needs the Portuguese wine session";
  ProgramCopy copy(u"desktop_pt", u"Quillon.exe", /*withDictionary=*/true);
  Process p(copy.ExePath());
  HWND form = WaitForMainWindow(p.Id());
  ASSERT_NE(form, nullptr);
  EXPECT_NE(FindButton(form, u"&Sair"), nullptr);
  EXPECT_NE(FindButton(form, u"&OK"), nullptr);
  EXPECT_NE(FindButton(form, u"&Aplicar"), nullptr);
  EXPECT_EQ(WindowText(form), u"Quillon  (v" QUILLON_VERSION_TEXT u")");
  // Back from the tray for a look: build/win64/tests/app/quillon-window-pt.bmp.
  HWND tray = HideToTray(p.Id(), form);
  ASSERT_NE(tray, nullptr);
  ASSERT_TRUE(RestoreFromTray(tray, form));
  ShotOfShownWindow(form, u"quillon-window-pt.bmp");
  ::PostMessageW(form, WM_CLOSE, 0, 0);
  EXPECT_TRUE(p.WaitExit(15000));
}

// A log that cannot be written (here a folder stands where the file goes) is
// reported once, and the program still speaks the user's language.
TEST(DesktopPortuguese, UnwritableLogIsReportedOnceAndTheWindowIsStillTranslated) {
  ProgramCopy copy(u"desktop_pt_badlog", u"Quillon.exe", /*withDictionary=*/true);
  const String log = copy.Beside(u".log");
  ::RemoveDirectoryW(W(log));
  ASSERT_TRUE(::CreateDirectoryW(W(log), nullptr));
  SetLogSwitch(u"QUILLON", 1);
  struct Cleanup {
    String log;
    ~Cleanup() {
      ::RemoveDirectoryW(W(log));
      SetLogSwitch(u"QUILLON", -1);
    }
  } cleanup{log};

  Process p(copy.ExePath());
  HWND box = WaitForMessageBox(p.Id());
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(PressOk(box));
  HWND form = WaitForShownWindow(p.Id());
  ASSERT_NE(form, nullptr);
  EXPECT_NE(FindButton(form, u"&Sair"), nullptr);
  EXPECT_NE(FindButton(form, u"&Aplicar"), nullptr);
  EXPECT_EQ(FindTopWindow(p.Id(), u"#32770", u""), nullptr) << "reported more than once";
  // Nor again at the end: the run ends without another box.
  ASSERT_TRUE(ClickButton(form, u"&Sair"));
  DWORD code = 99;
  ASSERT_TRUE(p.WaitExit(15000, &code));
  EXPECT_EQ(code, 0u);
}

TEST(DesktopPortuguese, WithoutDictionaryTextsStayAsWritten) {
  ProgramCopy copy(u"desktop_pt_nodic");
  Process p(copy.ExePath());
  HWND form = WaitForMainWindow(p.Id());
  ASSERT_NE(form, nullptr);
  EXPECT_NE(FindButton(form, u"&Exit"), nullptr);
  EXPECT_NE(FindButton(form, u"&Apply"), nullptr);
  ::PostMessageW(form, WM_CLOSE, 0, 0);
  EXPECT_TRUE(p.WaitExit(15000));
}

} // namespace
