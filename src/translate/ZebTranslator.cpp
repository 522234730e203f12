#include "translate/ZebTranslator.h"

#include <mutex>

#include "translate/ZebDictionary.h"

namespace quillon {

__thread TZebTranslator* CurrentTranslator = nullptr;

const TClassInfo& TZebTranslator::StaticClassInfo() {
  static const TClassInfo info{"TZebTranslator",
                               &TComponent::StaticClassInfo(),
                               {published::Object<TZebTranslator>("Dictionary", &TZebTranslator::Dictionary)}};
  return info;
}

TZebTranslator::TZebTranslator(TComponent* Owner) : TComponent(Owner) {}

TZebTranslator::~TZebTranslator() {
  if (CurrentTranslator == this) CurrentTranslator = nullptr;
}

void TZebTranslator::SetDictionary(TZebDictionary* value) {
  FZebDictionary = value;
  if (value) value->FreeNotification(this);
}

void TZebTranslator::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove && component && component == FZebDictionary) FZebDictionary = nullptr;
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
