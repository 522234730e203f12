#include "core/ResStrings.h"

namespace quillon {

// Kept out of line: the translation library overwrites its first bytes with a
// jump to its replacement.
__attribute__((noinline, used)) String LoadResString(const TResStringRec* rec) {
  String text = LoadResourceStringUntranslated(rec);
  // An opaque barrier so the compiler can neither fold this routine into its
  // callers nor shrink it below the patch size.
  __asm__ volatile("" ::: "memory");
  return text;
}

String LoadResText(const char16_t* text) {
  const TResStringRec rec{nullptr, reinterpret_cast<uintptr_t>(text)};
  return LoadResString(&rec);
}

} // namespace quillon
