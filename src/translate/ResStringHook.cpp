#include "translate/ResStringHook.h"

#include <mutex>

#include "translate/ZebDictionary.h"

namespace quillon {

String LoadResourceString(const TResStringRec* ResStringRec) {
  // Never LoadResString here: that routine routes back to the translation.
  return LoadResourceStringUntranslated(ResStringRec);
}

String LoadTranslatedResString(const TResStringRec* ResStringRec) {
  String text = LoadResourceString(ResStringRec);
  if (TZebDictionaries* list = Dictionaries) {
    // Held through the lookup so the dictionary cannot leave the list and
    // be freed meanwhile (its destructor takes the same lock).
    std::lock_guard<TCriticalSection> guard(list->FLock);
    if (TZebDictionary* first = list->GetItem(0)) text = first->Translate(text, String());
  }
  return text;
}

} // namespace quillon
