// The tray-style form at several dpis: started at 96, 144 and 192 dpi (wine's
// LogPixels, in a process of its own each), and moved through 96 -> 144 ->
// 192 -> 96 by WM_DPICHANGED, it has the same layout, font and glyphs; under
// a high-contrast scheme it draws in the system's colours. Pictures of each
// go to the test's folder. These tests change settings of the whole session
// (its dpi, its colours): the program runs alone (RUN_SERIAL).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "core/Platform.h"
#include "core/ScopeExit.h"
#include "ui/ui_test_support.h"

#include <commctrl.h>
#include <uxtheme.h>

using namespace quillon;
using namespace quillon::uitest;

namespace {

const char* const kReportVariable = "QUILLON_DPI_REPORT";

// What a window at one dpi shows, control by control.
struct Part {
  int left = 0, top = 0, width = 0, height = 0;
  int parentHeight = 0; // the parent's client height
  int font = 0;         // the font's character height
  int extra = 0;        // the status bar's first part; a button's glyph size
  int glyphBitmap = 0;  // a button's glyph as loaded, in pixels
  bool fits = true;     // inside its parent; a button's glyph and caption inside it
};
using Layout = std::map<std::string, Part>;

int FontHeight(HWND wnd) {
  auto font = reinterpret_cast<HFONT>(::SendMessageW(wnd, WM_GETFONT, 0, 0));
  LOGFONTW lf{};
  return font && ::GetObjectW(font, sizeof lf, &lf) ? lf.lfHeight : 0;
}

int IconSide(HICON icon) {
  ICONINFO info{};
  if (!icon || !::GetIconInfo(icon, &info)) return 0;
  win::unique_hgdiobj color(info.hbmColor), mask(info.hbmMask);
  BITMAP bm{};
  ::GetObjectW(color ? color.get() : mask.get(), sizeof bm, &bm);
  return bm.bmWidth;
}

Layout Measure(TTestForm& form) {
  Layout out;
  RECT wr{};
  ::GetWindowRect(form.Handle(), &wr);
  out["form"] = Part{0, 0, wr.right - wr.left, wr.bottom - wr.top, 0, FontHeight(form.Handle())};
  auto add = [&](const char* name, TWindowPart* c) {
    Part p{c->Left(), c->Top(), c->Width(), c->Height(), c->Parent()->ClientHeight(), FontHeight(c->Handle())};
    p.fits = p.left >= 0 && p.top >= 0 && p.left + p.width <= c->Parent()->ClientWidth() &&
             p.top + p.height <= p.parentHeight;
    if (auto* b = dynamic_cast<TButton*>(c)) {
      p.extra = b->GlyphSize();
      p.glyphBitmap = IconSide(b->Glyph());
      HDC dc = ::GetDC(b->Handle());
      HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(b->Handle(), WM_GETFONT, 0, 0)));
      RECT text{};
      ::DrawTextW(dc, W(b->Caption()), -1, &text, DT_SINGLELINE | DT_CALCRECT);
      ::SelectObject(dc, old);
      ::ReleaseDC(b->Handle(), dc);
      p.fits = p.fits && b->GlyphSize() + b->GlyphSize() / 4 + text.right < p.width && text.bottom < p.height &&
               b->GlyphSize() < p.height;
    }
    if (auto* s = dynamic_cast<TStatusBar*>(c)) {
      int edges[4] = {};
      if (::SendMessageW(s->Handle(), SB_GETPARTS, 4, reinterpret_cast<LPARAM>(edges)) >= 1) p.extra = edges[0];
    }
    out[name] = p;
  };
  add("StatusBar1", form.StatusBar1);
  add("PTop", form.PTop);
  add("PBottom", form.PBottom);
  add("BTNExit", form.BTNExit);
  add("BTNOk", form.BTNOk);
  add("BTNApply", form.BTNApply);
  return out;
}

std::string Write(const Layout& layout) {
  std::ostringstream os;
  for (const auto& [name, p] : layout)
    os << name << ' ' << p.left << ' ' << p.top << ' ' << p.width << ' ' << p.height << ' ' << p.parentHeight << ' '
       << p.font << ' ' << p.extra << ' ' << p.glyphBitmap << ' ' << p.fits << '\n';
  return os.str();
}

Layout Read(const std::string& text) {
  Layout layout;
  std::istringstream is(text);
  std::string name;
  std::getline(is, name); // "dpi N"
  Part p;
  while (is >> name >> p.left >> p.top >> p.width >> p.height >> p.parentHeight >> p.font >> p.extra >> p.glyphBitmap >>
         p.fits)
    layout[name] = p;
  return layout;
}

