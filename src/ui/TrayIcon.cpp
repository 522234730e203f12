#include "ui/TrayIcon.h"

#include <algorithm>
#include <iterator>

#include "core/WinLazy.h"
#include "ui/CommonControls.h"

#include "ui/UiStrings.h"

namespace quillon {

const TClassInfo& TTrayIcon::StaticClassInfo() {
  static const TClassInfo info{"TTrayIcon",
                               &TComponent::StaticClassInfo(),
                               {published::UString<TTrayIcon>("Hint", &TTrayIcon::Hint, &TTrayIcon::SetHint),
                                published::Object<TTrayIcon, TPopupMenu>("PopupMenu", &TTrayIcon::PopupMenu)}};
  return info;
}

TTrayIcon::TTrayIcon(TComponent* owner) : TComponent(owner) {
  taskbarCreated_ = ::RegisterWindowMessageW(L"TaskbarCreated");
}

TTrayIcon::~TTrayIcon() { DestroyHandle(); }

void TTrayIcon::WindowNeeded() {
  if (TMessageTarget::HandleAllocated()) return;
  // A hidden top-level window: a message-only one would not receive the
  // "TaskbarCreated" broadcast.
  CreateOwnWindow(L"QuillonTrayIcon", WS_EX_TOOLWINDOW, WS_POPUP, u"", 0, 0, 0, 0, nullptr, nullptr);
  // An elevated run (the one beside the service must be) gets no message
  // from Explorer, which runs at a lower integrity level, unless the window
  // lets this one through. Without it the icon never comes back after an
  // Explorer restart. A failure leaves the run as it was.
  (void)::ChangeWindowMessageFilterEx(Handle(), taskbarCreated_, MSGFLT_ALLOW, nullptr);
}

bool TTrayIcon::Notify(DWORD message) {
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = Handle();
  nid.uID = kIconId;
  nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  nid.uCallbackMessage = kCallbackMessage;
  if (!icon_) LoadTrayIcon(WindowDpi(Handle()));
  nid.hIcon = icon_.get();
  String tip = hint_.substr(0, std::size(nid.szTip) - 1);
  std::copy(tip.begin(), tip.end(), nid.szTip);
  return lazy::Shell_NotifyIconW(message, &nid) != FALSE;
}

void TTrayIcon::LoadTrayIcon(int dpi) {
  // The small-icon size at the dpi, made from the best image the program's
  // icon has (LoadIconMetric's choice, at any dpi, not only the system's).
  const int size = SystemMetricForDpi(SM_CXSMICON, dpi);
  HINSTANCE exe = ::GetModuleHandleW(nullptr);
  icon_ = comctl::LoadIconAtSize(exe, MAKEINTRESOURCEW(1), size);
  if (!icon_) icon_ = comctl::LoadIconAtSize(exe, L"MAINICON", size);
  if (!icon_) icon_ = win::icon::shared(LoadApplicationIcon(size));
}

void TTrayIcon::SetVisible(bool visible) {
  if (visible == visible_) return;
  WindowNeeded();
  if (visible) {
    if (!Notify(NIM_ADD)) throw EOutOfResources(LoadResString(&STrayIconCreateError));
    visible_ = true;
  } else {
    // The icon counts as gone either way: a second attempt could not succeed.
    visible_ = false;
    if (putBackTries_ > 0) {
      // Not in the notification area yet: nothing there to remove.
      StopPuttingBack();
      return;
    }
    if (!Notify(NIM_DELETE)) throw EOutOfResources(LoadResString(&STrayIconRemoveError));
  }
}

namespace {
constexpr UINT_PTR kPutBackTimer = 1;
}

void TTrayIcon::PutBack() {
  if (Notify(NIM_ADD)) {
    StopPuttingBack();
    return;
  }
  // Again later through the loop, not in a sleep: the program stays
  // responsive, and the shell gets the time it needs to start.
  if (--putBackTries_ > 0 && ::SetTimer(Handle(), kPutBackTimer, kPutBackIntervalMs, nullptr)) return;
  StopPuttingBack();
  visible_ = false;
  OnLost(this);
}

void TTrayIcon::StopPuttingBack() {
  putBackTries_ = 0;
  ::KillTimer(Handle(), kPutBackTimer);
}

void TTrayIcon::SetHint(const String& hint) {
  hint_ = hint;
  if (visible_) Notify(NIM_MODIFY);
}

void TTrayIcon::SetPopupMenu(TPopupMenu* menu) {
  if (popupMenu_) popupMenu_->RemoveFreeNotification(this);
  popupMenu_ = menu;
  if (menu) menu->FreeNotification(this);
}

void TTrayIcon::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove && component == popupMenu_) popupMenu_ = nullptr;
}

void TTrayIcon::ShowPopup() {
  if (!popupMenu_) return;
  POINT pt{};
  ::GetCursorPos(&pt);
  // Without the foreground the menu would not close when clicking elsewhere,
  // and without the WM_NULL after it a second opening would close at once.
  ::SetForegroundWindow(Handle());
  popupMenu_->Popup(pt.x, pt.y, Handle());
  ::PostMessageW(Handle(), WM_NULL, 0, 0);
}

LRESULT TTrayIcon::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kCallbackMessage) {
    switch (LOWORD(lp)) {
    case WM_LBUTTONDBLCLK: OnDblClick(this); break;
    case WM_RBUTTONUP: ShowPopup(); break;
    default: break;
    }
    return 0;
  }
  if (msg == taskbarCreated_ && taskbarCreated_ != 0) {
    // Explorer restarted: its notification area is empty again.
    if (visible_) {
      putBackTries_ = kPutBackTries;
      PutBack();
    }
    return 0;
  }
  if (msg == WM_TIMER && wp == kPutBackTimer) {
    if (putBackTries_ > 0) PutBack();
    else StopPuttingBack();
    return 0;
  }
  if (msg == WM_DPICHANGED) {
    // The notification area's scale changed: the same icon, sharp at the new size.
    LoadTrayIcon(HIWORD(wp));
    if (visible_ && putBackTries_ == 0) Notify(NIM_MODIFY);
    return 0;
  }
  if (msg == WM_DESTROY) {
    StopPuttingBack();
    if (visible_) Notify(NIM_DELETE);
    visible_ = false;
  }
  return DefaultHandler(msg, wp, lp);
}

} // namespace quillon
