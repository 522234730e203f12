#pragma once
// What the UI tests share: a form laid out like the program's tray window,
// the application object around each test, a bounded message loop and a
// picture of a window.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "core/Platform.h"
#include "core/WinHandles.h"
#include "support/BmpPicture_win32.h"
#include "ui/Forms.h"
#include "ui/Menus.h"
#include "ui/StatusBar.h"
#include "ui/StdCtrls.h"
#include "ui/TrayIcon.h"

namespace quillon::uitest {

// The glyph resource the UI test programs carry beside the program's icon (its OK glyph: 16
// and 32 pixel images).
constexpr int kTestGlyph = 101;

// Runs the message loop until `done` holds, at most `ms` milliseconds.
inline bool PumpUntil(const std::function<bool()>& done, int ms = 5000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    Application->ProcessMessages();
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return true;
}

inline win::icon StockGlyph(LPCWSTR id) {
  return win::icon::owned(static_cast<HICON>(::CopyImage(::LoadIconW(nullptr, id), IMAGE_ICON, 16, 16, 0)));
}

// A form laid out like the program's tray window.
class TTestForm : public TForm {
public:
  explicit TTestForm(TComponent* owner) : TForm(owner) {
    LoadStoredSettings(*this, [this] {
      SetName(u"TestFRM");
      SetCaption(u"Quillon UI test");
      SetBorderStyle(TFormBorderStyle::bsSingle);
      SetClientSize(514, 224);
      SetConstraints(520, 250, 520, 250);
      StatusBar1 = new TStatusBar(this);
      StatusBar1->SetName(u"StatusBar1");
      StatusBar1->SetParent(this);
      StatusBar1->SetBounds(0, 205, 514, 19);
      StatusBar1->Panels()->Add()->SetText(u"Ready");
      PTop = new TPanel(this);
      PTop->SetName(u"PTop");
      PTop->SetParent(this);
      PTop->SetAlign(TAlign::alTop);
      PTop->SetBounds(0, 0, 514, 10);
      PBottom = new TPanel(this);
      PBottom->SetName(u"PBottom");
      PBottom->SetParent(this);
      PBottom->SetAlign(TAlign::alBottom);
      PBottom->SetBounds(0, 153, 514, 52);
      BTNExit = MakeButton(u"BTNExit", u"&Exit", 218, StockGlyph(IDI_ERROR));
      BTNExit->SetCancel(true);
      BTNOk = MakeButton(u"BTNOk", u"&OK", 314, StockGlyph(IDI_INFORMATION));
      BTNOk->SetDefault(true);
      BTNApply = MakeButton(u"BTNApply", u"&Apply", 409, StockGlyph(IDI_WARNING));
      BTNApply->SetDefault(true);
      BTNApply->SetTabOrder(0);
      BTNOk->SetTabOrder(1);
      BTNExit->SetTabOrder(2);
      PM_Tray = new TPopupMenu(this);
      PM_Tray->SetName(u"PM_Tray");
      for (const char16_t* caption : {u"Restore", u"-", u"Exit"}) {
        auto* item = new TMenuItem(this);
        item->SetCaption(caption);
        PM_Tray->Items()->Add(item);
      }
      TrayIcon = new TTrayIcon(this);
      TrayIcon->SetName(u"TrayIcon");
      TrayIcon->SetPopupMenu(PM_Tray);
      TrayIcon->SetHint(u"Quillon test");
      TrayIcon->OnDblClick = TNotifyEvent::Bind<&TTestForm::Count>(this);
      ApplicationEvents1 = new TApplicationEvents(this);
      ApplicationEvents1->OnActivate = TNotifyEvent::Bind<&TTestForm::Activated>(this);
      ApplicationEvents1->OnMinimize = TNotifyEvent::Bind<&TTestForm::Minimized>(this);
      OnCreate = TNotifyEvent::Bind<&TTestForm::FormCreate>(this);
      OnShow = TNotifyEvent::Bind<&TTestForm::FormShow>(this);
    });
  }

