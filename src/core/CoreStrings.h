#pragma once
// The core runtime's built-in message texts. They are compiled into the
// program (a record naming a text by its address) and fetched through
// LoadResString at the moment of use, like every other built-in text, so the
// translation library's redirection reaches them too. The shipped dictionary
// holds a translation of each.
#include "core/ResStrings.h"

namespace quillon {

namespace restext {
inline constexpr char16_t SOSError[] = u"System Error.  Code: %d.\r\n%s";
inline constexpr char16_t SUnknownOSError[] = u"System error %d";
inline constexpr char16_t SListIndexError[] = u"List index out of bounds (%d)";
inline constexpr char16_t SFCreateError[] = u"Cannot create file \"%s\". %s";
inline constexpr char16_t SFOpenError[] = u"Cannot open file \"%s\". %s";
inline constexpr char16_t SReadOnlyProperty[] = u"Property %s is read-only";
inline constexpr char16_t SInvalidPropertyValue[] = u"Invalid property value";
inline constexpr char16_t SAssignError[] = u"Cannot assign a %s to a %s";
inline constexpr char16_t SInvalidFormat[] = u"Format '%s' invalid or incompatible with argument";
inline constexpr char16_t SInvalidInteger[] = u"'%s' is not a valid integer value";
inline constexpr char16_t SInvalidFloat[] = u"'%s' is not a valid floating point value";
inline constexpr char16_t SInvalidBoolean[] = u"'%s' is not a valid boolean value";
inline constexpr char16_t SVariantNotInteger[] = u"Variant is not an integer";
inline constexpr char16_t SVariantNotDouble[] = u"Variant is not a double";
inline constexpr char16_t SVariantNotText[] = u"Variant is not a text";
// What a handler reports for a failure that carries no message of its own.
inline constexpr char16_t SUnknownException[] = u"Unknown exception";

// Every text above, for checks of the shipped dictionary.
inline constexpr const char16_t* kAll[] = {
    SOSError,           SUnknownOSError,   SListIndexError,       SFCreateError,
    SFOpenError,        SReadOnlyProperty, SInvalidPropertyValue, SAssignError,
    SInvalidFormat,     SInvalidInteger,   SInvalidFloat,         SInvalidBoolean,
    SVariantNotInteger, SVariantNotDouble, SVariantNotText,       SUnknownException,
};
} // namespace restext

} // namespace quillon
