#include "core/Component.h"

#include <algorithm>

#include "core/Exceptions.h"
#include "core/Platform.h"

namespace quillon {

const TClassInfo& TComponent::StaticClassInfo() {
  static const TClassInfo info{
      "TComponent",
      &TPersistent::StaticClassInfo(),
      {published::AnsiText(
          "Name", TTypeKind::tkString,
          [](const TObject& o) {
            return platform::WideToCodePage(platform::AnsiCodePage(), static_cast<const TComponent&>(o).Name());
          },
          [](TObject& o, const std::string& v) {
            static_cast<TComponent&>(o).SetName(platform::CodePageToWide(platform::AnsiCodePage(), v));
          })}};
  return info;
}

TComponent::TComponent(TComponent* owner) {
  if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  state_ |= csDestroying;
  // Tell everyone who asked; they drop their references to us.
  while (!freeNotifies_.empty()) {
    TComponent* other = freeNotifies_.back();
    freeNotifies_.pop_back();
    auto& theirs = other->freeNotifies_;
    theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
    other->Notification(this, TOperation::opRemove);
  }
  DestroyComponents();
  if (owner_) owner_->RemoveComponent(this);
}

void TComponent::SetName(const String& name) { name_ = name; }

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount()) RaiseListIndexError(index);
  return components_[size_t(index)];
}

TComponent* TComponent::FindComponent(StringView name) const {
  if (name.empty()) return nullptr;
  for (TComponent* c : components_)
    if (SameTextAscii(c->Name(), name)) return c;
  return nullptr;
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    TComponent* c = components_.back();
    // `delete` runs the child's destructor, which removes it from our list.
    delete c;
  }
}

void TComponent::FreeNotification(TComponent* other) {
  if (!other || other == this) return;
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), other) == freeNotifies_.end())
    freeNotifies_.push_back(other);
  if (std::find(other->freeNotifies_.begin(), other->freeNotifies_.end(), this) == other->freeNotifies_.end())
    other->freeNotifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* other) {
  if (!other) return;
  freeNotifies_.erase(std::remove(freeNotifies_.begin(), freeNotifies_.end(), other), freeNotifies_.end());
  other->freeNotifies_.erase(std::remove(other->freeNotifies_.begin(), other->freeNotifies_.end(), this),
                             other->freeNotifies_.end());
}

void TComponent::SetDesigning(bool on) {
  if (on) state_ |= csDesigning;
  else state_ &= ~unsigned(csDesigning);
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  if (operation == TOperation::opRemove && component) {
    freeNotifies_.erase(std::remove(freeNotifies_.begin(), freeNotifies_.end(), component), freeNotifies_.end());
  }
  for (TComponent* c : components_)
    if (c != component) c->Notification(component, operation);
}

void TComponent::Loaded() { state_ &= ~unsigned(csLoading | csReading); }

void TComponent::InsertComponent(TComponent* c) {
  components_.push_back(c);
  c->owner_ = this;
  Notification(c, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* c) {
  if (!(state_ & csDestroying)) Notification(c, TOperation::opRemove);
  components_.erase(std::remove(components_.begin(), components_.end(), c), components_.end());
  c->owner_ = nullptr;
}

class TComponentLoading {
public:
  static void Mark(TComponent& c, std::vector<TComponent*>& order) {
    c.state_ |= csLoading | csReading;
    order.push_back(&c);
    for (TComponent* child : c.components_) Mark(*child, order);
  }
  static void Finish(TComponent& c) { c.Loaded(); }
};

void LoadStoredSettings(TComponent& root, const std::function<void()>& apply) {
  std::vector<TComponent*> order; // the root first, then what it owns in creation order
  TComponentLoading::Mark(root, order);
  try {
    apply();
  } catch (...) {
    for (TComponent* c : order) c->state_ &= ~unsigned(csLoading | csReading);
    throw;
  }
  for (TComponent* c : order) TComponentLoading::Finish(*c);
}

TNotifyEvent ApplicationHandleException;

const TClassInfo& TCustomForm::StaticClassInfo() {
  static const TClassInfo info{"TCustomForm", &TComponent::StaticClassInfo(), {}};
  return info;
}

const TClassInfo& TCustomListControl::StaticClassInfo() {
  static const TClassInfo info{"TCustomListControl", &TComponent::StaticClassInfo(), {}};
  return info;
}

} // namespace quillon