  TButton* MakeButton(const char16_t* name, const char16_t* caption, int left, win::icon glyph) {
    auto* b = new TButton(this);
    b->SetName(name);
    b->SetParent(PBottom);
    b->SetBounds(left, 17, 90, 25);
    b->SetAnchors(akRight | akBottom);
    b->SetCaption(caption);
    b->SetGlyph(std::move(glyph));
    b->OnClick = TNotifyEvent::Bind<&TTestForm::ButtonClick>(this);
    return b;
  }

  void FormCreate(TObject*) { ++creates; }
  void FormShow(TObject*) { ++shows; }
  void ButtonClick(TObject* sender) {
    lastClicked = static_cast<TButton*>(sender);
    if (throwOnClick) throw Exception(u"Button failed");
  }
  void Count(TObject*) { ++dblClicks; }
  void Activated(TObject*) { ++activations; }
  void Minimized(TObject*) { ++minimizes; }

  HWND ButtonWindow(const wchar_t* caption) { return ::FindWindowExW(PBottom->Handle(), nullptr, L"Button", caption); }

  TStatusBar* StatusBar1 = nullptr;
  TPanel *PTop = nullptr, *PBottom = nullptr;
  TButton *BTNExit = nullptr, *BTNOk = nullptr, *BTNApply = nullptr;
  TPopupMenu* PM_Tray = nullptr;
  TTrayIcon* TrayIcon = nullptr;
  TApplicationEvents* ApplicationEvents1 = nullptr;
  int creates = 0, shows = 0, dblClicks = 0, activations = 0, minimizes = 0;
  TButton* lastClicked = nullptr;
  bool throwOnClick = false;
};

class UiTest : public ::testing::Test {
protected:
  void SetUp() override {
    app_ = std::make_unique<TApplication>();
    ASSERT_EQ(Application, app_.get());
    app_->SetTitle(u"Quillon UI test");
    app_->Initialize();
    app_->OnException = TExceptionEvent::Bind<&UiTest::Caught>(this);
  }
  void TearDown() override { app_.reset(); }
  void Caught(TObject*, const std::exception& e) {
    auto* ours = dynamic_cast<const Exception*>(&e);
    caught_.push_back(ours ? ours->Message() : FromUtf8(e.what()));
  }

  std::unique_ptr<TApplication> app_;
  std::vector<String> caught_;
};

// What `window` draws of itself (frame, client area and children, also the
// parts beyond the screen's edge), as the bytes of a 24-bit BMP file.
inline std::string WindowPicture(HWND window) {
  RECT r{};
  if (!::GetWindowRect(window, &r)) return {};
  // From the window's own surface (PrintWindow and WM_PRINT under wine give
  // the background only).
  HDC own = ::GetWindowDC(window);
  std::string bytes = testsupport::BmpPicture(own, 0, 0, r.right - r.left, r.bottom - r.top);
  ::ReleaseDC(window, own);
  return bytes;
}

// The colour at (x, y) (from the top left) of a picture WindowPicture made;
// CLR_INVALID outside it.
inline COLORREF PictureColour(const std::string& bmp, int x, int y) {
  if (bmp.size() < sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)) return CLR_INVALID;
  BITMAPINFOHEADER bi;
  std::memcpy(&bi, bmp.data() + sizeof(BITMAPFILEHEADER), sizeof bi);
  if (x < 0 || y < 0 || x >= bi.biWidth || y >= bi.biHeight) return CLR_INVALID;
  const size_t stride = size_t((bi.biWidth * 3 + 3) & ~3);
  const size_t at = sizeof(BITMAPFILEHEADER) + sizeof bi + stride * size_t(bi.biHeight - 1 - y) + size_t(x) * 3;
  if (at + 3 > bmp.size()) return CLR_INVALID;
  const auto* p = reinterpret_cast<const unsigned char*>(bmp.data() + at);
  return RGB(p[2], p[1], p[0]);
}

} // namespace quillon::uitest
