#include "ui/Forms.h"

#include <algorithm>

#include <commctrl.h>

#include "core/CoreStrings.h"
#include "core/Exceptions.h"
#include "core/MessageBoxes.h"
#include "core/ScopeExit.h"
#include "foundation/FileLocations.h"
#include "ui/StdCtrls.h"
#include "ui/UiStrings.h"

namespace quillon {

namespace {

// Tahoma 8 pt, as designed, at `dpi`.
HFONT CreateFormFont(int dpi) {
  return ::CreateFontW(-::MulDiv(8, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                       L"Tahoma");
}

BOOL CALLBACK ForwardSysColorChange(HWND wnd, LPARAM) {
  ::SendMessageW(wnd, WM_SYSCOLORCHANGE, 0, 0);
  return TRUE;
}

struct EnabledWindows {
  HWND except;
  std::vector<HWND> windows;
};

BOOL CALLBACK CollectEnabledWindow(HWND wnd, LPARAM lp) {
  auto* c = reinterpret_cast<EnabledWindows*>(lp);
  if (wnd != c->except && ::IsWindowVisible(wnd) && ::IsWindowEnabled(wnd)) c->windows.push_back(wnd);
  return TRUE;
}

} // namespace

TApplication* Application = nullptr;

// ============================================================ TDataModule

const TClassInfo& TDataModule::StaticClassInfo() {
  static const TClassInfo info{"TDataModule", &TComponent::StaticClassInfo(), {}};
  return info;
}

TDataModule::TDataModule(TComponent* owner) : TComponent(owner) {}
TDataModule::~TDataModule() = default;

void TDataModule::AfterConstruction() {
  try {
    OnCreate(this);
  } catch (...) {
    HandleUiException(this);
  }
}

void TDataModule::BeforeDestruction() {
  if (destroyHandled_) return;
  destroyHandled_ = true;
  OnDestroy(this);
}

void TDataModule::Free() {
  // An exception from OnDestroy must not leave a half-freed module behind.
  try {
    BeforeDestruction();
  } catch (...) {
    delete this;
    throw;
  }
  delete this;
}

// ============================================================ TApplication

const TClassInfo& TApplication::StaticClassInfo() {
  static const TClassInfo info{"TApplication", &TComponent::StaticClassInfo(), {}};
  return info;
}

TApplication::TApplication() : TComponent(nullptr) {
  if (!Application) Application = this;
  if (!ApplicationHandleException)
    ApplicationHandleException = TNotifyEvent::Bind<&TApplication::HandleException>(this);
}

TApplication::~TApplication() {
  while (ComponentCount() > 0) {
    TComponent* c = Components(ComponentCount() - 1);
    if (auto* module = dynamic_cast<TDataModule*>(c)) {
      try {
        module->Free();
      } catch (...) {
        HandleUiException(this);
      }
    } else {
      delete c;
    }
  }
  for (TApplicationEvents* e : events_) e->app_ = nullptr;
  if (Application == this) Application = nullptr;
  if (ApplicationHandleException.Data() == this) ApplicationHandleException = TNotifyEvent();
}

void TApplication::SetTitle(const String& title) {
  title_ = title;
  SetApplicationTitle(title);
}

void TApplication::Initialize() {
  // The common control classes are registered when the first window is
  // created (comctl::EnsureLoaded), so a service that shows none never loads them.
}

void TApplication::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove && component == mainForm_) mainForm_ = nullptr;
}

void TApplication::DispatchOne(MSG& msg) {
  // Tab, Enter, Esc and mnemonics inside our forms.
  if (HWND root = ::GetAncestor(msg.hwnd, GA_ROOT))
    if (TForm::FromWindow(root) && ::IsDialogMessageW(root, &msg)) return;
  ::TranslateMessage(&msg);
  ::DispatchMessageW(&msg);
}

