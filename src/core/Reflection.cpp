/*
 * Looks up published properties by walking from an object's class through its parents, and reads
 * or writes them as text through the functions stored in each entry. The builders in `published`
 * wrap typed getters and setters into such functions, so the lookup code needs no knowledge of the
 * value types. An empty function marks what a property cannot do; an absent setter makes it
 * read-only. Class information lives in function-local statics, whose addresses identify the
 * classes.
 */
#include "core/Reflection.h"

#include <algorithm>

#include "core/CoreStrings.h"
#include "core/Exceptions.h"
#include "core/Platform.h"
#include "core/SysUtils.h"

namespace quillon {

// ---------------------------------------------------------------- reflection

bool TClassInfo::InheritsFrom(const TClassInfo& other) const {
  // Classes are compared by address, not by name, so each must have a single TClassInfo. A class
  // counts as inheriting from itself.
  for (const TClassInfo* c = this; c; c = c->Parent)
    if (c == &other) return true;
  return false;
}

namespace {
int CompareNamesAscii(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    // Folding to upper case also decides the order: '_' (0x5F) comes after 'B' (0x42), so "AB"
    // sorts before "A_". Bytes outside a-z are compared as they are, and a name that is a prefix
    // of another comes first.
    if (x >= 'a' && x <= 'z') x = char(x - 32);
    if (y >= 'a' && y <= 'z') y = char(y - 32);
    if (x != y) return (unsigned char)x < (unsigned char)y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}
} // namespace

std::vector<const TPropInfo*> GetPropList(const TObject& obj, TTypeKinds kinds) {
  std::vector<const TPropInfo*> out;
  std::vector<std::string> seen;
  // A class may redeclare an ancestor's property: the most derived one counts.
  for (const TClassInfo* c = &obj.ClassInfo(); c; c = c->Parent) {
    for (const auto& p : c->Properties) {
      bool shadowed = false;
      for (const auto& s : seen)
        if (CompareNamesAscii(s, p.Name) == 0) shadowed = true;
      if (shadowed) continue;
      // Recorded before the kind is checked, so a redeclared property hides the ancestor's even
      // when its own kind is not wanted. If a class redeclares an inherited tkUString property as
      // tkInteger, a search for tkUString finds neither.
      seen.push_back(p.Name);
      // The pointers lead into the class tables, so they stay valid only while those tables are
      // unchanged.
      if (kinds.Contains(p.Kind)) out.push_back(&p);
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const TPropInfo* a, const TPropInfo* b) { return CompareNamesAscii(a->Name, b->Name) < 0; });
  return out;
}

const TPropInfo* FindPropInfo(const TObject& obj, std::string_view name) {
  // Starting at the object's own class makes the most derived declaration win, in agreement with
  // GetPropList. A name found nowhere gives null.
  for (const TClassInfo* c = &obj.ClassInfo(); c; c = c->Parent)
    for (const auto& p : c->Properties)
      if (CompareNamesAscii(p.Name, name) == 0) return &p;
  return nullptr;
}

String GetPropValue(const TObject& obj, const TPropInfo& prop) {
  if (!prop.GetText) return {};
  return prop.GetText(obj);
}

void SetPropValue(TObject& obj, const TPropInfo& prop, const String& value) {
  // Read-only properties are refused here, before any conversion of the value.
  if (!prop.SetText) throw EConvertError(FormatResText(restext::SReadOnlyProperty, {prop.Name}));
  prop.SetText(obj, value);
}

TObject* GetObjectProp(const TObject& obj, const TPropInfo& prop) {
  return prop.ReadObject ? prop.ReadObject(obj) : nullptr;
}

namespace published {
TPropInfo AnsiText(std::string name, TTypeKind kind, std::function<std::string(const TObject&)> get,
                   std::function<void(TObject&, const std::string&)> set) {
  TPropInfo p{std::move(name), kind, {}, {}, {}};
  p.GetText = [get](const TObject& o) { return platform::CodePageToWide(platform::AnsiCodePage(), get(o)); };
  if (set)
    p.SetText = [set, kind](TObject& o, const String& v) {
      std::string bytes = platform::WideToCodePage(platform::AnsiCodePage(), v);
      // The limit of a short string applies to the converted bytes, not to the wide characters: a
      // result of 300 bytes is cut to 255.
      if (kind == TTypeKind::tkString && bytes.size() > 255) bytes.resize(255);
      set(o, bytes);
    };
  return p;
}

TPropInfo WCharProp(std::string name, std::function<char16_t(const TObject&)> get,
                    std::function<void(TObject&, char16_t)> set) {
  TPropInfo p{std::move(name), TTypeKind::tkWChar, {}, {}, {}};
  // Reading and writing use different forms: 'A' reads as "65", but is written as "A". Writing
  // "65" throws, because it has two characters.
  p.GetText = [get](const TObject& o) { return IntToStr(int(get(o))); };
  if (set)
    p.SetText = [set](TObject& o, const String& v) {
      if (v.size() != 1) throw EConvertError(LoadResText(restext::SInvalidPropertyValue));
      set(o, v[0]);
    };
  return p;
}

TPropInfo IntegerProp(std::string name, std::function<int32_t(const TObject&)> get,
                      std::function<void(TObject&, int32_t)> set) {
  TPropInfo p{std::move(name), TTypeKind::tkInteger, {}, {}, {}};
  p.GetText = [get](const TObject& o) { return IntToStr(get(o)); };
  if (set) p.SetText = [set](TObject& o, const String& v) { set(o, StrToInt(v)); };
  return p;
}

TPropInfo BooleanProp(std::string name, std::function<bool(const TObject&)> get,
                      std::function<void(TObject&, bool)> set) {
  // Booleans are listed as enumerations, so a GetPropList call must ask for tkEnumeration to get
  // them.
  TPropInfo p{std::move(name), TTypeKind::tkEnumeration, {}, {}, {}};
  p.GetText = [get](const TObject& o) { return BoolToStr(get(o)); };
  if (set) p.SetText = [set](TObject& o, const String& v) { set(o, StrToBool(v)); };
  return p;
}

TPropInfo ObjectProp(std::string name, std::function<TObject*(const TObject&)> get) {
  TPropInfo p{std::move(name), TTypeKind::tkClass, {}, {}, {}};
  // The text is the object's address in decimal. The lambda copies `get`, which must happen before
  // the move below empties it. SetText stays empty, so SetPropValue throws for object properties.
  p.GetText = [get](const TObject& o) { return UIntToStr(reinterpret_cast<uintptr_t>(get(o))); };
  p.ReadObject = std::move(get);
  return p;
}
} // namespace published

// ---------------------------------------------------------------- objects

TObject::~TObject() = default;

const TClassInfo& TObject::StaticClassInfo() {
  static const TClassInfo info{"TObject", nullptr, {}};
  return info;
}

// Goes through the virtual ClassInfo, so a call on a base reference names the actual class if that
// class overrides it.
String TObject::ClassName() const { return FromUtf8(ClassInfo().Name); }

const TClassInfo& TPersistent::StaticClassInfo() {
  // Built on the first call, which also builds the parent's information first, so the order in
  // which static objects are initialised does not matter.
  static const TClassInfo info{"TPersistent", &TObject::StaticClassInfo(), {}};
  return info;
}

void TPersistent::Assign(const TPersistent& source) {
  throw EConvertError(FormatResText(restext::SAssignError, {source.ClassName(), ClassName()}));
}

} // namespace quillon
