#pragma once
// The translation of built-in message texts: between the translation unit's
// start-up and shut-down (TranslateUnit.h) LoadResString routes every record
// to LoadTranslatedResString, which passes the text through the first
// registered dictionary.
#include "core/ResStrings.h"
#include "core/UString.h"

namespace quillon {

// The library's own loader (never redirected): the text of a record, untranslated.
String LoadResourceString(const TResStringRec* ResStringRec);
// The routing of LoadResString: the text translated by the first registered
// dictionary (whatever its state), or untranslated when there is none or the
// list does not exist.
String LoadTranslatedResString(const TResStringRec* ResStringRec);

} // namespace quillon
