#pragma once
// Forms and the application object with its data modules: they call each
// other (the main form ends the run, modal loops dispatch through the
// application, forms and modules send exceptions to its handler).
#include <exception>
#include <type_traits>
#include <vector>

#include "core/Component.h"
#include "core/Events.h"
#include "foundation/FormGeometry.h"
#include "ui/Controls.h"

// windows.h maps MessageBox to MessageBoxW; ours is a method and a function
// of their own (Win32 code calls ::MessageBoxW by its full name).
#ifdef MessageBox
#undef MessageBox
#endif

namespace quillon {

enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog };
enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2 };

class TButton;

// A form: a top-level window (or a child of `Parent`) with a caption,
// border style, client size, size constraints, button-face background and
// Tahoma 8 pt as designed at 96 dpi. Closing the application's main form
// ends Application->Run; closing a modal form ends ShowModal; closing any
// other form hides it.
class TForm : public TCustomForm, public TWindowPart, public TGeometryWindow {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  explicit TForm(TComponent* owner);
  ~TForm() override;
  TComponent& Self() override { return *this; }
  TForm* AsForm() override { return this; }
  static TForm* FromWindow(HWND wnd);

  String Caption() const { return Text(); }
  void SetCaption(const String& caption) { SetText(caption); }
  String Hint() const { return hint_; }
  void SetHint(const String& hint) { hint_ = hint; }

  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle style) { borderStyle_ = style; }
  unsigned BorderIcons() const { return borderIcons_; }
  void SetBorderIcons(unsigned icons) { borderIcons_ = icons; }
  // The client size as designed; the outer size follows from the border.
  void SetClientSize(int width, int height);
  // Outer size limits (0: none), as designed.
  void SetConstraints(int minWidth, int minHeight, int maxWidth, int maxHeight);

  // The state as shown; while hidden, the state it will be shown in.
  TWindowState WindowState() const;
  void SetWindowState(TWindowState state) override;

  bool Visible() const override;
  // Showing runs OnShow first, then shows the window in its WindowState.
  void SetVisible(bool visible) override;
  void Show();
  void Hide() { SetVisible(false); }
  void Close();
  // Shows the form, disables the thread's other windows and runs a message
  // loop until the form is closed or ModalResult is set; returns it.
  int ShowModal();
  int ModalResult() const { return modalResult_; }
  void SetModalResult(int result) { modalResult_ = result; }
  void SetBounds(int left, int top, int width, int height) override;
  void ScaleBy(int m, int d) override;
  void ChangeDpi(int from, int to) override;
  // The dpi the layout is made for: the system's when the window is first
  // made, then its own, followed through WM_DPICHANGED.
  int Dpi() const { return dpi_; }

  // Runs OnCreate, sending an exception to the application's handler
  // (the application object calls this after constructing the form).
  virtual void AfterConstruction();

  TNotifyEvent OnShow;

  // TGeometryWindow
  TWindowState GetWindowState() const override { return WindowState(); }
  int GetLeft() const override { return Left(); }
  int GetTop() const override { return Top(); }
  int GetWidth() const override { return Width(); }
  int GetHeight() const override { return Height(); }
  void SetLeft(int v) override { TWindowPart::SetLeft(v); }
  void SetTop(int v) override { TWindowPart::SetTop(v); }
  void SetWidth(int v) override { TWindowPart::SetWidth(v); }
  void SetHeight(int v) override { TWindowPart::SetHeight(v); }
  bool GetParentSize(int& width, int& height) const override;

protected:
  void CreateParams(TCreateParams& params) override;
  void CreateWnd() override;
  void AfterCreateWnd() override;
  HFONT Font() const override { return static_cast<HFONT>(font_.get()); }
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

private:
  friend class TApplication;
  void ClickDialogButton(bool cancel);
  TButton* FindDialogButton(TWindowPart& in, bool cancel);
  void Constrain(int& width, int& height) const;

  String hint_;
  TFormBorderStyle borderStyle_ = TFormBorderStyle::bsSizeable;
  unsigned borderIcons_ = biSystemMenu | biMinimize | biMaximize;
  int clientWidth_ = 0, clientHeight_ = 0;
  int minWidth_ = 0, minHeight_ = 0, maxWidth_ = 0, maxHeight_ = 0;
  TWindowState windowState_ = TWindowState::wsNormal;
  bool scaled_ = false;
  int dpi_ = 96;
  bool modal_ = false;
  int modalResult_ = mrNone;
  win::unique_hgdiobj font_;
};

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
  // The user's session ends, or the Restart Manager closes the program (an
  // installer replacing its files): a running message loop is terminated.
  // Not in a loop of Run (a service's thread) it changes nothing.
  void EndSession();
  // True once EndSession ended the run: what follows the loop must not start
  // anything the session or the installer would have to stop again.
  bool SessionEnded() const { return sessionEnded_; }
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

  // The box owned by the active window (ShowMessageBox: none where no one can
  // see it); returns the button id.
  int MessageBox(const String& text, const String& caption, unsigned flags);

  // Notices the forms pass on.
  void NoticeActivate(bool active);

protected:
  void Notification(TComponent* component, TOperation operation) override;

private:
  friend class TApplicationEvents;
  // The one dispatch body of Run and ProcessMessages: takes a message (waiting
  // for one when `wait`) and dispatches it; false when the queue was empty or
  // the message ended the run.
  bool HandleMessage(bool wait);
  template <class F>
  void ForEachEvents(F f);

  String title_;
  TForm* mainForm_ = nullptr;
  bool showMainForm_ = true;
  bool terminated_ = false;
  bool running_ = false;
  bool sessionEnded_ = false;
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

// ShowMessageBox owned by the active window of the thread: a box where
// someone can see it, `unseen` (or the program's report) elsewhere.
int MessageBox(const String& text, const String& caption, unsigned flags, const std::function<void()>& unseen = {});

} // namespace quillon
