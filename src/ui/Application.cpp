#include "ui/Application.h"

#include <commctrl.h>

#include "core/exceptions.h"
#include "foundation/FileLocations.h"
#include "ui/ui_strings.h"

namespace quillon {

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
  if (!ApplicationHandleException) ApplicationHandleException = TNotifyEvent::Bind<&TApplication::HandleException>(this);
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
  while (!terminated_) {
    MSG msg;
    BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) {
      terminated_ = true;
      break;
    }
    try {
      DispatchOne(msg);
    } catch (...) {
      HandleException(this);
    }
  }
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

void TApplication::ProcessMessages() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      terminated_ = true;
      break;
    }
    try {
      DispatchOne(msg);
    } catch (...) {
      HandleException(this);
    }
  }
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
    Exception unknown(LoadResString(&SUnknownException));
    try {
      if (OnException) OnException(sender, unknown);
      else ShowException(unknown);
    } catch (...) {
    }
  }
}

void TApplication::ShowException(const std::exception& e) {
  String text = ExceptionMessage(e);
  // A sentence gets its full stop, unless it ends in punctuation already.
  if (!text.empty() && text.back() > u'.') text += u'.';
  MessageBox(text, title_, MB_OK | MB_ICONSTOP);
}

int TApplication::MessageBox(const String& text, const String& caption, unsigned flags) {
  return quillon::MessageBox(text, caption, flags);
}

int MessageBox(const String& text, const String& caption, unsigned flags) {
  HWND owner = ::GetActiveWindow();
  return ::MessageBoxW(owner, W(text), W(caption), flags);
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

} // namespace quillon
