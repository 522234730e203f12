#include "core/ResStrings.h"

#include "core/WindowsInclude.h"

namespace quillon {

String LoadResourceStringUntranslated(const TResStringRec* rec) {
  if (!rec) return {};
  if (rec->Identifier > 0xFFFF) return String(reinterpret_cast<const char16_t*>(rec->Identifier));
  // The program's resources live in its own image: the record's module is it.
  auto module = static_cast<HINSTANCE>(const_cast<void*>(rec->Module));
  wchar_t buf[4096];
  int n = ::LoadStringW(module, UINT(rec->Identifier), buf, 4096);
  return n > 0 ? FromW(buf, size_t(n)) : String();
}

} // namespace quillon
