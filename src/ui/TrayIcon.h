#pragma once
// An icon in the notification area with a hint and a popup menu. It shows
// the application's icon, comes back when Explorer restarts (or runs OnLost
// when it cannot), opens its menu on a right click and runs OnDblClick on a
// double click.
#include "core/Component.h"
#include "core/Exceptions.h"
#include "ui/Menus.h"
#include "ui/WindowBase.h"

namespace quillon {

class TTrayIcon : public TComponent, private TMessageTarget {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  // The message the shell sends about the icon.
  static constexpr UINT kCallbackMessage = WM_APP + 1;
  static constexpr UINT kIconId = 1;
  // After Explorer restarts, a shell still starting may refuse the icon: it
  // is offered this many times, this far apart, through the message loop.
  static constexpr int kPutBackTries = 10;
  static constexpr UINT kPutBackIntervalMs = 500;

  explicit TTrayIcon(TComponent* owner);
  // Removes the icon (the window's WM_DESTROY does it) without raising.
  ~TTrayIcon() override;

  String Hint() const { return hint_; }
  void SetHint(const String& hint);
  bool Visible() const { return visible_; }
  // Adds or removes the icon. Raises EOutOfResources "Cannot create shell
  // notification icon" or "Cannot remove shell notification icon" when the
  // shell refuses.
  void SetVisible(bool visible);
  TPopupMenu* PopupMenu() const { return popupMenu_; }
  void SetPopupMenu(TPopupMenu* menu);
  // Animation steps through an icon list; without one nothing changes on screen.
  bool Animate() const { return animate_; }
  void SetAnimate(bool on) { animate_ = on; }
  int32_t AnimateInterval() const { return animateInterval_; }
  void SetAnimateInterval(int32_t ms) { animateInterval_ = ms; }

  // The hidden window that receives the shell's messages.
  HWND Handle() const { return TMessageTarget::Handle(); }
  // The picture the notification area shows: the application's icon at the
  // small-icon size of the window's dpi (again at the new size when it changes).
  HICON Icon() const { return icon_.get(); }

  TNotifyEvent OnDblClick;
  // Explorer restarted and would not take the icon back after every try;
  // Visible() is false by then. The icon was the way back to whatever it
  // stands for: bring that back on screen here.
  TNotifyEvent OnLost;

protected:
  void Notification(TComponent* component, TOperation operation) override;

private:
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
  TObject* ExceptionSender() override { return this; }
  void WindowNeeded();
  bool Notify(DWORD message);
  void PutBack();
  void StopPuttingBack();
  void ShowPopup();

  void LoadTrayIcon(int dpi);

  String hint_;
  win::icon icon_;
  bool visible_ = false;
  bool animate_ = false;
  int32_t animateInterval_ = 1000;
  TPopupMenu* popupMenu_ = nullptr;
  UINT taskbarCreated_ = 0;
  // Tries left while the icon is being put back (it is then not in the
  // notification area, though Visible() is still true).
  int putBackTries_ = 0;
};

// The platform's error for a resource the system would not give.
class EOutOfResources : public Exception {
public:
  using Exception::Exception;
};

} // namespace quillon
