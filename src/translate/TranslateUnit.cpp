#include "translate/TranslateUnit.h"

#include "core/ResStrings.h"
#include "translate/ResStringHook.h"
#include "translate/ZebDictionary.h"

namespace quillon {

namespace {

void InitializeTranslation() {
  Dictionaries = new TZebDictionaries();
  // From here on every built-in message text passes through the first dictionary.
  try {
    ResStringHook =
        new THook(reinterpret_cast<void*>(&LoadResString), reinterpret_cast<void*>(&LoadTranslatedResString), false);
    ResStringHook->Enable();
  } catch (...) {
    // A section that fails runs no shut-down of its own: undo the list here.
    delete ResStringHook;
    ResStringHook = nullptr;
    TZebDictionaries* list = Dictionaries;
    Dictionaries = nullptr;
    delete list;
    throw;
  }
}

void FinalizeTranslation() {
  // Dictionaries destroyed with the list find no list and skip leaving it.
  TZebDictionaries* list = Dictionaries;
  Dictionaries = nullptr;
  delete list;
  // Only now, with no dictionary left to ask, is the loader restored.
  THook* hook = ResStringHook;
  ResStringHook = nullptr;
  delete hook;
}

} // namespace

const UnitSection kTranslateUnit{"translate", &InitializeTranslation, &FinalizeTranslation};

} // namespace quillon
