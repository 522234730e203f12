#pragma once
// The core runtime's built-in message texts. They are compiled into the
// program (a record naming a text by its address) and fetched through
// LoadResString at the moment of use, like every other built-in text, so the
// translation library's redirection reaches them too. The shipped dictionary
// holds a translation of each.
//
// One table, TEXT(name, "text"), makes both the constants and a CORETEXT
// resource that a program's resource script can carry, so that
// `quillon-dict extract` finds these texts in the executable as it finds the
// string tables (readable by the resource compiler):
//   CORE CORETEXT
//   BEGIN
//     QUILLON_CORE_TEXTS(QUILLON_CORE_TEXT_ROW)
//   END
// SUnknownException is what a handler reports for a failure that carries no
// message of its own. A quote inside a text is written \042: the resource
// compiler reads that as C does, where \" makes it warn on every build.
#define QUILLON_CORE_TEXTS(TEXT)                                                                                       \
  TEXT(SOSError, "System Error.  Code: %d.\r\n%s")                                                                     \
  TEXT(SUnknownOSError, "System error %d")                                                                             \
  TEXT(SHardLinkedFile, "The file has other names (hard links), which a replacement would part from it.")              \
  TEXT(SListIndexError, "List index out of bounds (%d)")                                                               \
  TEXT(SFCreateError, "Cannot create file \042%s\042. %s")                                                             \
  TEXT(SFCreateErrorKept, "Cannot create file \042%s\042. %s The new content is kept in \042%s\042.")                  \
  TEXT(SFOpenError, "Cannot open file \042%s\042. %s")                                                                 \
  TEXT(SReadOnlyProperty, "Property %s is read-only")                                                                  \
  TEXT(SInvalidPropertyValue, "Invalid property value")                                                                \
  TEXT(SAssignError, "Cannot assign a %s to a %s")                                                                     \
  TEXT(SInvalidFormat, "Format '%s' invalid or incompatible with argument")                                            \
  TEXT(SInvalidInteger, "'%s' is not a valid integer value")                                                           \
  TEXT(SInvalidFloat, "'%s' is not a valid floating point value")                                                      \
  TEXT(SInvalidBoolean, "'%s' is not a valid boolean value")                                                           \
  TEXT(SVariantNotInteger, "Variant is not an integer")                                                                \
  TEXT(SVariantNotDouble, "Variant is not a double")                                                                   \
  TEXT(SVariantNotText, "Variant is not a text")                                                                       \
  TEXT(SUnknownException, "Unknown exception")

// Name and text, each ended by NUL (the texts are ASCII).
#define QUILLON_CORE_TEXT_ROW(name, text) #name "\0" text "\0"

#ifndef RC_INVOKED
#include "core/ResStrings.h"

namespace quillon {

namespace restext {
#define QUILLON_CORE_TEXT_CONSTANT(name, text) inline constexpr char16_t name[] = u"" text;
QUILLON_CORE_TEXTS(QUILLON_CORE_TEXT_CONSTANT)
#undef QUILLON_CORE_TEXT_CONSTANT

// Every text above, for checks of the shipped dictionary.
#define QUILLON_CORE_TEXT_ADDRESS(name, text) name,
inline constexpr const char16_t* kAll[] = {QUILLON_CORE_TEXTS(QUILLON_CORE_TEXT_ADDRESS)};
#undef QUILLON_CORE_TEXT_ADDRESS
} // namespace restext

} // namespace quillon
#endif
