#include "translate/ZebTranslator.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "core/Collection.h"
#include "core/Exceptions.h"
#include "core/Platform.h"
#include "core/SysUtils.h"
#include "translate/ZebDictionary.h"

namespace quillon {

__thread TZebTranslator* CurrentTranslator = nullptr;

namespace {

// Rule fields and the names they are compared with are single-byte texts of
// at most 255 characters.
std::string ShortText(StringView s) {
  std::string bytes = platform::WideToCodePage(platform::AnsiCodePage(), s);
  if (bytes.size() > 255) bytes.resize(255);
  return bytes;
}

// The type field of a rule: decimal digits, with an optional minus sign.
// Anything else (blanks, a plus sign, "$" or "0x" forms, a number beyond 32
// bits) reads as 0, so a loosely written field never becomes an exclusion.
int32_t RuleType(StringView field) {
  const bool negative = !field.empty() && field[0] == u'-';
  if (negative) field.remove_prefix(1);
  if (field.empty()) return 0;
  int64_t value = 0;
  for (Char c : field) {
    if (c < u'0' || c > u'9') return 0;
    value = value * 10 + (c - u'0');
    if (value > int64_t(INT32_MAX) + 1) return 0;
  }
  if (negative) value = -value;
  return value < INT32_MIN || value > INT32_MAX ? 0 : int32_t(value);
}

// Events are listed for completeness; the walk never reads them as text.
TPropInfo EventProp(std::string name) { return TPropInfo{std::move(name), TTypeKind::tkMethod, {}, {}, {}}; }

constexpr TTypeKinds kWalkedKinds{TTypeKind::tkString,  TTypeKind::tkWChar,   TTypeKind::tkLString,
                                  TTypeKind::tkWString, TTypeKind::tkUString, TTypeKind::tkClass};

} // namespace

const TClassInfo& TZebTranslator::StaticClassInfo() {
  static const TClassInfo info{"TZebTranslator",
                               &TComponent::StaticClassInfo(),
                               {published::Object<TZebTranslator>("Dictionary", &TZebTranslator::Dictionary),
                                published::Object<TZebTranslator>("Settings", &TZebTranslator::Settings),
                                EventProp("OnBeforeTranslate"), EventProp("OnAfterTranslate")}};
  return info;
}

TZebTranslator::TZebTranslator(TComponent* Owner) : TComponent(Owner), FSettings(std::make_unique<TStringList>()) {
  FSettings->Assign(DefaultSettings());
}

const TStringList& TZebTranslator::DefaultSettings() {
  static const TStringList* const rules = [] {
    auto* list = new TStringList;
    list->Add(u";Hint;0;");
    list->Add(u";Caption;0;");
    return list;
  }();
  return *rules;
}

TZebTranslator::~TZebTranslator() {
  if (CurrentTranslator == this) CurrentTranslator = nullptr;
}

void TZebTranslator::SetDictionary(TZebDictionary* value) {
  FZebDictionary = value;
  if (value) value->FreeNotification(this);
}

void TZebTranslator::SetSettings(const TStringList* value) {
  if (value) FSettings->Assign(*value);
  else FSettings->Clear();
  ParseRules();
}

void TZebTranslator::ParseRules() {
  SettingsList.clear();
  for (const String& line : FSettings->Items()) SettingsList.push_back(ParseSettings(line));
}

void TZebTranslator::Loaded() {
  TComponent::Loaded();
  ParseRules();
  if (!IsDesigning() && FZebDictionary && FZebDictionary->Active()) {
    FTranslated = true;
    TranslateOwner();
  }
}

void TZebTranslator::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove && component && component == FZebDictionary) FZebDictionary = nullptr;
}

TSettingsObj TZebTranslator::ParseSettings(const String& TheString) {
  TSettingsObj rule;
  if (Trim(TheString).empty()) return rule;
  String line = TheString;
  if (line.back() != u';') line += u';';
  String fields[3];
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    size_t cut = line.find(u';', start);
    if (cut == String::npos) break;
    fields[i] = line.substr(start, cut - start);
    start = cut + 1;
  }
  rule.TargetClassName = ShortText(fields[0]);
  rule.TargetPropertyName = ShortText(fields[1]);
  rule.TargetType = RuleType(fields[2]);
  return rule;
}

bool TZebTranslator::MatchesSettings(const String& C, const String& N, const String& P) const {
  const std::string cls = ShortText(C), name = ShortText(N), prop = ShortText(P);
  for (const TSettingsObj& rule : SettingsList)
    if (rule.TargetType == 1 && rule.TargetPropertyName == prop &&
        (rule.TargetClassName == name || rule.TargetClassName == cls))
      return false;
  for (const TSettingsObj& rule : SettingsList)
    if (rule.TargetType == 0 && rule.TargetPropertyName == prop &&
        (rule.TargetClassName.empty() || rule.TargetClassName == name || rule.TargetClassName == cls))
      return true;
  return false;
}

