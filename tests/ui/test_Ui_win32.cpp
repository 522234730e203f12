// The UI layer on real windows: a tray-style form with panels, buttons, a
// status bar, a popup menu and a tray icon; the application object's loop,
// notices and exception handler; modules; modal forms; the open dialog.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/Exceptions.h"
#include "core/MessageBoxes.h"
#include "core/Platform.h"
#include "foundation/FormGeometry.h"
#include "ui/Dialogs.h"
#include "ui/Forms.h"
#include "ui/StatusBar.h"
#include "ui/StdCtrls.h"
#include "ui/TrayIcon.h"
#include "ui/ui_test_support.h"

#include <shellapi.h>

using namespace quillon;
using namespace quillon::uitest;

namespace {

TEST_F(UiTest, FormIsLaidOutAndItsButtonsClick) {
  auto* form = app_->CreateForm<TTestForm>();
  EXPECT_EQ(app_->MainForm(), form);
  EXPECT_EQ(form->creates, 1);
  form->Show();
  EXPECT_EQ(form->shows, 1);
  // The application's title has the same text as the form's caption, so the class name is part of
  // the search.
  HWND wnd = ::FindWindowW(L"QuillonForm", L"Quillon UI test");
  ASSERT_NE(wnd, nullptr);
  EXPECT_EQ(wnd, form->Handle());
  EXPECT_TRUE(::IsWindowVisible(wnd));
  EXPECT_EQ(form->Width(), 520);
  EXPECT_EQ(form->Height(), 250);
  // The caption and the task switcher show the program's icon, both sizes.
  EXPECT_EQ(reinterpret_cast<HICON>(::GetClassLongPtrW(wnd, GCLP_HICON)),
            LoadApplicationIcon(::GetSystemMetrics(SM_CXICON)));
  EXPECT_EQ(reinterpret_cast<HICON>(::GetClassLongPtrW(wnd, GCLP_HICONSM)),
            LoadApplicationIcon(::GetSystemMetrics(SM_CXSMICON)));

  // Status bar at the bottom, the button panel above it, the top panel at the top.
  const int cw = form->ClientWidth(), ch = form->ClientHeight();
  // The outer size is fixed, so the client area depends on the window frame and the positions are
  // worked out from it. With a client height of 224 the bar starts at 205 and the panel at 153.
  EXPECT_EQ(form->StatusBar1->Top(), ch - 19);
  EXPECT_EQ(form->StatusBar1->Width(), cw);
  EXPECT_EQ(form->PBottom->Top(), ch - 19 - 52);
  EXPECT_EQ(form->PTop->Top(), 0);
  EXPECT_EQ(form->PTop->Height(), 10);
  // Anchored right: the designed 15-pixel gap to the right edge stays.
  EXPECT_EQ(form->BTNApply->Left() + form->BTNApply->Width(), cw - 15);
  EXPECT_EQ(form->BTNApply->Top(), 17);
  // Keyboard order Apply, OK, Exit.
  HWND first = ::GetNextDlgTabItem(wnd, nullptr, FALSE);
  EXPECT_EQ(first, form->BTNApply->Handle());
  EXPECT_EQ(::GetNextDlgTabItem(wnd, first, FALSE), form->BTNOk->Handle());

  HWND ok = form->ButtonWindow(L"&OK");
  ASSERT_EQ(ok, form->BTNOk->Handle());
  ::SendMessageW(ok, BM_CLICK, 0, 0);
  // SendMessageW returns after the window has handled the click, so the result can be checked
  // without running the loop.
  EXPECT_EQ(form->lastClicked, form->BTNOk);
  ::SendMessageW(form->ButtonWindow(L"&Exit"), BM_CLICK, 0, 0);
  EXPECT_EQ(form->lastClicked, form->BTNExit);
  form->BTNApply->SetEnabled(false);
  // Cleared first, as the Exit button from the previous click would otherwise still be there.
  // Click is called on the component itself, so its own handling of the disabled state is tested.
  form->lastClicked = nullptr;
  form->BTNApply->Click();
  EXPECT_EQ(form->lastClicked, nullptr) << "a disabled button does not click";
}

TEST_F(UiTest, ScalingMultipliesTheDesignedSizes) {
  auto* form = app_->CreateForm<TTestForm>();
  form->ScaleBy(3, 2); // as at 144 dpi
  form->Show();
  EXPECT_EQ(form->Width(), 780) << "constraints scale too";
  EXPECT_EQ(form->Height(), 375);
  EXPECT_EQ(form->BTNApply->Width(), 135);
  // 25 * 3 / 2 is 37.5 and becomes 38. In the same way the status bar's 19 gives 28.5 and becomes
  // 29.
  EXPECT_EQ(form->BTNApply->Height(), 38); // MulDiv rounds halves up
  EXPECT_EQ(form->StatusBar1->Height(), 29);
  EXPECT_EQ(form->PBottom->Height(), 78);
  // The left edge 409 scales to 613.5, rounded to 614, and the button ends at 614 + 135 = 749. The
  // panel's 514 become 771, so the gap is 22 and not a rounded 22.5.
  EXPECT_EQ(form->BTNApply->Left() + form->BTNApply->Width(), form->ClientWidth() - 22);
}

// One rule for icons: an owned one goes with its owner, a shared one (the
// same handle for every load of the resource) is never destroyed, so a
// window made again after the first has gone still draws it.
TEST_F(UiTest, OwnedIconsGoWithTheirOwnerSharedOnesStay) {
  auto valid = [](HICON icon) {
    ICONINFO info{};
    if (!::GetIconInfo(icon, &info)) return false;
    win::unique_hgdiobj color(info.hbmColor), mask(info.hbmMask);
    return true;
  };
  HINSTANCE exe = ::GetModuleHandleW(nullptr);
  auto shared = [exe] {
    return static_cast<HICON>(::LoadImageW(exe, MAKEINTRESOURCEW(kTestGlyph), IMAGE_ICON, 16, 16, LR_SHARED));
  };
  HICON sharedGlyph = shared();
  ASSERT_NE(sharedGlyph, nullptr);
  HICON ownedGlyph = nullptr, loadedGlyph = nullptr;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto* form = app_->CreateForm<TTestForm>();
    form->BTNOk->SetGlyph(win::icon::shared(shared()));
    ownedGlyph = ::CopyIcon(sharedGlyph);
    form->BTNExit->SetGlyph(win::icon::owned(ownedGlyph));
    form->BTNApply->SetGlyphResource(exe, kTestGlyph);
    form->Show();
    EXPECT_EQ(form->BTNOk->Glyph(), sharedGlyph);
    EXPECT_TRUE(valid(form->BTNOk->Glyph()));
    loadedGlyph = form->BTNApply->Glyph();
    EXPECT_TRUE(valid(loadedGlyph));
    delete form;
    EXPECT_TRUE(valid(sharedGlyph)) << "a shared icon outlives the window";
  }
  EXPECT_FALSE(valid(ownedGlyph)) << "an owned one is destroyed with it";
  EXPECT_FALSE(valid(loadedGlyph));
}

