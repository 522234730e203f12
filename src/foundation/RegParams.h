#pragma once
// Typed program parameters in the machine-wide registry, one key per
// executable: HKEY_LOCAL_MACHINE\SOFTWARE\OSTREL\<ExeKeyName>, value names
// "<SECTION>_<KEY>". Both Windows builds use the 32-bit registry view, where
// the earlier 32-bit installations keep their values.
#include <cstdint>

#include "core/Exceptions.h"
#include "core/UString.h"
#include "core/Variant.h"

namespace quillon {

// The registry type of a parameter. Any other code is accepted and only
// opens (creating if need be) the key.
enum TParamKind : uint8_t {
  pkInteger = 0, // REG_DWORD, 32-bit signed
  pkFloat,       // REG_BINARY of exactly 8 bytes, an IEEE-754 double
  pkBoolean,     // REG_DWORD, 1 or 0 (a read takes non-zero as true)
  pkString       // REG_SZ
};

// A parameter that could not be stored. ErrorCode() is the system's code.
class ERegistryException : public Exception {
public:
  ERegistryException(String message, uint32_t code) : Exception(std::move(message)), code_(code) {}
  uint32_t ErrorCode() const noexcept { return code_; }

private:
  uint32_t code_;
};

// Text to number that never fails: the standard conversion when the text holds
// no thousands separator and converts; otherwise only the digits and decimal
// separators are kept (signs, exponents, blanks and letters dropped) and
// converted, giving 0 when nothing or nothing convertible remains.
double TolerantStrToFloat(StringView text);

// The executable's file name (no folder part) without its last four
// characters, ASCII upper-cased: "C:\x\agent.exe" -> "AGENT"; four characters
// or fewer give the empty text.
String ExeKeyName(StringView exePath);
// "SOFTWARE\OSTREL\" + ExeKeyName(exePath).
String RegParamKeyPath(StringView exePath);
// "SOFTWARE\Policies\OSTREL\" + ExeKeyName(exePath): where group policy sets
// a parameter for the machine (and removes it again when the policy no longer
// applies, which it does not do outside SOFTWARE\Policies).
String RegPolicyKeyPath(StringView exePath);
// ASCII upper-cased section + "_" + key.
String RegValueName(StringView section, StringView key);

// The value a read hands back when the stored one cannot be used: the default
// text as it is for pkString; for pkInteger and pkBoolean its standard integer
// conversion (0 when it does not convert; a boolean is the test for non-zero,
// so "True" gives false); TolerantStrToFloat for pkFloat. Unknown kinds leave
// `value` as it was.
void ApplyDefaultText(TParamKind kind, const String& defaultText, Variant& value);

// What a write stores for each kind. The conversions go through the value's
// standard text form, so a double arrives rounded to 15 significant digits.
String RegStringOf(const Variant& value);   // the text form
int32_t RegIntegerOf(const Variant& value); // text that does not convert gives 0
double RegFloatOf(const Variant& value);    // TolerantStrToFloat of the text form
bool RegBooleanOf(const Variant& value);    // raises EConvertError for a text that is no boolean

#ifdef _WIN32
// Reads the parameter of the running executable. Never fails: a missing value,
// one of the wrong registry type or size, or a key that cannot be opened
// gives the default text converted by kind. pkString is the exception: a
// missing value, an unopenable key or data of size 0 give the empty text;
// REG_EXPAND_SZ is returned unexpanded. The key is created when missing.
void ReadRegParam(TParamKind kind, const String& section, const String& key, const String& defaultText, Variant& value);
// Stores the parameter, creating the key when missing. Raises
// ERegistryException "Failed to set data for '<VALUE_NAME>'" when it cannot be
// stored, and EConvertError when the value cannot be turned into a boolean.
void WriteRegParam(TParamKind kind, const String& section, const String& key, const Variant& value);
// The parameter as a machine policy sets it, under RegPolicyKeyPath in the
// 64-bit registry view where there is one (both builds see one value). True
// with `value` set when the policy's value exists with the kind's registry
// type and size; false, with `value` as it was, when there is none or it
// cannot be used: then the program's own parameter applies. The key is
// opened with full access, as the program's own (a process without it sees
// no policy, as it sees no parameter), and never created.
bool ReadPolicyParam(TParamKind kind, const String& section, const String& key, Variant& value);
#endif

} // namespace quillon
