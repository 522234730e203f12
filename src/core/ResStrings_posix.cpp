#include "core/ResStrings.h"

namespace quillon {

String LoadResourceStringUntranslated(const TResStringRec* rec) {
  if (!rec) return {};
  if (rec->Identifier > 0xFFFF) return String(reinterpret_cast<const char16_t*>(rec->Identifier));
  auto table = static_cast<const ResStringTable*>(rec->Module);
  if (!table) return {};
  for (unsigned i = 0; i < table->Count; ++i)
    if (table->Entries[i].Id == rec->Identifier) {
      String s(table->Entries[i].Text);
      if (s.size() > 4095) s.resize(4095);
      return s;
    }
  return {};
}

} // namespace quillon
