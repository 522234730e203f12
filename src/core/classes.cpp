#include "core/classes.h"

#include <algorithm>

#include "core/core_strings.h"
#include "core/exceptions.h"
#include "core/platform.h"
#include "core/sysutils.h"

namespace quillon {

// ---------------------------------------------------------------- reflection

bool TClassInfo::InheritsFrom(const TClassInfo& other) const {
  for (const TClassInfo* c = this; c; c = c->Parent)
    if (c == &other) return true;
  return false;
}

namespace {
int CompareNamesAscii(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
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
      seen.push_back(p.Name);
      if (kinds.Contains(p.Kind)) out.push_back(&p);
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const TPropInfo* a, const TPropInfo* b) { return CompareNamesAscii(a->Name, b->Name) < 0; });
  return out;
}

const TPropInfo* FindPropInfo(const TObject& obj, std::string_view name) {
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
  if (!prop.SetText) throw EConvertError(Format(LoadResText(restext::SReadOnlyProperty), {prop.Name}));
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
      if (kind == TTypeKind::tkString && bytes.size() > 255) bytes.resize(255);
      set(o, bytes);
    };
  return p;
}

TPropInfo WCharProp(std::string name, std::function<char16_t(const TObject&)> get,
                    std::function<void(TObject&, char16_t)> set) {
  TPropInfo p{std::move(name), TTypeKind::tkWChar, {}, {}, {}};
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

TPropInfo BooleanProp(std::string name, std::function<bool(const TObject&)> get, std::function<void(TObject&, bool)> set) {
  TPropInfo p{std::move(name), TTypeKind::tkEnumeration, {}, {}, {}};
  p.GetText = [get](const TObject& o) { return BoolToStr(get(o)); };
  if (set) p.SetText = [set](TObject& o, const String& v) { set(o, StrToBool(v)); };
  return p;
}

TPropInfo ObjectProp(std::string name, std::function<TObject*(const TObject&)> get) {
  TPropInfo p{std::move(name), TTypeKind::tkClass, {}, {}, {}};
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

String TObject::ClassName() const { return FromUtf8(ClassInfo().Name); }

const TClassInfo& TPersistent::StaticClassInfo() {
  static const TClassInfo info{"TPersistent", &TObject::StaticClassInfo(), {}};
  return info;
}

void TPersistent::Assign(const TPersistent& source) {
  throw EConvertError(Format(LoadResText(restext::SAssignError), {source.ClassName(), ClassName()}));
}

// ---------------------------------------------------------------- string list

const TClassInfo& TStringList::StaticClassInfo() {
  static const TClassInfo info{"TStringList", &TPersistent::StaticClassInfo(), {}};
  return info;
}

const String& TStringList::Strings(int index) const {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  return items_[size_t(index)];
}

void TStringList::Put(int index, const String& s) {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  items_[size_t(index)] = s;
}

int TStringList::Add(const String& s) {
  items_.push_back(s);
  return Count() - 1;
}

void TStringList::Insert(int index, const String& s) {
  if (index < 0 || index > Count()) RaiseListIndexError(index);
  items_.insert(items_.begin() + index, s);
}

void TStringList::Delete(int index) {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  items_.erase(items_.begin() + index);
}

int TStringList::IndexOf(const String& s) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i] == s) return int(i);
  return -1;
}

void TStringList::Assign(const TPersistent& source) {
  if (auto sl = dynamic_cast<const TStringList*>(&source)) {
    if (sl != this) items_ = sl->items_;
    return;
  }
  TPersistent::Assign(source);
}

String TStringList::Text() const {
  String out;
  for (const auto& s : items_) {
    out += s;
    out += u"\r\n";
  }
  return out;
}

void TStringList::SetText(StringView text) {
  items_.clear();
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' || text[i] == u'\n') {
      items_.emplace_back(text.substr(start, i - start));
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      start = i + 1;
    }
  }
  if (start < text.size()) items_.emplace_back(text.substr(start));
}

String TStringList::CommaText() const {
  String out;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (i) out.push_back(u',');
    const String& s = items_[i];
    bool quote = s.empty() && items_.size() == 1;
    for (char16_t c : s)
      if (c <= u' ' || c == u'"' || c == u',') quote = true;
    if (!quote) {
      out += s;
      continue;
    }
    out.push_back(u'"');
    for (char16_t c : s) {
      if (c == u'"') out.push_back(u'"');
      out.push_back(c);
    }
    out.push_back(u'"');
  }
  return out;
}

// ---------------------------------------------------------------- collections

const TClassInfo& TCollectionItem::StaticClassInfo() {
  static const TClassInfo info{"TCollectionItem", &TPersistent::StaticClassInfo(), {}};
  return info;
}

int TCollectionItem::Index() const {
  if (!collection_) return -1;
  for (int i = 0; i < collection_->Count(); ++i)
    if (collection_->Items(i) == this) return i;
  return -1;
}

const TClassInfo& TCollection::StaticClassInfo() {
  static const TClassInfo info{"TCollection", &TPersistent::StaticClassInfo(), {}};
  return info;
}

TCollection::~TCollection() = default;

TCollectionItem* TCollection::Items(int index) const {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  return items_[size_t(index)].get();
}

void TCollection::Append(std::unique_ptr<TCollectionItem> item) {
  item->collection_ = this;
  items_.push_back(std::move(item));
}

void TCollection::Delete(int index) {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  items_.erase(items_.begin() + index);
}

void TCollection::Clear() { items_.clear(); }

// ---------------------------------------------------------------- components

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