TEST_F(UiTest, EnterClicksTheDefaultButtonAndEscTheCancelButton) {
  auto* form = app_->CreateForm<TTestForm>();
  form->Show();
  ::SetFocus(form->Handle());
  // Pointers to members let the table name the buttons without a form object; `form->*c.expected`
  // looks them up later.
  const struct {
    WPARAM key;
    TButton* TTestForm::*expected;
  } cases[] = {{VK_RETURN, &TTestForm::BTNOk}, {VK_ESCAPE, &TTestForm::BTNExit}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key == VK_RETURN ? "Enter" : "Esc");
    // Without this the second round would find the button of the first and stop waiting before Esc
    // was handled. The keys are posted, not sent, so that they pass through the message loop.
    form->lastClicked = nullptr;
    ::PostMessageW(form->Handle(), WM_KEYDOWN, c.key, 1);
    EXPECT_TRUE(PumpUntil([&] { return form->lastClicked != nullptr; }));
    EXPECT_EQ(form->lastClicked, form->*c.expected);
  }
  // With a button focused, Enter clicks that one.
  ::SetFocus(form->BTNApply->Handle());
  form->lastClicked = nullptr;
  ::PostMessageW(form->BTNApply->Handle(), WM_KEYDOWN, VK_RETURN, 1);
  EXPECT_TRUE(PumpUntil([&] { return form->lastClicked != nullptr; }));
  EXPECT_EQ(form->lastClicked, form->BTNApply);
}