// A form as the tests show it: its Apply glyph comes from a resource with 16
// and 32 pixel images, the others are fixed pictures.
TTestForm* ShowForm(TApplication& app) {
  auto* form = app.CreateForm<TTestForm>();
  form->BTNApply->SetGlyphResource(::GetModuleHandleW(nullptr), kTestGlyph);
  form->StatusBar1->Panels()->Add()->SetText(u"second"); // the first one's width then shows
  form->SetBounds(0, 0, 520, 250);
  form->Show();
  PumpUntil([] { return false; }, 200); // painted
  return form;
}

// Beside the test program, where the test's output is kept.
String InTestFolder(const String& name) {
  const String exe = platform::ExecutablePath();
  return exe.substr(0, exe.find_last_of(u'\\') + 1) + name;
}

void SavePicture(HWND wnd, const String& name) {
  const String path = InTestFolder(name);
  ASSERT_EQ(platform::WriteFileBytes(path, WindowPicture(wnd)), 0u);
  std::cout << "picture: " << ToUtf8(path) << std::endl;
}

// HKCU\Control Panel\Desktop LogPixels, which wine reads when a process starts.
class SessionDpi {
public:
  SessionDpi() {
    DWORD size = sizeof saved_;
    had_ = ::RegGetValueW(HKEY_CURRENT_USER, kKey, L"LogPixels", RRF_RT_REG_DWORD, nullptr, &saved_, &size) ==
           ERROR_SUCCESS;
  }
  ~SessionDpi() {
    if (had_) Set(saved_);
    else ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"LogPixels");
  }
  static bool Set(DWORD dpi) {
    return ::RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"LogPixels", REG_DWORD, &dpi, sizeof dpi) == ERROR_SUCCESS;
  }

private:
  static constexpr const wchar_t* kKey = L"Control Panel\\Desktop";
  DWORD saved_ = 96;
  bool had_ = false;
};

// This program again, running only ReportLayout, at the session's dpi then.
Layout LayoutOfAProcessStartedAt(int dpi) {
  if (!SessionDpi::Set(DWORD(dpi))) return {};
  const String report = InTestFolder(u"ui-dpi-" + FromUtf8(std::to_string(dpi)) + u".txt");
  platform::DeleteFileAt(report);
  String command = u"\"" + platform::ExecutablePath() + u"\" --gtest_filter=UiDpi.ReportLayout";
  ::SetEnvironmentVariableW(L"QUILLON_DPI_REPORT", W(report));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring line(W(command));
  const BOOL started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  ::SetEnvironmentVariableW(L"QUILLON_DPI_REPORT", nullptr);
  if (!started) return {};
  win::unique_handle process(pi.hProcess), thread(pi.hThread);
  if (::WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) return {};
  std::string text;
  if (platform::ReadFileBytes(report, text) != 0) return {};
  return Read(text);
}

// Compares a form whose dpi changed with one started at that dpi. wine draws
// the frame at the session's dpi whatever a window's own (Windows scales a
// per-monitor v2 window's frame with it), so the changed window's client area
// is taller by the caption's difference: what stands on the bottom edge is
// compared by its distance to that edge.
void ExpectSameLayout(const Layout& changed, const Layout& started) {
  ASSERT_EQ(changed.size(), started.size());
  for (const auto& [name, want] : started) {
    SCOPED_TRACE(name);
    const Part& got = changed.at(name);
    const bool onBottom = name == "StatusBar1" || name == "PBottom";
    EXPECT_NEAR(got.left, want.left, 1);
    if (onBottom) {
      EXPECT_NEAR(got.parentHeight - got.top, want.parentHeight - want.top, 1);
    } else {
      EXPECT_NEAR(got.top, want.top, 1);
    }
    EXPECT_NEAR(got.width, want.width, 1);
    EXPECT_NEAR(got.height, want.height, 1);
    EXPECT_EQ(got.font, want.font);
    EXPECT_NEAR(got.extra, want.extra, 1);
    EXPECT_EQ(got.glyphBitmap, want.glyphBitmap);
    EXPECT_TRUE(got.fits) << "clipped";
  }
}

class UiDpi : public UiTest {};

// Run by LayoutOfAProcessStartedAt in a process of its own.
TEST_F(UiDpi, ReportLayout) {
  const char* report = std::getenv(kReportVariable);
  if (!report) GTEST_SKIP() << "run by StartsAndChangesAtEachDpiGiveTheSameLayout";
  auto* form = ShowForm(*app_);
  const int dpi = form->Dpi();
  SavePicture(form->Handle(), u"ui-dpi-" + FromUtf8(std::to_string(dpi)) + u".bmp");
  ASSERT_EQ(platform::WriteFileBytes(FromUtf8(report), "dpi " + std::to_string(dpi) + "\n" + Write(Measure(*form))),
            0u);
}

