#pragma once
// The component model: objects with published-property reflection, string
// lists, collections, a re-entrant lock, and components with an owner that
// frees what it owns, names, free notification and the loading state.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/events.h"
#include "core/ustring.h"

namespace quillon {

class TObject;

// ---------------------------------------------------------------- reflection

// Kinds of published properties, named as the platform's type kinds.
enum class TTypeKind {
  tkUnknown, tkInteger, tkChar, tkEnumeration, tkFloat, tkString, tkSet, tkClass,
  tkMethod, tkWChar, tkLString, tkWString, tkVariant, tkUString
};

// A set of kinds as a bit mask.
class TTypeKinds {
public:
  constexpr TTypeKinds() = default;
  constexpr TTypeKinds(std::initializer_list<TTypeKind> kinds) {
    for (auto k : kinds) bits_ |= 1u << unsigned(k);
  }
  constexpr bool Contains(TTypeKind k) const { return bits_ & (1u << unsigned(k)); }

private:
  uint32_t bits_ = 0;
};

// One published property. The accessors take the object the property is read from.
struct TPropInfo {
  std::string Name;
  TTypeKind Kind = TTypeKind::tkUnknown;
  // Value converted to text: texts as they are (single-byte ones widened
  // through the ANSI code page), a wide character as its code in decimal,
  // integers in decimal, booleans "True"/"False", objects as a number
  // identifying the object.
  std::function<String(const TObject&)> GetText;
  // Writes a value given as text; empty for read-only properties. A wide
  // character accepts only a text of exactly one character (EConvertError).
  std::function<void(TObject&, const String&)> SetText;
  // The object held by a tkClass property (may be null).
  std::function<TObject*(const TObject&)> ReadObject;
};

// Class information: the class name, its parent and its own published properties.
struct TClassInfo {
  std::string Name;
  const TClassInfo* Parent = nullptr;
  std::vector<TPropInfo> Properties;

  bool InheritsFrom(const TClassInfo& other) const;
};

// Published properties of `obj` (its class and all ancestors) whose kind is in
// `kinds`, sorted by name (case-insensitive ASCII, as the platform sorts them).
std::vector<const TPropInfo*> GetPropList(const TObject& obj, TTypeKinds kinds);
const TPropInfo* FindPropInfo(const TObject& obj, std::string_view name);
String GetPropValue(const TObject& obj, const TPropInfo& prop);
void SetPropValue(TObject& obj, const TPropInfo& prop, const String& value);
TObject* GetObjectProp(const TObject& obj, const TPropInfo& prop);

// Builders for the property tables of classes (C is the class declaring them).
namespace published {
template <class C>
TPropInfo UString(std::string name, String (C::*get)() const, void (C::*set)(const String&) = nullptr) {
  TPropInfo p{std::move(name), TTypeKind::tkUString, {}, {}, {}};
  p.GetText = [get](const TObject& o) { return (static_cast<const C&>(o).*get)(); };
  if (set) p.SetText = [set](TObject& o, const String& v) { (static_cast<C&>(o).*set)(v); };
  return p;
}
template <class C>
TPropInfo WString(std::string name, String (C::*get)() const, void (C::*set)(const String&) = nullptr) {
  TPropInfo p = UString<C>(std::move(name), get, set);
  p.Kind = TTypeKind::tkWString;
  return p;
}
// Single-byte texts: tkLString (long) or tkString (short, at most 255 characters).
TPropInfo AnsiText(std::string name, TTypeKind kind, std::function<std::string(const TObject&)> get,
                   std::function<void(TObject&, const std::string&)> set);
template <class C>
TPropInfo LString(std::string name, std::string (C::*get)() const, void (C::*set)(const std::string&) = nullptr,
                  TTypeKind kind = TTypeKind::tkLString) {
  std::function<void(TObject&, const std::string&)> setter;
  if (set) setter = [set](TObject& o, const std::string& v) { (static_cast<C&>(o).*set)(v); };
  return AnsiText(std::move(name), kind, [get](const TObject& o) { return (static_cast<const C&>(o).*get)(); },
                  std::move(setter));
}
TPropInfo WCharProp(std::string name, std::function<char16_t(const TObject&)> get,
                    std::function<void(TObject&, char16_t)> set);
template <class C>
TPropInfo WChar(std::string name, char16_t (C::*get)() const, void (C::*set)(char16_t) = nullptr) {
  std::function<void(TObject&, char16_t)> setter;
  if (set) setter = [set](TObject& o, char16_t v) { (static_cast<C&>(o).*set)(v); };
  return WCharProp(std::move(name), [get](const TObject& o) { return (static_cast<const C&>(o).*get)(); },
                   std::move(setter));
}
TPropInfo IntegerProp(std::string name, std::function<int32_t(const TObject&)> get,
                      std::function<void(TObject&, int32_t)> set);
template <class C>
TPropInfo Integer(std::string name, int32_t (C::*get)() const, void (C::*set)(int32_t) = nullptr) {
  std::function<void(TObject&, int32_t)> setter;
  if (set) setter = [set](TObject& o, int32_t v) { (static_cast<C&>(o).*set)(v); };
  return IntegerProp(std::move(name), [get](const TObject& o) { return (static_cast<const C&>(o).*get)(); },
                     std::move(setter));
}
TPropInfo BooleanProp(std::string name, std::function<bool(const TObject&)> get, std::function<void(TObject&, bool)> set);
template <class C>
TPropInfo Boolean(std::string name, bool (C::*get)() const, void (C::*set)(bool) = nullptr) {
  std::function<void(TObject&, bool)> setter;
  if (set) setter = [set](TObject& o, bool v) { (static_cast<C&>(o).*set)(v); };
  return BooleanProp(std::move(name), [get](const TObject& o) { return (static_cast<const C&>(o).*get)(); },
                     std::move(setter));
}
TPropInfo ObjectProp(std::string name, std::function<TObject*(const TObject&)> get);
template <class C, class T>
TPropInfo Object(std::string name, T* (C::*get)() const) {
  return ObjectProp(std::move(name), [get](const TObject& o) -> TObject* { return (static_cast<const C&>(o).*get)(); });
}
} // namespace published

// ---------------------------------------------------------------- objects

class TObject {
public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject();

