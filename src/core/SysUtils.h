#pragma once
// Process-wide number format settings and the standard text conversions.
#include <atomic>
#include <cstdint>

#include "core/UString.h"

namespace quillon {

// Read at each conversion. Initialised from the user's regional settings by
// InitFormatSettings(); the data module forces the decimal separator to '.'.
struct FormatSettings {
  static Char DecimalSeparator();
  static Char ThousandSeparator();
  static void SetDecimalSeparator(Char c);
  static void SetThousandSeparator(Char c);
};
void InitFormatSettings();

// Standard integer conversion: optional leading blanks, optional sign, then
// decimal digits, or hexadecimal digits behind '$' or "0x"/"0X". The whole
// text must be used and the value must fit in 32 bits.
[[nodiscard]] bool TryStrToInt(StringView s, int32_t& value);
int32_t StrToIntDef(StringView s, int32_t def);
int32_t StrToInt(StringView s); // raises EConvertError "'<s>' is not a valid integer value"

// Standard float conversion under the current decimal separator: optional
// blanks, sign, digits with at most one separator, optional exponent.
[[nodiscard]] bool TryStrToFloat(StringView s, double& value);
double StrToFloat(StringView s); // raises EConvertError "'<s>' is not a valid floating point value"

// General float text with up to 15 significant digits and the current
// decimal separator ("1.5", "1E20", "0.0001").
String FloatToStr(double v);

// "True"/"False" (any case) or a number (non-zero is true).
[[nodiscard]] bool TryStrToBool(StringView s, bool& value);
bool StrToBool(StringView s); // raises EConvertError "'<s>' is not a valid boolean value"
String BoolToStr(bool b);     // "True" / "False"

// `path` with its extension (from the last '.' after the last '\\', '/' or ':')
// replaced by `extension` (given with its dot), or with `extension` appended
// when the file name has none.
String ChangeFileExt(const String& path, const String& extension);

} // namespace quillon
