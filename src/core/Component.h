#pragma once
// Components: an owner that frees what it owns, names, free notification and
// the loading state; the application's exception handler; the bases of forms
// and list controls that lower layers know.
#include <functional>
#include <vector>

#include "core/Events.h"
#include "core/Reflection.h"

namespace quillon {

enum class TOperation { opInsert, opRemove };

enum TComponentStateFlag : unsigned { csLoading = 1, csReading = 2, csDesigning = 4, csDestroying = 8 };

class TComponent : public TPersistent {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Joins the owner's component list; the owner frees it.
  explicit TComponent(TComponent* owner);
  // Frees the owned components (last first), tells the components that asked
  // for free notification, then leaves the owner.
  ~TComponent() override;

  TComponent* Owner() const { return owner_; }
  const String& Name() const { return name_; }
  virtual void SetName(const String& name);

  int ComponentCount() const { return int(components_.size()); }
  TComponent* Components(int index) const; // EListError outside the list
  TComponent* FindComponent(StringView name) const;
  // Frees every owned component now (derived destructors call this when their
  // components must go before their own members).
  void DestroyComponents();

  // Both sides are told through Notification(opRemove) when the other goes.
  void FreeNotification(TComponent* other);
  void RemoveFreeNotification(TComponent* other);

  unsigned ComponentState() const { return state_; }
  bool IsLoading() const { return state_ & csLoading; }
  bool IsDesigning() const { return state_ & csDesigning; }
  void SetDesigning(bool on);

protected:
  // Called for inserted/removed owned components and for free notifications.
  virtual void Notification(TComponent* component, TOperation operation);
  // Called once stored settings are in place; clears the loading state.
  virtual void Loaded();

private:
  friend void LoadStoredSettings(TComponent& root, const std::function<void()>& apply);
  friend class TComponentLoading;
  void InsertComponent(TComponent* c);
  void RemoveComponent(TComponent* c);

  TComponent* owner_ = nullptr;
  String name_;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> freeNotifies_;
  unsigned state_ = 0;
};

// Runs `apply` (which sets stored property values of `root` and of the
// components it owns) with the loading state on for all of them, then calls
// Loaded on `root` and then on every owned component in creation order (depth
// first), as a stored form or module is read.
void LoadStoredSettings(TComponent& root, const std::function<void()>& apply);

// The application's exception handler: called from inside a catch block with
// the object that reports the error (the handler rethrows the current
// exception to read it). Components use it for errors that must not stop what
// they are doing, such as a stored state that cannot be applied at design
// time. Set by the application object; empty, such errors are dropped.
extern TNotifyEvent ApplicationHandleException;

// What the form translator and the dictionary need to recognise a form: its
// creation event. The Win32 form derives from this.
class TCustomForm : public TComponent {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  using TComponent::TComponent;
  TNotifyEvent OnCreate;
};

// A list control: a component that shows a string list and keeps a selected item.
class TCustomListControl : public TComponent {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  using TComponent::TComponent;
  virtual int ItemIndex() const = 0;
  virtual void SetItemIndex(int index) = 0;
};

} // namespace quillon