TEST_F(UiTest, ExceptionsInHandlersReachTheApplicationHandler) {
  auto* form = app_->CreateForm<TTestForm>();
  form->Show();
  form->throwOnClick = true;
  ::SendMessageW(form->BTNOk->Handle(), BM_CLICK, 0, 0);
  // Asserted, because the next line reads the first element. The exception was thrown inside a
  // window procedure and has to be caught before it reaches the system code that called it.
  ASSERT_EQ(caught_.size(), 1u);
  EXPECT_EQ(caught_[0], u"Button failed");
  EXPECT_TRUE(::IsWindow(form->Handle())) << "the form lives on";
}

// ---------------------------------------------------------------- boxes nobody can see

std::vector<std::pair<String, unsigned>> unseen;
void RecordUnseen(const String& text, unsigned flags) { unseen.emplace_back(text, flags); }

DWORD sessionOfProcess = 1;
BOOL WINAPI SessionStandIn(DWORD, DWORD* session) {
  *session = sessionOfProcess;
  return TRUE;
}

BOOL CALLBACK FindOwnBox(HWND h, LPARAM found) {
  wchar_t cls[16] = {};
  DWORD pid = 0;
  ::GetWindowThreadProcessId(h, &pid);
  if (pid == ::GetCurrentProcessId() && ::GetClassNameW(h, cls, 16) && std::wstring(cls) == L"#32770" &&
      ::IsWindowVisible(h)) {
    *reinterpret_cast<HWND*>(found) = h;
    return FALSE;
  }
  return TRUE;
}

