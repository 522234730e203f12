#include "translate/translate_unit.h"

#include "translate/ZebDictionary.h"

namespace quillon {

namespace {

void InitializeTranslation() {
  Dictionaries = new TZebDictionaries();
  // The resource-string hook is created and enabled here, after the list.
}

void FinalizeTranslation() {
  // Dictionaries destroyed with the list find no list and skip leaving it.
  TZebDictionaries* list = Dictionaries;
  Dictionaries = nullptr;
  delete list;
  // The resource-string hook is removed here, after the list is gone.
}

} // namespace

const UnitSection kTranslateUnit{"translate", &InitializeTranslation, &FinalizeTranslation};

} // namespace quillon
