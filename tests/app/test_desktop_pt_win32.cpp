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