// Runs `call` while a watcher closes the first box of this process that
// appears; true when one appeared.
bool ShowsABox(const std::function<void()>& call) {
  std::atomic<bool> done{false}, shown{false};
  std::thread watcher([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done && std::chrono::steady_clock::now() < end) {
      HWND box = nullptr;
      ::EnumWindows(&FindOwnBox, reinterpret_cast<LPARAM>(&box));
      if (box) {
        shown = true;
        ::PostMessageW(box, WM_COMMAND, IDOK, 0);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  call();
  done = true;
  watcher.join();
  return shown;
}

// The session-0 half of the rule, which wine cannot show (every process is
// in session 1 there): a stand-in answers for ProcessIdToSessionId. The boxes
// are the UI's last-resort handler (no application object) and the
// application's error box.
TEST(MessageBoxes, NoBoxInSessionZeroTheTextGoesToTheReport) {
  SetUnseenMessageReport(&RecordUnseen);
  const TProcessIdToSessionId system = ReplaceProcessIdToSessionId(&SessionStandIn);
  struct Case {
    const char* name;
    DWORD session;
    bool viaApplication;
  } cases[] = {
      {"last resort, session 0", 0, false},
      {"application's error box, session 0", 0, true},
      {"last resort, a user's session", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unseen.clear();
    sessionOfProcess = c.session;
    std::unique_ptr<TApplication> app;
    if (c.viaApplication) app = std::make_unique<TApplication>();
    const bool shown = ShowsABox([] {
      try {
        throw Exception(u"Nobody reads this?");
      } catch (...) {
        HandleUiException(nullptr);
      }
    });
    EXPECT_EQ(MessageBoxCanBeSeen(), c.session != 0);
    EXPECT_EQ(shown, c.session != 0);
    if (c.session != 0) {
      EXPECT_TRUE(unseen.empty());
    } else {
      ASSERT_EQ(unseen.size(), 1u);
      EXPECT_EQ(unseen[0].first, c.viaApplication ? u"Nobody reads this?." : u"Nobody reads this?");
      EXPECT_EQ(unseen[0].second & MB_ICONMASK, unsigned(MB_ICONSTOP));
    }
  }
  ReplaceProcessIdToSessionId(system);
  SetUnseenMessageReport(nullptr);
}

TEST_F(UiTest, TrayIconIsAddedRemovedOpensItsMenuAndAnswersDoubleClicks) {
  auto* form = app_->CreateForm<TTestForm>();
  TTrayIcon* tray = form->TrayIcon;
  ASSERT_NO_THROW(tray->SetVisible(true));
  // Asks the shell whether it knows the icon. With no flags set, NIM_MODIFY changes nothing and
  // succeeds only if an icon with this window and id exists.
  auto present = [&] {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = tray->Handle();
    nid.uID = TTrayIcon::kIconId;
    return ::Shell_NotifyIconW(NIM_MODIFY, &nid) != FALSE;
  };
  EXPECT_TRUE(present());
  ::SendMessageW(tray->Handle(), TTrayIcon::kCallbackMessage, TTrayIcon::kIconId, WM_LBUTTONDBLCLK);
  EXPECT_EQ(form->dblClicks, 1);
  // A right click opens the menu; the keys already queued choose its last item.
  TMenuItem* chosen = nullptr;
  TMenuItem* exitItem = form->PM_Tray->Items()->Items(2);
  // This event is a plain function with a context pointer, here the address of `chosen`, so no
  // object with a handler method is needed.
  exitItem->OnClick = TNotifyEvent(
      &chosen, [](void* out, TObject* sender) { *static_cast<TMenuItem**>(out) = static_cast<TMenuItem*>(sender); });
  // The keys must be queued first: the menu runs a loop of its own inside the SendMessageW below,
  // which returns when the menu has closed. With nothing selected yet, Up goes to the last item.
  for (WPARAM key : {VK_UP, VK_RETURN}) ::PostMessageW(tray->Handle(), WM_KEYDOWN, key, 1);
  ::SendMessageW(tray->Handle(), TTrayIcon::kCallbackMessage, TTrayIcon::kIconId, WM_RBUTTONUP);
  EXPECT_EQ(chosen, exitItem);
  // Explorer restarted: the icon comes back.
  NOTIFYICONDATAW gone{};
  // Names the icon by window and id, which is enough for NIM_DELETE. The same structure removes
  // the icon again further down.
  gone.cbSize = sizeof gone;
  gone.hWnd = tray->Handle();
  gone.uID = TTrayIcon::kIconId;
  ::Shell_NotifyIconW(NIM_DELETE, &gone);
  ::SendMessageW(tray->Handle(), ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(present());

  ASSERT_NO_THROW(tray->SetVisible(false));
  EXPECT_FALSE(present());

  // The shell no longer knows the icon: removing it is refused.
  tray->SetVisible(true);
  ::Shell_NotifyIconW(NIM_DELETE, &gone);
  // A try block instead of EXPECT_THROW, because the message text is checked too. ADD_FAILURE is
  // reached only if nothing was thrown.
  try {
    tray->SetVisible(false);
    ADD_FAILURE() << "no error";
  } catch (const EOutOfResources& e) {
    EXPECT_EQ(e.Message(), u"Cannot remove shell notification icon");
  }
  // The icon counts as hidden even though removing it raised an error.
  EXPECT_FALSE(tray->Visible());
}

// Explorer restarted while its notification area refuses the icon (here
// because another icon holds its place, as a shell still starting would):
// the icon is offered again through the message loop and is back once the
// place is free; when it never is, OnLost runs and the icon counts as hidden.
TEST_F(UiTest, TrayIconIsPutBackAfterExplorerRestartsOrReportedLost) {
  auto* form = app_->CreateForm<TTestForm>();
  TTrayIcon* tray = form->TrayIcon;
  int lost = 0;
  tray->OnLost = TNotifyEvent(&lost, [](void* n, TObject*) { ++*static_cast<int*>(n); });
  ASSERT_NO_THROW(tray->SetVisible(true));
  // The same window and id as the tray's own icon, so an icon added through this structure takes
  // exactly its place.
  NOTIFYICONDATAW slot{};
  slot.cbSize = sizeof slot;
  slot.hWnd = tray->Handle();
  slot.uID = TTrayIcon::kIconId;
  auto present = [&] {
    NOTIFYICONDATAW nid = slot;
    return ::Shell_NotifyIconW(NIM_MODIFY, &nid) != FALSE;
  };
  const UINT taskbarCreated = ::RegisterWindowMessageW(L"TaskbarCreated");
  // The real icon has to go first, or adding the placeholder would fail as a duplicate. The notice
  // is posted, so the tray reacts only once the loop runs. A failed ASSERT in here leaves just the
  // lambda, not the test.
  auto explorerRestarts = [&] {
    ASSERT_TRUE(::Shell_NotifyIconW(NIM_DELETE, &slot));
    ASSERT_TRUE(::Shell_NotifyIconW(NIM_ADD, &slot));
    ASSERT_TRUE(::PostMessageW(tray->Handle(), taskbarCreated, 0, 0));
  };

  explorerRestarts();
  // A double-click posted behind it: once it has come, the first offer has
  // been refused.
  ::PostMessageW(tray->Handle(), TTrayIcon::kCallbackMessage, TTrayIcon::kIconId, WM_LBUTTONDBLCLK);
  ASSERT_TRUE(PumpUntil([&] { return form->dblClicks == 1; }));
  EXPECT_TRUE(tray->Visible());
  // The placeholder must be gone before `present` is asked, since the shell cannot tell it from
  // the tray's own icon and the check would succeed at once.
  ASSERT_TRUE(::Shell_NotifyIconW(NIM_DELETE, &slot));
  EXPECT_TRUE(PumpUntil(present)) << "offered again";
  EXPECT_TRUE(tray->Visible());
  EXPECT_EQ(lost, 0);

  explorerRestarts();
  // The time for all tries at their full interval, plus five seconds for a slow machine.
  const int bound = TTrayIcon::kPutBackTries * int(TTrayIcon::kPutBackIntervalMs) + 5000;
  EXPECT_TRUE(PumpUntil([&] { return lost == 1; }, bound));
  EXPECT_FALSE(tray->Visible());
  // The placeholder was left in place throughout, so no offer could succeed. It is removed now to
  // free the place for the last part.
  ASSERT_TRUE(::Shell_NotifyIconW(NIM_DELETE, &slot));
  // Nothing of ours is left in the notification area to remove; shown again
  // once the place is free.
  ASSERT_NO_THROW(tray->SetVisible(false));
  // The hide before this did not throw, unlike the refused removal in the previous test, because
  // the icon already counted as hidden.
  ASSERT_NO_THROW(tray->SetVisible(true));
  EXPECT_TRUE(present());
  ASSERT_NO_THROW(tray->SetVisible(false));
  // Showing and hiding afterwards adds no second report.
  EXPECT_EQ(lost, 1);
}

// A timer callback gets no context pointer, so it reports through this variable. The test resets
// it before starting the timer.
bool runTimedOut = false;
VOID CALLBACK RunGuard(HWND, UINT, UINT_PTR, DWORD) {
  // Tells an ending forced by the guard from the regular one, as both leave the loop.
  runTimedOut = true;
  ::PostQuitMessage(0);
}

TEST_F(UiTest, RunShowsTheMainFormAndEndsWhenItCloses) {
  auto* form = app_->CreateForm<TTestForm>();
  // A guard: should closing not end the loop, the test fails instead of hanging.
  runTimedOut = false;
  // Without a window the id passed in is ignored; the returned one is needed for KillTimer. The
  // callback is run by the message loop, so it can fire while Run is waiting.
  UINT_PTR guard = ::SetTimer(nullptr, 0, 15000, &RunGuard);
  // Close once the form is up, as the user would through the title bar.
  form->OnShow = TNotifyEvent(form, [](void* f, TObject*) {
    // Posting the close lets the showing finish first; the loop in Run then picks it up.
    auto* self = static_cast<TTestForm*>(f);
    ::PostMessageW(self->Handle(), WM_CLOSE, 0, 0);
  });
  // The test never calls Show: Run has to show the main form, or the close would not be posted and
  // the guard would end the loop.
  app_->Run();
  ::KillTimer(nullptr, guard);
  EXPECT_FALSE(runTimedOut);
  EXPECT_TRUE(app_->Terminated());
  EXPECT_TRUE(form->HandleAllocated()) << "the form was shown";
  // The closed main form leaves the screen at once, and no quit is left for
  // the next modal loop (a message box shown after the run would close itself).
  EXPECT_FALSE(::IsWindowVisible(form->Handle()));
  MSG quit;
  // PM_NOREMOVE only looks at the queue and takes nothing out of it.
  EXPECT_FALSE(::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
}

TEST_F(UiTest, MinimiseNoticeAndActivation) {
  auto* form = app_->CreateForm<TTestForm>();
  form->Show();
  ::SetForegroundWindow(form->Handle());
  // The result is ignored on purpose: the next check reports a missing activation and also catches
  // a second one.
  PumpUntil([&] { return form->activations > 0; }, 2000);
  EXPECT_EQ(form->activations, 1);
  ::SendMessageW(form->Handle(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_EQ(form->minimizes, 1);
  EXPECT_TRUE(::IsIconic(form->Handle()));
  EXPECT_EQ(form->WindowState(), TWindowState::wsMinimized);
  // Hidden in the tray and back, as the program does it.
  form->Hide();
  form->SetWindowState(TWindowState::wsMinimized);
  // Minimising a hidden form must only change its state; the window has to stay invisible.
  EXPECT_FALSE(::IsWindowVisible(form->Handle()));
  form->Show();
  form->SetWindowState(TWindowState::wsNormal);
  app_->Restore();
  EXPECT_TRUE(::IsWindowVisible(form->Handle()));
  EXPECT_FALSE(::IsIconic(form->Handle()));
  // One for the first Show and one for the Show after Hide. Minimising and restoring do not count.
  EXPECT_EQ(form->shows, 2);
}

TEST_F(UiTest, ShowModalEndsWhenTheFormCloses) {
  auto* form = app_->CreateForm<TTestForm>();
  form->OnShow = TNotifyEvent(
      form, [](void* f, TObject*) { ::PostMessageW(static_cast<TTestForm*>(f)->Handle(), WM_CLOSE, 0, 0); });
  // ShowModal blocks until the form closes, so the close has to be arranged beforehand in OnShow.
  EXPECT_EQ(form->ShowModal(), mrCancel);
  EXPECT_FALSE(::IsWindowVisible(form->Handle()));
  EXPECT_FALSE(app_->Terminated()) << "closing a modal main form ends only the modal loop";
}

TEST_F(UiTest, FormsWorkWithTheGeometryStore) {
  const String ini = u"ui_geometry.ini";
  // A file left by an earlier run would supply a stored position, and the centring check below
  // needs there to be none.
  platform::DeleteFileAt(ini);
  auto* form = app_->CreateForm<TTestForm>();
  form->Show();
  LoadFormGeometry(*form, u"TEST", ini);
  TScreenSize screen = PrimaryScreenSize();
  // With nothing stored the form is centred: on a 1920 x 1080 screen that is top (1080 - 250) / 2
  // = 415 and left (1920 - 520) / 2 = 700.
  EXPECT_EQ(form->Top(), (screen.Height - 250) / 2);
  EXPECT_EQ(form->Left(), (screen.Width - 520) / 2);

  form->SetBounds(30, 40, 520, 250);
  SaveFormGeometry(*form, u"TEST", ini);
  // Moved away after saving, so that 30 and 40 can only come back from the file.
  form->SetBounds(100, 100, 520, 250);
  form->Hide(); // restored before it is shown again, as the tray window does
  LoadFormGeometry(*form, u"TEST", ini);
  form->Show();
  EXPECT_EQ(form->Left(), 30);
  EXPECT_EQ(form->Top(), 40);
  EXPECT_EQ(form->WindowState(), TWindowState::wsNormal);

  // A form inside another centres in its parent.
  auto* inner = new TForm(form);
  inner->SetBorderStyle(TFormBorderStyle::bsNone);
  inner->SetBounds(0, 0, 100, 50);
  inner->SetParent(form);
  inner->Show();
  LoadFormGeometry(*inner, u"INNER", ini);
  // The parent's outer size counts, not its client area: left is 210 and top is 100.
  EXPECT_EQ(inner->Left(), (520 - 100) / 2);
  EXPECT_EQ(inner->Top(), (250 - 50) / 2);
  platform::DeleteFileAt(ini);
}

// ---------------------------------------------------------------- modules

struct ModuleLog {
  // Static, so the list can still be read after the module has been freed.
  static inline std::vector<std::string> events;
};

class TTestModule : public TDataModule {
public:
  explicit TTestModule(TComponent* owner) : TDataModule(owner) {
    OnCreate = TNotifyEvent::Bind<&TTestModule::DataModuleCreate>(this);
    OnDestroy = TNotifyEvent::Bind<&TTestModule::DataModuleDestroy>(this);
  }
  void DataModuleCreate(TObject*) {
    // Logged before the throw, so both rounds of the test expect the same two events.
    ModuleLog::events.push_back("create");
    if (failCreate) throw Exception(u"Create failed");
  }
  // Touches a member: it must still be alive.
  void DataModuleDestroy(TObject*) { ModuleLog::events.push_back("destroy " + label); }
  // Static, because CreateForm builds the module and runs its create handler before the test gets
  // hold of the object.
  static inline bool failCreate = false;
  std::string label = "whole";
};

TEST_F(UiTest, DataModulesRunTheirCreateAndDestroyHandlers) {
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "create fails" : "create succeeds");
    ModuleLog::events.clear();
    caught_.clear();
    TTestModule::failCreate = fail;
    // The module is returned and kept even if its create handler throws; the exception goes to the
    // application's handler instead.
    auto* dm = app_->CreateForm<TTestModule>();
    EXPECT_EQ(app_->MainForm(), nullptr) << "a module is not the main form";
    EXPECT_EQ(dm->Owner(), app_.get()) << "the module stays in use";
    EXPECT_EQ(caught_.size(), fail ? 1u : 0u);
    if (fail) {
      EXPECT_EQ(caught_[0], u"Create failed");
    }
    app_.reset(); // frees what it owns
    EXPECT_EQ(ModuleLog::events, (std::vector<std::string>{"create", "destroy whole"}));
    // Makes a new application for the next round, and after the last round for TearDown to free.
    SetUp();
  }
  TTestModule::failCreate = false;
}

// ---------------------------------------------------------------- reflection

TEST(UiReflection, TextsArePublishedCaptionsAndHints) {
  // Owns the form, which owns the other components, so leaving the test frees them all. No
  // application object is needed here.
  TComponent root(nullptr);
  auto* form = new TForm(&root);
  auto* button = new TButton(form);
  auto* panel = new TPanel(form);
  auto* bar = new TStatusBar(form);
  bar->Panels()->Add()->SetText(u"x");
  auto* menu = new TPopupMenu(form);
  auto* item = new TMenuItem(form);
  menu->Items()->Add(item);
  auto* tray = new TTrayIcon(form);
  auto* events = new TApplicationEvents(form);
  auto* dialog = new TOpenDialog(form);
  // Joins the names of the string and class properties, with a blank after each, hence the
  // trailing blank in the expected texts.
  auto names = [](const TObject& o) {
    std::string s;
    for (const TPropInfo* p : GetPropList(o, {TTypeKind::tkUString, TTypeKind::tkClass})) s += p->Name + " ";
    return s;
  };
  const struct {
    const TObject* object;
    const char* className;
    std::string props;
  } cases[] = {
      {form, "TForm", "Caption Hint "},
      {button, "TButton", "Caption Hint "},
      {panel, "TPanel", "Caption Hint "},
      {bar, "TStatusBar", "Hint Panels "},
      {bar->Panels()->Items(0), "TStatusPanel", "Text "},
      {menu, "TPopupMenu", "Items "},
      {item, "TMenuItem", "Caption Hint "},
      {tray, "TTrayIcon", "Hint PopupMenu "},
      {events, "TApplicationEvents", ""},
      {dialog, "TOpenDialog", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.className);
    EXPECT_EQ(ToUtf8(c.object->ClassName()), c.className);
    EXPECT_EQ(names(*c.object), c.props);
  }
  EXPECT_TRUE(form->ClassInfo().InheritsFrom(TCustomForm::StaticClassInfo()));
  const TPropInfo* panels = FindPropInfo(*bar, "Panels");
  ASSERT_NE(panels, nullptr);
  // Compares pointers: the property must give the bar's own collection, not a copy.
  EXPECT_EQ(GetObjectProp(*bar, *panels), bar->Panels());
  EXPECT_EQ(GetObjectProp(*menu, *FindPropInfo(*menu, "Items")), menu->Items());
}

// ---------------------------------------------------------------- open dialog

TEST_F(UiTest, OpenDialogCancelledGivesFalse) {
  auto* form = app_->CreateForm<TTestForm>();
  form->Show();
  auto* dialog = new TOpenDialog(form);
  dialog->SetInitialDir(u"C:\\windows");
  dialog->SetFilter(u"Programs|*.exe|All files|*.*");
  dialog->SetOptions(ofHideReadOnly | ofFileMustExist | ofEnableSizing);
  // Another thread finds the dialog (owned by our form) and cancels it.
  std::atomic<bool> found{false};
  // Read before the thread starts, so the other thread works with a plain handle and never touches
  // the form.
  HWND owner = form->Handle();
  std::thread closer([&] {
    // At most 200 rounds of 50 ms, about ten seconds.
    for (int i = 0; i < 200 && !found; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      HWND dlg = nullptr;
      // Passing the previous hit continues the search behind it. #32770 is the class of all system
      // dialogs, so the owner decides which one is ours.
      while ((dlg = ::FindWindowExW(nullptr, dlg, L"#32770", nullptr)))
        if (::GetWindow(dlg, GW_OWNER) == owner) {
          found = true;
          ::PostMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
          break;
        }
    }
  });
  bool chosen = dialog->Execute();
  // The thread uses `found` and `owner` by reference, so it must end before they go out of scope.
  closer.join();
  EXPECT_TRUE(found);
  EXPECT_FALSE(chosen);
}

} // namespace

// ---------------------------------------------------------------- screenshot

// Shows the form for a picture taken from outside (screenshot.sh): writes
// "ready" into QUILLON_SCREENSHOT_DIR and keeps the form up until "done" appears.
TEST_F(UiTest, ScreenshotOfTheForm) {
  const char* dir = std::getenv("QUILLON_SCREENSHOT_DIR");
  if (!dir) GTEST_SKIP() << "run through screenshot.sh";
  const String folder = FromUtf8(dir);
  auto* form = app_->CreateForm<TTestForm>();
  form->SetBounds(40, 40, 520, 250);
  form->Show();
  ::SetFocus(form->BTNApply->Handle());
  // The condition never holds, so messages are handled for the full 300 ms.
  PumpUntil([] { return false; }, 300); // let it paint
  ASSERT_EQ(platform::WriteFileBytes(folder + u"\\ready", "1"), 0u);
  EXPECT_TRUE(PumpUntil([&] { return platform::FileExists(folder + u"\\done"); }, 30000));
}
