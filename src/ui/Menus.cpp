#include "ui/Menus.h"

#include <algorithm>

#include "core/Exceptions.h"
#include "core/WinHandles.h"

namespace quillon {

const TClassInfo& TMenuItem::StaticClassInfo() {
  static const TClassInfo info{"TMenuItem",
                               &TComponent::StaticClassInfo(),
                               {published::UString<TMenuItem>("Caption", &TMenuItem::Caption, &TMenuItem::SetCaption),
                                published::UString<TMenuItem>("Hint", &TMenuItem::Hint, &TMenuItem::SetHint)}};
  return info;
}

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner) {}

TMenuItem::~TMenuItem() {
  for (TMenuItem* item : items_) item->parent_ = nullptr;
  if (parent_) parent_->Remove(this);
}

void TMenuItem::Add(TMenuItem* item) {
  if (!item || item->parent_ == this) return;
  if (item->parent_) item->parent_->Remove(item);
  items_.push_back(item);
  item->parent_ = this;
}

void TMenuItem::Remove(TMenuItem* item) {
  items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
  if (item && item->parent_ == this) item->parent_ = nullptr;
}

TMenuItem* TMenuItem::Items(int index) const {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  return items_[size_t(index)];
}

void TMenuItem::Click() {
  if (enabled_) OnClick(this);
}

const TClassInfo& TPopupMenu::StaticClassInfo() {
  static const TClassInfo info{"TPopupMenu",
                               &TComponent::StaticClassInfo(),
                               {published::Object<TPopupMenu, TMenuItem>("Items", &TPopupMenu::Items)}};
  return info;
}

TPopupMenu::TPopupMenu(TComponent* owner) : TComponent(owner), items_(new TMenuItem(this)) {}
TPopupMenu::~TPopupMenu() = default; // the root item is one of our components

namespace {
// Appends the visible items of `parent`; ids index into `flat`.
void BuildMenu(HMENU menu, const TMenuItem& parent, std::vector<TMenuItem*>& flat) {
  for (int i = 0; i < parent.Count(); ++i) {
    TMenuItem* item = parent.Items(i);
    if (!item->Visible()) continue;
    if (item->IsLine()) {
      ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    UINT flags = MF_STRING | (item->Enabled() ? 0 : MF_GRAYED);
    if (item->Count() > 0) {
      HMENU sub = ::CreatePopupMenu();
      BuildMenu(sub, *item, flat);
      ::AppendMenuW(menu, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), W(item->Caption()));
    } else {
      flat.push_back(item);
      ::AppendMenuW(menu, flags, flat.size(), W(item->Caption()));
    }
  }
}
} // namespace

bool TPopupMenu::Popup(int x, int y, HWND owner) {
  std::vector<TMenuItem*> flat;
  win::unique_hmenu menu(::CreatePopupMenu());
  if (!menu) RaiseLastOSError();
  BuildMenu(menu.get(), *items_, flat);
  UINT chosen =
      UINT(::TrackPopupMenuEx(menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, x, y, owner, nullptr));
  if (chosen == 0 || chosen > flat.size()) return false;
  flat[chosen - 1]->Click();
  return true;
}

} // namespace quillon