TObjArray TZebTranslator::GetTargetProperties(TObject* Instance, const String& N) const {
  TObjArray result;
  if (!Instance) return result;
  const String cls = Instance->ClassName();
  for (const TPropInfo* prop : GetPropList(*Instance, kWalkedKinds)) {
    bool take = MatchesSettings(cls, N, FromUtf8(prop->Name));
    // Unselected object properties are still walked into, unless they hold
    // a string list: those are translated only when a rule asks for them.
    if (!take && prop->Kind == TTypeKind::tkClass)
      take = dynamic_cast<TStringList*>(GetObjectProp(*Instance, *prop)) == nullptr;
    if (take) result.push_back(TTargetObj{nullptr, prop->Name});
  }
  return result;
}

void TZebTranslator::TranslateObject(TObject* Instance, const String& N) {
  if (!Instance) return;
  if (std::find(ObjectTree.begin(), ObjectTree.end(), Instance) != ObjectTree.end()) return;
  ObjectTree.push_back(Instance);
  try {
    for (const TTargetObj& target : GetTargetProperties(Instance, N)) {
      const TPropInfo* prop = FindPropInfo(*Instance, target.TargetPropertyName);
      if (!prop) continue;
      // Object properties read as a number that no dictionary holds, but the
      // lookup (and so both events) still happens for them.
      const String value = GetPropValue(*Instance, *prop);
      const String translated = DoTranslate(value);
      // A text without translation is left alone: writing it back is not
      // always neutral (a wide character #0 reads as "0" and would become '0').
      if (prop->Kind == TTypeKind::tkClass || translated != value) SetTargetProperty(Instance, *prop, translated);
    }
  } catch (const std::exception& e) {
    throw Exception(ExceptionMessage(e) + u"\n\r" + u"on object :" + N + u"  Instance :" + Instance->ClassName());
  }
}

void TZebTranslator::SetTargetProperty(TObject* Instance, const TPropInfo& Prop, const String& Value) {
  switch (Prop.Kind) {
  case TTypeKind::tkString:
  case TTypeKind::tkWChar:
  case TTypeKind::tkLString:
  case TTypeKind::tkWString:
  case TTypeKind::tkUString:
    // A property that refuses the text (read-only, a wide character given
    // more than one character) keeps its value and the walk goes on.
    try {
      SetPropValue(*Instance, Prop, Value);
    } catch (...) {
    }
    return;
  case TTypeKind::tkClass: break;
  default: return;
  }
  TObject* held = GetObjectProp(*Instance, Prop);
  if (!held) return;
  if (auto* lines = dynamic_cast<TStringList*>(held)) {
    // Replacing the lines can lose a list control's selection: put it back.
    auto* list = dynamic_cast<TCustomListControl*>(Instance);
    const int index = list ? list->ItemIndex() : -1;
    for (int i = 0; i < lines->Count(); ++i) lines->Put(i, DoTranslate(lines->Strings(i)));
    if (list && index >= 0) list->SetItemIndex(index);
  } else if (auto* items = dynamic_cast<TCollection*>(held)) {
    for (int i = 0; i < items->Count(); ++i) TranslateObject(items->Items(i), String());
  } else {
    TranslateObject(held, String());
  }
}

void TZebTranslator::TranslateComponents(TComponent* K) {
  ObjectTree.clear();
  const int count = K->ComponentCount();
  for (int i = 0; i < count; ++i) {
    TComponent* c = K->Components(i);
    try {
      if (c->ComponentCount() > 0) TranslateComponents(c);
      if (!dynamic_cast<TZebTranslator*>(c) && !dynamic_cast<TZebDictionary*>(c)) TranslateObject(c, c->Name());
    } catch (const std::exception& e) {
      throw Exception(ExceptionMessage(e) + u"\n\r" +
                      Format(u"on component : %s.%s (%s.%s)", {K->Name(), c->Name(), K->ClassName(), c->ClassName()}));
    }
  }
}

void TZebTranslator::TranslateForm(TCustomForm* Form) {
  if (!Form) return;
  TranslateObject(Form, Form->Name());
  TranslateComponents(Form);
}

void TZebTranslator::Translate() {
  if (Owner()) TranslateComponents(Owner());
}

void TZebTranslator::TranslateOwner() {
  if (auto* form = dynamic_cast<TCustomForm*>(Owner())) TranslateForm(form);
  else if (Owner()) TranslateComponents(Owner());
}

String TZebTranslator::DoTranslate(const String& Text) {
  if (!FZebDictionary) return Text;
  FOnBeforeTranslate(this);
  String result = FZebDictionary->Translate(Text, String());
  FOnAfterTranslate(this);
  return result;
}

bool TZebTranslator::GetTranslated(String& str) const {
  return FZebDictionary && FZebDictionary->Active() && FZebDictionary->GetTranslated(str, String());
}

String TZebTranslator::Translate(const String& str) const {
  String result = str;
  GetTranslated(result);
  return result;
}

String TranslateString(const String& S) {
  String result = S;
  TZebTranslator* current = CurrentTranslator;
  if (!current) return result; // a thread without a translator translates nothing
  if (current->GetTranslated(result)) return result;
  TZebDictionaries* list = Dictionaries;
  if (!list) return S;
  std::lock_guard<TCriticalSection> guard(list->FLock);
  const TZebDictionary* own = current->Dictionary();
  for (int i = 0, n = list->Count(); i < n; ++i) {
    TZebDictionary* d = list->GetItem(i);
    if (d && d->Active() && d != own && d->GetTranslated(result, String())) return result;
  }
  return S;
}

} // namespace quillon
