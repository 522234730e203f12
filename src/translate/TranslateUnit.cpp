#include "translate/TranslateUnit.h"

#include "core/ResStrings.h"
#include "translate/ResStringHook.h"
#include "translate/ZebDictionary.h"

namespace quillon {

namespace {

void InitializeTranslation() {
  Dictionaries = new TZebDictionaries();
  // From here on every built-in message text passes through the first
  // dictionary. Routed, not patched: a program whose code pages are never
  // written runs where dynamic code is forbidden (Arbitrary Code Guard).
  SetResStringRouting(&LoadTranslatedResString);
}

void FinalizeTranslation() {
  // Dictionaries destroyed with the list find no list and skip leaving it.
  TZebDictionaries* list = Dictionaries;
  Dictionaries = nullptr;
  delete list;
  // Texts fetched from here on come back as stored.
  SetResStringRouting(nullptr);
}

} // namespace

const UnitSection kTranslateUnit{"translate", &InitializeTranslation, &FinalizeTranslation};

} // namespace quillon