  static const TClassInfo& StaticClassInfo();
  // Every class with a name or published properties of its own overrides this
  // with `return StaticClassInfo();`.
  virtual const TClassInfo& ClassInfo() const { return StaticClassInfo(); }
  String ClassName() const;
};

// Objects that can copy another of their kind.
class TPersistent : public TObject {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  // Raises EConvertError "Cannot assign a <src> to a <this>" unless overridden.
  virtual void Assign(const TPersistent& source);
};

// ---------------------------------------------------------------- string list

class TStringList : public TPersistent {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  int Count() const { return int(items_.size()); }
  // Index errors raise EListError "List index out of bounds (%d)".
  const String& Strings(int index) const;
  const String& operator[](int index) const { return Strings(index); }
  void Put(int index, const String& s);
  int Add(const String& s);
  void Insert(int index, const String& s);
  void Delete(int index);
  void Clear() { items_.clear(); }
  // Exact, case-sensitive search; -1 when absent.
  int IndexOf(const String& s) const;
  void Assign(const TPersistent& source) override;

  // Lines joined with CR LF after each line.
  String Text() const;
  // Splits at CR LF, LF and CR.
  void SetText(StringView text);
  // "a,b" with quoting of items holding blanks, control characters, quotes or commas.
  String CommaText() const;

  const std::vector<String>& Items() const { return items_; }
  std::vector<String>& Items() { return items_; }

private:
  std::vector<String> items_;
};

// ---------------------------------------------------------------- collections

class TCollection;

class TCollectionItem : public TPersistent {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  TCollection* Collection() const { return collection_; }
  int Index() const;

private:
  friend class TCollection;
  TCollection* collection_ = nullptr;
};

// Owns its items.
class TCollection : public TPersistent {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  ~TCollection() override;

  int Count() const { return int(items_.size()); }
  TCollectionItem* Items(int index) const; // EListError outside the list
  template <class T, class... A>
  T* Add(A&&... args) {
    auto item = std::make_unique<T>(std::forward<A>(args)...);
    T* raw = item.get();
    Append(std::move(item));
    return raw;
  }
  void Append(std::unique_ptr<TCollectionItem> item);
  void Delete(int index);
  void Clear();

private:
  std::vector<std::unique_ptr<TCollectionItem>> items_;
};

// ---------------------------------------------------------------- lock

// A re-entrant lock (critical section): the holding thread may take it again.
class TCriticalSection {
public:
  void Acquire() { m_.lock(); }
  void Release() { m_.unlock(); }
  bool TryAcquire() { return m_.try_lock(); }
  void lock() { m_.lock(); }
  void unlock() { m_.unlock(); }

private:
  std::recursive_mutex m_;
};

// ---------------------------------------------------------------- components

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
