// Window geometry stored in and restored from the INI file, on real windows.
#include <gtest/gtest.h>

#include <string>

#include "core/Exceptions.h"
#include "core/Platform.h"
#include "core/WinHandles.h"
#include "foundation/FileLocations.h"
#include "foundation/FormGeometry.h"
#include "foundation/IniFile.h"
#include "foundation/ShellHelpers.h"
#include "ini_test_support.h"

using namespace quillon;

namespace {

// A plain window seen through the geometry interface. Bounds of a minimised
// or maximised window are its restored bounds, as the form reports them.
class TestWindow : public TGeometryWindow {
public:
  explicit TestWindow(HWND parent = nullptr, DWORD style = WS_OVERLAPPEDWINDOW) {
    wnd_.reset(::CreateWindowExW(0, ClassName(), L"geometry", style | (parent ? WS_CHILD : 0), 10, 20, 300, 200, parent,
                                 nullptr, ::GetModuleHandleW(nullptr), nullptr));
  }
  HWND Handle() const { return wnd_.get(); }
  void ShowNormal() { ::ShowWindow(Handle(), SW_SHOWNORMAL); }

  TWindowState GetWindowState() const override {
    if (::IsIconic(Handle())) return TWindowState::wsMinimized;
    if (::IsZoomed(Handle())) return TWindowState::wsMaximized;
    return TWindowState::wsNormal;
  }
  void SetWindowState(TWindowState s) override {
    ::ShowWindow(Handle(), s == TWindowState::wsMinimized   ? SW_MINIMIZE
                           : s == TWindowState::wsMaximized ? SW_MAXIMIZE
                                                            : SW_RESTORE);
  }
  RECT Bounds() const {
    WINDOWPLACEMENT wp = {};
    wp.length = sizeof wp;
    RECT r{};
    if (::IsIconic(Handle()) || ::IsZoomed(Handle())) {
      ::GetWindowPlacement(Handle(), &wp);
      return wp.rcNormalPosition;
    }
    ::GetWindowRect(Handle(), &r);
    if (HWND p = ::GetParent(Handle())) ::MapWindowPoints(nullptr, p, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  void SetBounds(int l, int t, int w, int h) {
    if (::IsIconic(Handle()) || ::IsZoomed(Handle())) {
      WINDOWPLACEMENT wp = {};
      wp.length = sizeof wp;
      ::GetWindowPlacement(Handle(), &wp);
      wp.rcNormalPosition = RECT{l, t, l + w, t + h};
      ::SetWindowPlacement(Handle(), &wp);
    } else {
      ::SetWindowPos(Handle(), nullptr, l, t, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  int GetLeft() const override { return Bounds().left; }
  int GetTop() const override { return Bounds().top; }
  int GetWidth() const override { return Bounds().right - Bounds().left; }
  int GetHeight() const override { return Bounds().bottom - Bounds().top; }
  void SetLeft(int v) override { SetBounds(v, GetTop(), GetWidth(), GetHeight()); }
  void SetTop(int v) override { SetBounds(GetLeft(), v, GetWidth(), GetHeight()); }
  void SetWidth(int v) override { SetBounds(GetLeft(), GetTop(), v, GetHeight()); }
  void SetHeight(int v) override { SetBounds(GetLeft(), GetTop(), GetWidth(), v); }
  bool GetParentSize(int& w, int& h) const override {
    HWND p = ::GetParent(Handle());
    if (!p) return false;
    RECT r;
    ::GetWindowRect(p, &r);
    w = r.right - r.left;
    h = r.bottom - r.top;
    return true;
  }

private:
  static const wchar_t* ClassName() {
    static ATOM atom = [] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = ::DefWindowProcW;
      wc.hInstance = ::GetModuleHandleW(nullptr);
      wc.lpszClassName = L"QuillonGeometryTest";
      wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
      return ::RegisterClassW(&wc);
    }();
    return reinterpret_cast<const wchar_t*>(static_cast<uintptr_t>(atom));
  }
  win::unique_hwnd wnd_;
};

class FormGeometryTest : public quillon::testing::IniFileFixture {
protected:
  void SetUp() override {
    IniFileFixture::SetUp();
    screen_ = PrimaryScreenSize();
  }
  std::string Section(int scrW, int scrH, const std::string& rest) {
    return "[FORM_W]\r\nScrWidth=" + std::to_string(scrW) + "\r\nScrHeight=" + std::to_string(scrH) + "\r\n" + rest;
  }

  TScreenSize screen_;
};

TEST_F(FormGeometryTest, LoadAppliesStoredGeometryWhenOneScreenDimensionMatches) {
  const int w = screen_.Width, h = screen_.Height;
  const std::string bounds = "Left=40\r\nTop=50\r\nWidth=220\r\nHeight=130\r\n";
  const struct {
    const char* name;
    std::string ini;
    bool applied;
  } cases[] = {
      {"width equal, height differs", Section(w, h + 1, "WindowState=1\r\n" + bounds), true},
      {"height equal, width differs", Section(w + 7, h, "WindowState=1\r\n" + bounds), true},
      {"both equal, no WindowState", Section(w, h, bounds), true},
      {"hexadecimal entries", Section(w, h, "Left=0x28\r\nTop=0x32\r\nWidth=0xDC\r\nHeight=0x82\r\n"), true},
      {"both differ", Section(w + 1, h + 1, "WindowState=1\r\n" + bounds), false},
      {"no screen entries", "[FORM_W]\r\n" + bounds, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(c.ini);
    TestWindow win;
    win.ShowNormal();
    LoadFormGeometry(win, u"W", path_);
    EXPECT_EQ(win.GetWindowState(), TWindowState::wsNormal);
    if (c.applied) {
      EXPECT_EQ(win.GetLeft(), 40);
      EXPECT_EQ(win.GetTop(), 50);
      EXPECT_EQ(win.GetWidth(), 220);
      EXPECT_EQ(win.GetHeight(), 130);
    } else {
      // Neither applied nor centred.
      EXPECT_EQ(win.GetLeft(), 10);
      EXPECT_EQ(win.GetTop(), 20);
      EXPECT_EQ(win.GetWidth(), 300);
      EXPECT_EQ(win.GetHeight(), 200);
    }
  }
}

// Saved on a monitor that is gone: the window comes back where it can be
// reached, title bar on screen, its size kept. One that a monitor shows,
// even in part, is applied exactly as stored.
TEST_F(FormGeometryTest, LoadKeepsTheWindowOnAMonitor) {
  const int w = screen_.Width, h = screen_.Height;
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  ASSERT_TRUE(::GetMonitorInfoW(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi));
  const RECT work = mi.rcWork;
  const struct {
    const char* name;
    int left, top;
    bool moved;
  } cases[] = {
      {"left beyond the right edge", w + 100, 50, true},      {"above the top edge", 40, -1000, true},
      {"beyond the bottom right corner", w + 5, h + 5, true}, {"on screen", 40, 50, false},
      {"partly beyond the right edge", w - 60, 50, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(Section(w, h,
                       "WindowState=1\r\nLeft=" + std::to_string(c.left) + "\r\nTop=" + std::to_string(c.top) +
                           "\r\nWidth=220\r\nHeight=130\r\n"));
    TestWindow win;
    win.ShowNormal();
    LoadFormGeometry(win, u"W", path_);
    EXPECT_EQ(win.GetWidth(), 220);
    EXPECT_EQ(win.GetHeight(), 130);
    if (c.moved) {
      EXPECT_GE(win.GetLeft(), work.left);
      EXPECT_LE(win.GetLeft() + 220, work.right);
      EXPECT_GE(win.GetTop(), work.top) << "the title bar is on screen";
      EXPECT_LE(win.GetTop() + 130, work.bottom);
    } else {
      EXPECT_EQ(win.GetLeft(), c.left);
      EXPECT_EQ(win.GetTop(), c.top);
    }
  }
  // Larger than the work area: as large as it, at its corner.
  WriteBytes(Section(
      w, h, "Left=" + std::to_string(w + 100) + "\r\nTop=0\r\nWidth=" + std::to_string(w * 2) + "\r\nHeight=130\r\n"));
  TestWindow wide;
  wide.ShowNormal();
  LoadFormGeometry(wide, u"W", path_);
  EXPECT_EQ(wide.GetLeft(), work.left);
  EXPECT_EQ(wide.GetWidth(), work.right - work.left);
}

TEST_F(FormGeometryTest, LoadCentresWhenSectionAbsentOrEmpty) {
  const struct {
    const char* name;
    std::string ini; // empty: no file
  } cases[] = {
      {"no file", ""},
      {"other section only", "[FORM_Other]\r\nLeft=1\r\n"},
      {"header without entries", "[FORM_W]\r\n; a comment only\r\n[Next]\r\nx=1\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::DeleteFileAt(path_);
    if (!c.ini.empty()) WriteBytes(c.ini);
    TestWindow win;
    win.ShowNormal();
    LoadFormGeometry(win, u"W", path_);
    EXPECT_EQ(win.GetTop(), (screen_.Height - 200) / 2);
    EXPECT_EQ(win.GetLeft(), (screen_.Width - 300) / 2);
    EXPECT_EQ(win.GetWidth(), 300);
    EXPECT_EQ(win.GetHeight(), 200);
    EXPECT_EQ(win.GetWindowState(), TWindowState::wsNormal);
    if (c.ini.empty()) {
      EXPECT_FALSE(platform::FileExists(path_)) << "nothing written";
    }
  }
}

TEST_F(FormGeometryTest, LoadCentresAChildInItsParent) {
  TestWindow parent;
  ::SetWindowPos(parent.Handle(), nullptr, 0, 0, 400, 301, SWP_NOZORDER);
  parent.ShowNormal();
  TestWindow child(parent.Handle(), WS_VISIBLE);
  LoadFormGeometry(child, u"W", path_);
  EXPECT_EQ(child.GetTop(), (301 - 200) / 2);
  EXPECT_EQ(child.GetLeft(), (400 - 300) / 2);
}

TEST_F(FormGeometryTest, LoadMaximisesWithoutBoundsAndMinimisesWithBounds) {
  const std::string bounds = "Left=40\r\nTop=50\r\nWidth=220\r\nHeight=130\r\n";
  {
    WriteBytes(Section(screen_.Width, screen_.Height, "WindowState=3\r\n" + bounds));
    TestWindow win;
    win.ShowNormal();
    LoadFormGeometry(win, u"W", path_);
    EXPECT_TRUE(::IsZoomed(win.Handle()));
    EXPECT_EQ(win.GetLeft(), 10) << "restored bounds untouched";
    EXPECT_EQ(win.GetWidth(), 300);
  }
  {
    WriteBytes(Section(screen_.Width, screen_.Height, "WindowState=2\r\n" + bounds));
    TestWindow win;
    win.ShowNormal();
    LoadFormGeometry(win, u"W", path_);
    EXPECT_TRUE(::IsIconic(win.Handle()));
    EXPECT_EQ(win.GetLeft(), 40);
    EXPECT_EQ(win.GetTop(), 50);
    EXPECT_EQ(win.GetWidth(), 220);
    EXPECT_EQ(win.GetHeight(), 130);
  }
  {
    // Any other state leaves the window as it is.
    WriteBytes(Section(screen_.Width, screen_.Height, "WindowState=7\r\n" + bounds));
    TestWindow win;
    win.ShowNormal();
    LoadFormGeometry(win, u"W", path_);
    EXPECT_EQ(win.GetWindowState(), TWindowState::wsNormal);
    EXPECT_EQ(win.GetLeft(), 40);
  }
}

TEST_F(FormGeometryTest, LoadWithMissingEntriesSetsZero) {
  WriteBytes(Section(screen_.Width, screen_.Height, "Left=40\r\nTop=50\r\nHeight=130\r\n"));
  TestWindow win(nullptr, WS_POPUP); // no frame: nothing keeps a minimum width
  ::ShowWindow(win.Handle(), SW_SHOWNA);
  LoadFormGeometry(win, u"W", path_);
  EXPECT_EQ(win.GetWidth(), 0);
  EXPECT_EQ(win.GetHeight(), 130);
}

TEST_F(FormGeometryTest, SaveTwiceKeepsOneSectionOfSevenEntries) {
  WriteBytes("; comment\r\n[Other]\r\nkeep=1\r\n[FORM_W]\r\nTop=1\r\nExtra=x\r\n");
  TestWindow win;
  win.ShowNormal();
  win.SetBounds(30, 40, 250, 150);
  SaveFormGeometry(win, u"W", path_);
  win.SetBounds(31, 41, 251, 151);
  SaveFormGeometry(win, u"W", path_);
  const std::string scr =
      "ScrWidth=" + std::to_string(screen_.Width) + "\r\nScrHeight=" + std::to_string(screen_.Height);
  EXPECT_EQ(ReadBytes(), "[Other]\r\nkeep=1\r\n\r\n[FORM_W]\r\nTop=41\r\nExtra=x\r\n" + scr +
                             "\r\nWindowState=1\r\nWidth=251\r\nHeight=151\r\nLeft=31\r\n\r\n");

  platform::DeleteFileAt(path_);
  SaveFormGeometry(win, u"W", path_);
  SaveFormGeometry(win, u"W", path_);
  EXPECT_EQ(ReadBytes(),
            "[FORM_W]\r\n" + scr + "\r\nWindowState=1\r\nWidth=251\r\nHeight=151\r\nLeft=31\r\nTop=41\r\n\r\n");
}

TEST_F(FormGeometryTest, SaveRecordsStateAndRoundTrips) {
  TestWindow win;
  win.ShowNormal();
  win.SetBounds(30, 40, 250, 150);
  ::ShowWindow(win.Handle(), SW_MAXIMIZE);
  SaveFormGeometry(win, u"W", path_);
  TMemIniFile ini(path_);
  EXPECT_EQ(ini.ReadInteger(u"FORM_W", u"WindowState", 0), 3);
  ::ShowWindow(win.Handle(), SW_MINIMIZE);
  SaveFormGeometry(win, u"W", path_);
  TMemIniFile again(path_);
  EXPECT_EQ(again.ReadInteger(u"FORM_W", u"WindowState", 0), 2);
  EXPECT_EQ(again.ReadInteger(u"FORM_W", u"Left", 0), 30);

  TestWindow other;
  other.ShowNormal();
  LoadFormGeometry(other, u"W", path_);
  EXPECT_TRUE(::IsIconic(other.Handle()));
  EXPECT_EQ(other.GetLeft(), 30);
  EXPECT_EQ(other.GetTop(), 40);
  EXPECT_EQ(other.GetWidth(), 250);
  EXPECT_EQ(other.GetHeight(), 150);
}

TEST_F(FormGeometryTest, SaveKeepsUtf8WithBom) {
  WriteBytes("\xEF\xBB\xBF[Names]\r\nname=\xC3\xA9\r\n");
  TestWindow win;
  SaveFormGeometry(win, u"W", path_);
  const std::string text = ReadBytes();
  EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_NE(text.find("[Names]\r\nname=\xC3\xA9\r\n\r\n[FORM_W]\r\n"), std::string::npos);
}

TEST_F(FormGeometryTest, SaveIntoAFolderPathRaisesFileError) {
  ASSERT_TRUE(platform::ForceDirectories(u"geometry_folder.ini"));
  TestWindow win;
  EXPECT_THROW(SaveFormGeometry(win, u"W", u"geometry_folder.ini"), EFileError);
  ::RemoveDirectoryW(L"geometry_folder.ini");
}

// ---------------------------------------------------------------- locations

String ExeFolder() {
  String exe = platform::ExecutablePath();
  return exe.substr(0, exe.find_last_of(u'\\') + 1);
}

// A program that never sets DataInExeFolder keeps its files beside the
// executable (this one runs before any test changes the switch).
TEST(FileLocations, IniFileNameBesideTheExecutable) {
  String exe = platform::ExecutablePath();
  String expected = exe.substr(0, exe.rfind(u'.')) + u".ini";
  EXPECT_EQ(GetIniFileName(u""), expected);
  EXPECT_EQ(GetIniFileName(u"   "), expected);
  EXPECT_EQ(GetIniFileName(u" C:\\x\\my.ini "), u" C:\\x\\my.ini ") << "used as given, not trimmed";
  EXPECT_EQ(GetDefaultDataFolder(), ExeFolder());
  EXPECT_EQ(GetDataFolder(u"ignored"), ExeFolder());
}

TEST(FileLocations, DataFolderUnderApplicationData) {
  const String appData = GetAppDataPath();
  ASSERT_FALSE(appData.empty());
  EXPECT_NE(appData.back(), u'\\');
  SetApplicationTitle(u"QuillonGeometryTest");
  DataInExeFolder = false;
  const String titled = appData + u"\\QuillonGeometryTest\\";
  ::RemoveDirectoryW(W(titled));
  EXPECT_EQ(GetDataFolder(u"  "), titled);
  EXPECT_TRUE(platform::DirectoryExists(titled)) << "created when missing";
  EXPECT_EQ(GetDefaultDataFolder(), titled);
  const String exe = platform::ExecutablePath();
  const String exeName = exe.substr(exe.find_last_of(u'\\') + 1);
  EXPECT_EQ(GetIniFileName(u""), titled + exeName.substr(0, exeName.rfind(u'.')) + u".ini");
  const String named = appData + u"\\Quillon Named\\";
  EXPECT_EQ(GetDataFolder(u"Quillon Named"), named);
  EXPECT_TRUE(platform::DirectoryExists(named));
  ::RemoveDirectoryW(W(named));
  ::RemoveDirectoryW(W(titled));
  DataInExeFolder = true;
}

// This test program carries no version resource.
TEST(ExeVersion, EmptyWithoutVersionResource) { EXPECT_EQ(GetExeVersion(), u""); }

} // namespace