void TApplication::Run() {
  if (!mainForm_) return;
  if (showMainForm_) {
    try {
      mainForm_->Show();
    } catch (...) {
      HandleException(this);
    }
  }
  running_ = true;
  while (!terminated_ && HandleMessage(true)) {
  }
  running_ = false;
  // Terminate posts a quit so that a waiting GetMessage returns; when the
  // loop ended on the flag instead (the form was closed by a message we
  // dispatched), that quit is still queued and would end the next modal loop
  // of this thread at once, such as the box reporting a failed restart.
  MSG quit;
  while (::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
}

void TApplication::Terminate() {
  terminated_ = true;
  ::PostQuitMessage(0);
}

void TApplication::EndSession() {
  if (!running_) return;
  sessionEnded_ = true;
  Terminate();
}

void TApplication::ProcessMessages() {
  while (HandleMessage(false)) {
  }
}

bool TApplication::HandleMessage(bool wait) {
  MSG msg;
  if (wait) {
    if (::GetMessageW(&msg, nullptr, 0, 0) <= 0) {
      terminated_ = true;
      return false;
    }
  } else {
    if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
    if (msg.message == WM_QUIT) {
      terminated_ = true;
      return false;
    }
  }
  try {
    DispatchOne(msg);
  } catch (...) {
    HandleException(this);
  }
  return true;
}

template <class F>
void TApplication::ForEachEvents(F f) {
  // A handler may free listeners: walk a copy, skipping those gone meanwhile.
  std::vector<TApplicationEvents*> copy = events_;
  for (TApplicationEvents* e : copy)
    if (std::find(events_.begin(), events_.end(), e) != events_.end()) f(*e);
}

void TApplication::NoticeActivate(bool active) {
  if (active == active_) return;
  active_ = active;
  ForEachEvents([this, active](TApplicationEvents& e) { (active ? e.OnActivate : e.OnDeactivate)(this); });
}

void TApplication::Minimize() {
  if (mainForm_ && mainForm_->HandleAllocated()) ::ShowWindow(mainForm_->Handle(), SW_MINIMIZE);
  ForEachEvents([this](TApplicationEvents& e) { e.OnMinimize(this); });
}

void TApplication::Restore() {
  if (mainForm_ && mainForm_->HandleAllocated() && ::IsIconic(mainForm_->Handle())) {
    ::ShowWindow(mainForm_->Handle(), SW_RESTORE);
    ForEachEvents([this](TApplicationEvents& e) { e.OnRestore(this); });
  }
}

void TApplication::BringToFront() {
  if (!mainForm_ || !mainForm_->HandleAllocated()) return;
  HWND target = ::GetLastActivePopup(mainForm_->Handle());
  if (target && ::IsWindowVisible(target) && ::IsWindowEnabled(target)) ::SetForegroundWindow(target);
}

void TApplication::HandleException(TObject* sender) {
  if (!std::current_exception()) return;
  try {
    throw;
  } catch (const std::exception& e) {
    try {
      if (OnException) OnException(sender, e);
      else ShowException(e);
    } catch (...) {
      // The handler of last resort must not throw again.
    }
  } catch (...) {
    Exception unknown(LoadResText(restext::SUnknownException));
    try {
      if (OnException) OnException(sender, unknown);
      else ShowException(unknown);
    } catch (...) {
    }
  }
}

void TApplication::ShowException(const std::exception& e) {
  String text = ExceptionMessage(e);
  // A full stop is added unless the text ends in a character at or below '.'
  // in code order: "!", ")" and "." end it as they are; "?" or ":" get one too.
  if (!text.empty() && text.back() > u'.') text += u'.';
  MessageBox(text, title_, MB_OK | MB_ICONSTOP);
}

int TApplication::MessageBox(const String& text, const String& caption, unsigned flags) {
  return quillon::MessageBox(text, caption, flags);
}

int MessageBox(const String& text, const String& caption, unsigned flags, const std::function<void()>& unseen) {
  return ShowMessageBox(::GetActiveWindow(), text, caption, flags, unseen);
}

// ============================================================ TApplicationEvents

const TClassInfo& TApplicationEvents::StaticClassInfo() {
  static const TClassInfo info{"TApplicationEvents", &TComponent::StaticClassInfo(), {}};
  return info;
}

TApplicationEvents::TApplicationEvents(TComponent* owner) : TComponent(owner), app_(Application) {
  if (app_) app_->events_.push_back(this);
}

TApplicationEvents::~TApplicationEvents() {
  if (app_) app_->events_.erase(std::remove(app_->events_.begin(), app_->events_.end(), this), app_->events_.end());
}

// ============================================================ TForm

const TClassInfo& TForm::StaticClassInfo() {
  static const TClassInfo info{"TForm",
                               &TCustomForm::StaticClassInfo(),
                               {published::UString<TForm>("Caption", &TForm::Caption, &TForm::SetCaption),
                                published::UString<TForm>("Hint", &TForm::Hint, &TForm::SetHint)}};
  return info;
}

TForm::TForm(TComponent* owner) : TCustomForm(owner) {
  visible_ = false;
  width_ = 320, height_ = 240;
}

TForm::~TForm() { DestroyHandle(); }

TForm* TForm::FromWindow(HWND wnd) { return dynamic_cast<TForm*>(FromHandle(wnd)); }

void TForm::AfterConstruction() {
  try {
    OnCreate(this);
  } catch (...) {
    HandleUiException(this);
  }
}

void TForm::SetClientSize(int width, int height) {
  clientWidth_ = width, clientHeight_ = height;
  if (HandleAllocated()) {
    RECT r{0, 0, width, height};
    ::AdjustWindowRectEx(&r, DWORD(::GetWindowLongPtrW(Handle(), GWL_STYLE)), FALSE,
                         DWORD(::GetWindowLongPtrW(Handle(), GWL_EXSTYLE)));
    SetBounds(Left(), Top(), r.right - r.left, r.bottom - r.top);
  } else {
    SetDesignClient(width, height);
  }
}

void TForm::SetConstraints(int minWidth, int minHeight, int maxWidth, int maxHeight) {
  minWidth_ = minWidth, minHeight_ = minHeight, maxWidth_ = maxWidth, maxHeight_ = maxHeight;
}

void TForm::Constrain(int& width, int& height) const {
  if (maxWidth_ > 0) width = std::min(width, maxWidth_);
  if (maxHeight_ > 0) height = std::min(height, maxHeight_);
  if (minWidth_ > 0) width = std::max(width, minWidth_);
  if (minHeight_ > 0) height = std::max(height, minHeight_);
}

void TForm::SetBounds(int left, int top, int width, int height) {
  Constrain(width, height);
  // A size set before the window exists wins over the designed client size.
  if (!HandleAllocated() && (width != width_ || height != height_)) clientWidth_ = clientHeight_ = 0;
  TWindowPart::SetBounds(left, top, width, height);
}

void TForm::ScaleBy(int m, int d) {
  // Children and sizes scale; the form's own position stays.
  const int left = left_, top = top_;
  TWindowPart::ScaleBy(m, d);
  left_ = left, top_ = top;
  clientWidth_ = ::MulDiv(clientWidth_, m, d), clientHeight_ = ::MulDiv(clientHeight_, m, d);
  minWidth_ = ::MulDiv(minWidth_, m, d), minHeight_ = ::MulDiv(minHeight_, m, d);
  maxWidth_ = ::MulDiv(maxWidth_, m, d), maxHeight_ = ::MulDiv(maxHeight_, m, d);
}

void TForm::ChangeDpi(int from, int to) {
  // The children take the new font before the old one goes.
  win::unique_hgdiobj oldFont = std::move(font_);
  font_.reset(CreateFormFont(to));
  const int left = left_, top = top_;
  TWindowPart::ChangeDpi(from, to);
  left_ = left, top_ = top;
  auto s = [from, to](int v) { return ScaleDpi(v, from, to); };
  clientWidth_ = s(clientWidth_), clientHeight_ = s(clientHeight_);
  // WM_GETMINMAXINFO answers with these while the window takes its new size.
  minWidth_ = s(minWidth_), minHeight_ = s(minHeight_), maxWidth_ = s(maxWidth_), maxHeight_ = s(maxHeight_);
  dpi_ = to;
  if (HandleAllocated()) ::InvalidateRect(Handle(), nullptr, TRUE);
}

void TForm::CreateParams(TCreateParams& params) {
  params.ClassName = L"QuillonForm";
  params.ExStyle = WS_EX_CONTROLPARENT;
  DWORD style = WS_CLIPCHILDREN;
  switch (borderStyle_) {
  case TFormBorderStyle::bsNone: style |= WS_POPUP; break;
  case TFormBorderStyle::bsSingle: style |= WS_CAPTION; break;
  case TFormBorderStyle::bsSizeable: style |= WS_CAPTION | WS_THICKFRAME; break;
  case TFormBorderStyle::bsDialog:
    style |= WS_CAPTION;
    params.ExStyle |= WS_EX_DLGMODALFRAME;
    break;
  }
  if (borderStyle_ != TFormBorderStyle::bsNone) {
    if (borderIcons_ & biSystemMenu) style |= WS_SYSMENU;
    if (borderStyle_ != TFormBorderStyle::bsDialog) {
      if (borderIcons_ & biMinimize) style |= WS_MINIMIZEBOX;
      if (borderIcons_ & biMaximize) style |= WS_MAXIMIZEBOX;
    }
  }
  params.Style = style;
}

void TForm::CreateWnd() {
  // Designed at 96 dpi: scaled once when the window is first made, to the
  // dpi it will most likely have (AfterCreateWnd corrects that when its
  // monitor has another), and after that as its dpi changes.
  if (!scaled_) {
    scaled_ = true;
    dpi_ = SystemDpi();
    if (dpi_ != 96) ScaleBy(dpi_, 96);
  }
  font_.reset(CreateFormFont(dpi_));
  TCreateParams p;
  CreateParams(p);
  DWORD style = p.Style | (Parent() ? WS_CHILD | WS_CLIPSIBLINGS : 0);
  if (clientWidth_ > 0 || clientHeight_ > 0) {
    RECT r{0, 0, clientWidth_, clientHeight_};
    ::AdjustWindowRectEx(&r, style, FALSE, p.ExStyle);
    width_ = r.right - r.left, height_ = r.bottom - r.top;
    SetDesignClient(clientWidth_, clientHeight_);
  } else {
    RECT r{0, 0, 0, 0};
    ::AdjustWindowRectEx(&r, style, FALSE, p.ExStyle);
    SetDesignClient(width_ - (r.right - r.left), height_ - (r.bottom - r.top));
  }
  Constrain(width_, height_);
  HWND parentWnd = nullptr;
  if (Parent()) {
    parentWnd = Parent()->Handle();
  } else if (Application && Application->MainForm() && Application->MainForm() != this) {
    // Secondary forms stay above the main form and off the taskbar.
    parentWnd = Application->MainForm()->Handle();
  }
  // The program's icon comes with the class: the window shows it from its
  // first moment, and the display is told of it once.
  RegisterOwnClass(p.ClassName, CS_DBLCLKS, LoadApplicationIcon(::GetSystemMetrics(SM_CXICON)),
                   LoadApplicationIcon(::GetSystemMetrics(SM_CXSMICON)));
  CreateOwnWindow(p.ClassName, p.ExStyle, style, Text(), left_, top_, width_, height_, parentWnd, nullptr);
}

void TForm::AfterCreateWnd() {
  // Made on a monitor of another dpi than the system's: laid out for that
  // one before the children are made.
  const int dpi = WindowDpi(Handle());
  if (dpi != dpi_) ChangeDpi(dpi_, dpi);
  // The first WM_GETMINMAXINFO comes before the window is ours, so the
  // system may have cut it to its default largest size (the screen's).
  RECT r{};
  ::GetWindowRect(Handle(), &r);
  if (r.right - r.left != width_ || r.bottom - r.top != height_) SetBounds(r.left, r.top, width_, height_);
}

bool TForm::Visible() const {
  if (!HandleAllocated()) return visible_;
  return (::GetWindowLongPtrW(Handle(), GWL_STYLE) & WS_VISIBLE) != 0;
}

void TForm::SetVisible(bool visible) {
  if (visible == Visible()) return;
  if (visible) {
    HandleNeeded();
    // Before the window appears, so that what OnShow sets (geometry,
    // texts) is what the user first sees.
    OnShow(this);
    if (Visible()) return;
    int cmd = windowState_ == TWindowState::wsMinimized   ? SW_SHOWMINIMIZED
              : windowState_ == TWindowState::wsMaximized ? SW_SHOWMAXIMIZED
                                                          : SW_SHOWNORMAL;
    visible_ = true;
    ::ShowWindow(Handle(), cmd);
  } else {
    if (HandleAllocated()) {
      windowState_ = WindowState();
      visible_ = false;
      ::ShowWindow(Handle(), SW_HIDE);
    }
    visible_ = false;
  }
}

void TForm::Show() {
  SetVisible(true);
  if (HandleAllocated()) ::SetWindowPos(Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

TWindowState TForm::WindowState() const {
  if (!HandleAllocated() || !Visible()) return windowState_;
  if (::IsIconic(Handle())) return TWindowState::wsMinimized;
  if (::IsZoomed(Handle())) return TWindowState::wsMaximized;
  return TWindowState::wsNormal;
}

void TForm::SetWindowState(TWindowState state) {
  windowState_ = state;
  if (!HandleAllocated() || !Visible()) return; // applied when shown
  switch (state) {
  case TWindowState::wsMinimized: ::ShowWindow(Handle(), SW_MINIMIZE); break;
  case TWindowState::wsMaximized: ::ShowWindow(Handle(), SW_MAXIMIZE); break;
  case TWindowState::wsNormal:
    if (UsesPlacement()) ::ShowWindow(Handle(), SW_RESTORE);
    break;
  }
}

void TForm::Close() {
  if (modal_) {
    modalResult_ = mrCancel;
    return;
  }
  // A closed main form leaves the screen at once: what runs after the loop
  // (the service restart of a desktop run beside it) may take a while.
  Hide();
  if (Application && Application->MainForm() == this) Application->Terminate();
}

int TForm::ShowModal() {
  if (modal_) throw Exception(LoadResString(&SCannotShowModal));
  HandleNeeded();
  modal_ = true;
  modalResult_ = mrNone;
  HWND self = Handle();
  HWND previous = ::GetActiveWindow();
  // The thread's other windows are disabled for the time of the loop.
  EnabledWindows collect{self, {}};
  ::EnumThreadWindows(::GetCurrentThreadId(), &CollectEnabledWindow, reinterpret_cast<LPARAM>(&collect));
  std::vector<HWND>& disabled = collect.windows;
  for (HWND w : disabled) ::EnableWindow(w, FALSE);
  ScopeExit restore([this, &disabled, previous] {
    for (HWND w : disabled)
      if (::IsWindow(w)) ::EnableWindow(w, TRUE);
    if (HandleAllocated()) Hide();
    modal_ = false;
    if (previous && ::IsWindow(previous)) ::SetActiveWindow(previous);
  });
  Show();
  while (modalResult_ == mrNone) {
    MSG msg;
    BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      ::PostQuitMessage(int(msg.wParam)); // the outer loop must see it too
      if (modalResult_ == mrNone) modalResult_ = mrCancel;
      break;
    }
    if (got < 0) break;
    if (Application) Application->DispatchOne(msg);
    else {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
  return modalResult_;
}

bool TForm::GetParentSize(int& width, int& height) const {
  if (!Parent()) return false;
  width = Parent()->Width();
  height = Parent()->Height();
  return true;
}

TButton* TForm::FindDialogButton(TWindowPart& in, bool cancel) {
  for (TWindowPart* c : in.Children()) {
    if (auto* b = dynamic_cast<TButton*>(c))
      if ((cancel ? b->Cancel() : b->Default()) && b->Visible() && b->Enabled()) return b;
    if (TButton* b = FindDialogButton(*c, cancel)) return b;
  }
  return nullptr;
}

void TForm::ClickDialogButton(bool cancel) {
  if (TButton* b = FindDialogButton(*this, cancel)) b->Click();
}

LRESULT TForm::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
  case WM_CLOSE: Close(); return 0;
  case WM_QUERYENDSESSION:
    // Nothing to save first: the window's settings are stored by OK and Apply.
    return TRUE;
  case WM_ENDSESSION:
    // Once this returns the process may be ended at any moment; the run ends
    // through its loop as soon as this message is handled.
    if (wp && Application && Application->MainForm() == this) Application->EndSession();
    return 0;
  case WM_ACTIVATEAPP:
    if (Application) Application->NoticeActivate(wp != 0);
    break;
  case WM_SYSCOMMAND:
    if ((wp & 0xFFF0) == SC_MINIMIZE && Application && Application->MainForm() == this) {
      Application->Minimize();
      return 0;
    }
    break;
  case WM_COMMAND:
    // Enter and Esc as the dialog manager reports them.
    if (lp == 0 && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
      ClickDialogButton(LOWORD(wp) == IDCANCEL);
      return 0;
    }
    break;
  case WM_SYSCOLORCHANGE:
  case WM_THEMECHANGED:
    // Common controls hear of new colours only from their parent; everything
    // is drawn again in them (the background, the buttons, the status bar).
    if (msg == WM_SYSCOLORCHANGE) ::EnumChildWindows(Handle(), &ForwardSysColorChange, 0);
    ::RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    break;
  case WM_SETTINGCHANGE:
    if (wp == SPI_SETHIGHCONTRAST)
      ::RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    break;
  case WM_DPICHANGED: {
    // Moved to a monitor of another scale, or its scale changed: laid out
    // anew for it, in the rectangle the system suggests (which keeps the
    // window where the user put it).
    const int dpi = HIWORD(wp);
    if (dpi > 0 && dpi != dpi_) ChangeDpi(dpi_, dpi);
    const RECT& r = *reinterpret_cast<const RECT*>(lp);
    SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top);
    // Laid out against the client area even when its size came out unchanged
    // (no WM_SIZE then).
    if (!UsesPlacement()) ClientResized(ClientWidth(), ClientHeight());
    return 0;
  }
  case WM_GETMINMAXINFO: {
    auto* mmi = reinterpret_cast<MINMAXINFO*>(lp);
    if (minWidth_ > 0) mmi->ptMinTrackSize.x = minWidth_;
    if (minHeight_ > 0) mmi->ptMinTrackSize.y = minHeight_;
    if (maxWidth_ > 0) mmi->ptMaxTrackSize.x = mmi->ptMaxSize.x = maxWidth_;
    if (maxHeight_ > 0) mmi->ptMaxTrackSize.y = mmi->ptMaxSize.y = maxHeight_;
    return 0;
  }
  default: break;
  }
  return TWindowPart::HandleMessage(msg, wp, lp);
}

} // namespace quillon