TEST_F(UiDpi, StartsAndChangesAtEachDpiGiveTheSameLayout) {
  std::map<int, Layout> started;
  {
    SessionDpi restore;
    for (int dpi : {96, 144, 192}) {
      SCOPED_TRACE(dpi);
      Layout layout = LayoutOfAProcessStartedAt(dpi);
      ASSERT_FALSE(layout.empty()) << "no report from the process at " << dpi;
      started[dpi] = layout;
    }
  }
  // Started at 144: the glyph is drawn from the resource's 32-pixel image
  // scaled to 24, not from the 16-pixel one stretched.
  EXPECT_EQ(started[144].at("BTNApply").glyphBitmap, 24);
  EXPECT_EQ(started[192].at("BTNApply").glyphBitmap, 32);
  EXPECT_EQ(started[144].at("form").width, 780);
  EXPECT_EQ(started[192].at("form").height, 500);

  auto* form = ShowForm(*app_);
  if (form->Dpi() != 96) GTEST_SKIP() << "the session is not at 96 dpi";
  ExpectSameLayout(Measure(*form), started[96]);
  for (int dpi : {144, 192, 96}) {
    SCOPED_TRACE(dpi);
    RECT now{};
    ::GetWindowRect(form->Handle(), &now);
    const int old = form->Dpi();
    // As Windows suggests it: the same place, the size scaled.
    RECT suggested{now.left + 10, now.top + 5, now.left + 10 + ::MulDiv(now.right - now.left, dpi, old),
                   now.top + 5 + ::MulDiv(now.bottom - now.top, dpi, old)};
    ASSERT_TRUE(
        ::PostMessageW(form->Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested)));
    ASSERT_TRUE(PumpUntil([&] { return form->Dpi() == dpi; }));
    RECT after{};
    ::GetWindowRect(form->Handle(), &after);
    EXPECT_TRUE(::EqualRect(&after, &suggested)) << "the window takes the suggested rectangle";
    ExpectSameLayout(Measure(*form), started[dpi]);
    PumpUntil([] { return false; }, 200);
    SavePicture(form->Handle(), u"ui-dpi-changed-to-" + FromUtf8(std::to_string(dpi)) + u".bmp");
  }
}

// The notification area's icon follows the dpi of the tray's window: the
// small-icon size there, sent to the shell again.
TEST_F(UiDpi, TrayIconTakesTheSmallIconSizeOfTheNewDpi) {
  auto* form = app_->CreateForm<TTestForm>();
  TTrayIcon* tray = form->TrayIcon;
  ASSERT_NO_THROW(tray->SetVisible(true));
  ScopeExit hide([&] { tray->SetVisible(false); });
  EXPECT_EQ(IconSide(tray->Icon()), ::GetSystemMetrics(SM_CXSMICON));
  for (int dpi : {144, 192, 96}) {
    SCOPED_TRACE(dpi);
    RECT r{0, 0, 0, 0};
    ASSERT_TRUE(::PostMessageW(tray->Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&r)));
    const int side = SystemMetricForDpi(SM_CXSMICON, dpi);
    EXPECT_TRUE(PumpUntil([&] { return IconSide(tray->Icon()) == side; }));
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = tray->Handle();
    nid.uID = TTrayIcon::kIconId;
    EXPECT_TRUE(::Shell_NotifyIconW(NIM_MODIFY, &nid)) << "still in the notification area";
  }
}

// A high-contrast scheme's colours for the whole session while it lives; the
// earlier ones after.
class HighContrastColours {
public:
  HighContrastColours() {
    for (size_t i = 0; i < std::size(kElements); ++i) saved_[i] = ::GetSysColor(kElements[i]);
    const COLORREF scheme[] = {RGB(0, 0, 0),       RGB(255, 255, 255), RGB(255, 255, 255),
                               RGB(0, 255, 0),     RGB(255, 255, 255), RGB(128, 128, 128),
                               RGB(255, 255, 255), RGB(0, 0, 0),       RGB(255, 255, 255)};
    ok_ = ::SetSysColors(int(std::size(kElements)), kElements, scheme) != FALSE;
  }
  ~HighContrastColours() { ::SetSysColors(int(std::size(kElements)), kElements, saved_); }
  bool Ok() const { return ok_; }

private:
  static constexpr INT kElements[] = {COLOR_BTNFACE,    COLOR_BTNTEXT,      COLOR_WINDOWFRAME,
                                      COLOR_GRAYTEXT,   COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW,
                                      COLOR_WINDOWTEXT, COLOR_WINDOW,       COLOR_3DLIGHT};
  COLORREF saved_[std::size(kElements)] = {};
  bool ok_ = false;
};

// Known points of the form in its picture: the empty client area, a
// button's face beside its glyph, the status bar's last part.
struct Points {
  POINT background, face, status;
  POINT defaultFrame; // the left edge of the focused button, BTNExit
  RECT button;        // BTNApply
};

