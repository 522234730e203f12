#pragma once
// Objects with published-property reflection: class information with the
// class name, its parent and its published properties, read and written as
// text by name.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/UString.h"

namespace quillon {

class TObject;

// ---------------------------------------------------------------- reflection

// Kinds of published properties, named as the platform's type kinds.
enum class TTypeKind {
  tkUnknown,
  tkInteger,
  tkChar,
  tkEnumeration,
  tkFloat,
  tkString,
  tkSet,
  tkClass,
  tkMethod,
  tkWChar,
  tkLString,
  tkWString,
  tkVariant,
  tkUString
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
  return AnsiText(
      std::move(name), kind, [get](const TObject& o) { return (static_cast<const C&>(o).*get)(); }, std::move(setter));
}
TPropInfo WCharProp(std::string name, std::function<char16_t(const TObject&)> get,
                    std::function<void(TObject&, char16_t)> set);
template <class C>
TPropInfo WChar(std::string name, char16_t (C::*get)() const, void (C::*set)(char16_t) = nullptr) {
  std::function<void(TObject&, char16_t)> setter;
  if (set) setter = [set](TObject& o, char16_t v) { (static_cast<C&>(o).*set)(v); };
  return WCharProp(
      std::move(name), [get](const TObject& o) { return (static_cast<const C&>(o).*get)(); }, std::move(setter));
}
TPropInfo IntegerProp(std::string name, std::function<int32_t(const TObject&)> get,
                      std::function<void(TObject&, int32_t)> set);
template <class C>
TPropInfo Integer(std::string name, int32_t (C::*get)() const, void (C::*set)(int32_t) = nullptr) {
  std::function<void(TObject&, int32_t)> setter;
  if (set) setter = [set](TObject& o, int32_t v) { (static_cast<C&>(o).*set)(v); };
  return IntegerProp(
      std::move(name), [get](const TObject& o) { return (static_cast<const C&>(o).*get)(); }, std::move(setter));
}
TPropInfo BooleanProp(std::string name, std::function<bool(const TObject&)> get,
                      std::function<void(TObject&, bool)> set);
template <class C>
TPropInfo Boolean(std::string name, bool (C::*get)() const, void (C::*set)(bool) = nullptr) {
  std::function<void(TObject&, bool)> setter;
  if (set) setter = [set](TObject& o, bool v) { (static_cast<C&>(o).*set)(v); };
  return BooleanProp(
      std::move(name), [get](const TObject& o) { return (static_cast<const C&>(o).*get)(); }, std::move(setter));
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

} // namespace quillon
