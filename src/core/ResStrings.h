#pragma once
// Built-in message texts are resource strings: a record naming a module and an
// identifier. Every such text is fetched through LoadResString at the moment it
// is used, which is what lets the translation library translate it.
#include <cstdint>
#include <initializer_list>

#include "core/UString.h"

namespace quillon {

struct TResStringRec {
  // Windows: the module (image base) whose STRINGTABLE holds the text.
  // Elsewhere: a ResStringTable compiled into the program.
  const void* Module;
  // A string resource identifier, or, when above 0xFFFF, the address of the
  // NUL-terminated UTF-16 text itself.
  uintptr_t Identifier;
};

// The compiled table of the non-Windows build.
struct ResStringEntry {
  unsigned Id;
  const char16_t* Text;
};
struct ResStringTable {
  const ResStringEntry* Entries;
  unsigned Count;
};

// The loader: the text of the record through the routing below, or untranslated
// while there is none.
String LoadResString(const TResStringRec* rec);

// Where LoadResString sends every record while set: the one call site through
// which the translation library translates built-in texts, instead of patching
// the loader's code. Set by that library's start-up and cleared (null) by its
// shut-down; a routing must not call LoadResString itself.
using ResStringRouting = String (*)(const TResStringRec* rec);
void SetResStringRouting(ResStringRouting routing);
ResStringRouting GetResStringRouting();

// A text of a record without translation (what LoadResString does when not
// redirected). Empty when the record is null or the resource is missing; texts
// longer than 4095 characters are cut.
String LoadResourceStringUntranslated(const TResStringRec* rec);

// A text compiled into the program, fetched through LoadResString by a record
// that names it by its address.
String LoadResText(const char16_t* text);

// The text of a record (fetched through LoadResString) formatted with `args`,
// one conversion per argument. A translated pattern that does not format, or
// leaves out an argument, gives way to the record's built-in text, so that an
// error reported through a broken translation still says what went wrong. No
// format error ever leaves here: a built-in pattern that fails itself comes
// back as it stands.
String FormatResString(const TResStringRec& rec, std::initializer_list<FormatArg> args);
// The same for a text compiled into the program (LoadResText).
String FormatResText(const char16_t* text, std::initializer_list<FormatArg> args);

} // namespace quillon