Points KnownPoints(TTestForm& form) {
  RECT wr{};
  ::GetWindowRect(form.Handle(), &wr);
  POINT origin{0, 0};
  ::ClientToScreen(form.Handle(), &origin);
  const int dx = origin.x - wr.left, dy = origin.y - wr.top;
  TButton& b = *form.BTNApply;
  const int bl = dx + form.PBottom->Left() + b.Left(), bt = dy + form.PBottom->Top() + b.Top();
  Points p;
  p.background = {dx + form.ClientWidth() / 2, dy + form.PTop->Height() + 20};
  p.face = {bl + 4, bt + b.Height() / 2};
  p.status = {dx + form.ClientWidth() - 12, dy + form.StatusBar1->Top() + form.StatusBar1->Height() / 2};
  p.button = {bl, bt, bl + b.Width(), bt + b.Height()};
  TButton& e = *form.BTNExit;
  p.defaultFrame = {dx + form.PBottom->Left() + e.Left(), dy + form.PBottom->Top() + e.Top() + e.Height() / 2};
  return p;
}

int PixelsOf(const std::string& picture, const RECT& r, COLORREF colour) {
  int n = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) n += PictureColour(picture, x, y) == colour;
  return n;
}

// The form, the buttons' faces and texts and the status bar take the system's
// colours: under a high-contrast scheme they are its colours, not fixed ones.
// wine cannot turn the high-contrast setting itself on (SPI_SETHIGHCONTRAST
// is not implemented there), so the test sets the scheme's colours and takes
// the controls' visual styles off (SetWindowTheme), as the setting does.
TEST_F(UiDpi, HighContrastColoursReachTheFormTheButtonsAndTheStatusBar) {
  auto* form = ShowForm(*app_);
  for (TWindowPart* c : {static_cast<TWindowPart*>(form->StatusBar1), static_cast<TWindowPart*>(form->BTNExit),
                         static_cast<TWindowPart*>(form->BTNOk), static_cast<TWindowPart*>(form->BTNApply)})
    ::SetWindowTheme(c->Handle(), L" ", L" "); // no style of that name: none (wine takes no empty name)
  ::SetFocus(form->BTNExit->Handle());
  PumpUntil([] { return false; }, 200);
  const Points at = KnownPoints(*form);
  const COLORREF face = ::GetSysColor(COLOR_BTNFACE), text = ::GetSysColor(COLOR_BTNTEXT);
  const std::string normal = WindowPicture(form->Handle());
  ASSERT_EQ(platform::WriteFileBytes(InTestFolder(u"ui-normal-colours.bmp"), normal), 0u);
  EXPECT_EQ(PictureColour(normal, at.background.x, at.background.y), face);
  EXPECT_EQ(PictureColour(normal, at.face.x, at.face.y), face);
  EXPECT_EQ(PictureColour(normal, at.status.x, at.status.y), face);
  EXPECT_GT(PixelsOf(normal, at.button, text), 10) << "the caption";

  std::string contrast;
  {
    HighContrastColours scheme;
    ASSERT_TRUE(scheme.Ok());
    ASSERT_NE(face, RGB(0, 0, 0));
    EXPECT_TRUE(PumpUntil([&] {
      contrast = WindowPicture(form->Handle());
      return PictureColour(contrast, at.status.x, at.status.y) == RGB(0, 0, 0) &&
             PictureColour(contrast, at.face.x, at.face.y) == RGB(0, 0, 0);
    })) << "drawn again in the new colours";
    ASSERT_EQ(platform::WriteFileBytes(InTestFolder(u"ui-high-contrast.bmp"), contrast), 0u);
    std::cout << "pictures: " << ToUtf8(InTestFolder(u"ui-normal-colours.bmp")) << ", "
              << ToUtf8(InTestFolder(u"ui-high-contrast.bmp")) << std::endl;
  }
  EXPECT_EQ(PictureColour(contrast, at.background.x, at.background.y), RGB(0, 0, 0));
  EXPECT_EQ(PictureColour(contrast, at.face.x, at.face.y), RGB(0, 0, 0));
  EXPECT_EQ(PictureColour(contrast, at.status.x, at.status.y), RGB(0, 0, 0));
  EXPECT_GT(PixelsOf(contrast, at.button, RGB(255, 255, 255)), 10) << "the caption, in the scheme's text colour";
  EXPECT_EQ(PixelsOf(contrast, at.button, face), 0) << "nothing left in the old face colour";
  EXPECT_EQ(PictureColour(contrast, at.defaultFrame.x, at.defaultFrame.y), RGB(255, 255, 255))
      << "the default button's frame in the scheme's frame colour";
}

} // namespace
