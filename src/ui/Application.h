#pragma once
// The application object: title, creation of forms and modules (it owns
// them; the first form becomes the main form), the message loop, the
// become-active and minimise notices and the exception handler.
#include <exception>
#include <type_traits>
#include <vector>

#include "core/component.h"
#include "core/events.h"
#include "ui/Controls.h"

// windows.h maps MessageBox to MessageBoxW; ours is a method and a function
// of their own (Win32 code calls ::MessageBoxW by its full name).
#ifdef MessageBox
#undef MessageBox
#endif

namespace quillon {

class TApplication;
class TApplicationEvents;

// The process-wide application object; set by the first TApplication made.
extern TApplication* Application;

using TExceptionEvent = TEvent<TObject*, const std::exception&>;

// A non-visual module. OnCreate runs when the application object creates it
// (an exception there goes to the application's handler and the module stays);
// OnDestroy runs when it is freed through Free() or by its owner application.
class TDataModule : public TComponent {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  explicit TDataModule(TComponent* owner);
  ~TDataModule() override;

  // Runs OnCreate, sending an exception to the application's handler.
  virtual void AfterConstruction();
  // Runs OnDestroy once, while the derived module is still whole.
  virtual void BeforeDestruction();
  // BeforeDestruction, then delete.
  void Free();

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;

private:
  bool destroyHandled_ = false;
};

class TApplication : public TComponent {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  // Becomes `Application` when none exists yet.
  TApplication();
  // Frees the forms and modules it owns, last created first.
  ~TApplication() override;

  const String& Title() const { return title_; }
  // Also the title the data folder is named after.
  void SetTitle(const String& title);
  // Prepares the application; the common control classes are registered
  // with the first window instead.
  void Initialize();

  // Creates a form or module owned by the application and runs its OnCreate.
  template <class T>
  T* CreateForm() {
    static_assert(std::is_base_of_v<TForm, T> || std::is_base_of_v<TDataModule, T>, "a form or a data module");
    T* obj = new T(this);
    if constexpr (std::is_base_of_v<TForm, T>) {
      if (!mainForm_) mainForm_ = obj;
    }
    obj->AfterConstruction();
    return obj;
  }

  TForm* MainForm() const { return mainForm_; }
  bool ShowMainForm() const { return showMainForm_; }
  void SetShowMainForm(bool on) { showMainForm_ = on; }

  // Shows the main form (when ShowMainForm) and runs the message loop until
  // Terminate (closing the main form). Returns at once without a main form.
  void Run();
  void Terminate();
  bool Terminated() const { return terminated_; }
  // Handles the messages waiting in this thread's queue, then returns.
  void ProcessMessages();
  // Translates and dispatches one message (dialog keys of our forms first).
  void DispatchOne(MSG& msg);

  // Restores the minimised main form; brings its last active window forward.
  void Restore();
  void BringToFront();
  // Minimises the main form and runs the OnMinimize notices.
  void Minimize();
  bool Active() const { return active_; }

  // Call inside a catch: OnException when set, else ShowException.
  void HandleException(TObject* sender);
  // A message box with the error text, the title as caption, a stop icon.
  void ShowException(const std::exception& e);
  TExceptionEvent OnException;

  // MessageBoxW owned by the active window; returns the button id.
  int MessageBox(const String& text, const String& caption, unsigned flags);

  // Notices the forms pass on.
  void NoticeActivate(bool active);

protected:
  void Notification(TComponent* component, TOperation operation) override;

private:
  friend class TApplicationEvents;
  template <class F>
  void ForEachEvents(F f);

  String title_;
  TForm* mainForm_ = nullptr;
  bool showMainForm_ = true;
  bool terminated_ = false;
  bool active_ = false;
  std::vector<TApplicationEvents*> events_;
};

// Receives the notices of the application object that exists when it is
// created: OnActivate when the application becomes active, OnDeactivate,
// OnMinimize, OnRestore. The sender is the application object.
class TApplicationEvents : public TComponent {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  explicit TApplicationEvents(TComponent* owner);
  ~TApplicationEvents() override;

  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TNotifyEvent OnMinimize;
  TNotifyEvent OnRestore;

private:
  friend class TApplication;
  TApplication* app_;
};

// MessageBoxW with our text types; owned by the active window of the thread.
int MessageBox(const String& text, const String& caption, unsigned flags);

} // namespace quillon
