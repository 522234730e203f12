// libFuzzer target: the tolerant readers of the registry parameter store on
// texts an administrator types, under separators the first byte picks.
// Checked against the rules they are written to: the integer reader against
// a reference of the standard conversion, the number reader against what its
// description says it keeps, the boolean reader ("True"/"False" or a number)
// raising only its conversion error, and a number stored and read back.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/Exceptions.h"
#include "core/SysUtils.h"
#include "core/Variant.h"
#include "foundation/RegParams.h"

using namespace quillon;

namespace {

// Optional blanks, sign, then decimal digits or hexadecimal behind '$' or
// "0x"; the whole text; 32 bits (hexadecimal as the bit pattern).
bool RefInteger(const String& s, int32_t& out) {
  size_t i = 0;
  while (i < s.size() && s[i] == u' ') ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) neg = s[i++] == u'-';
  int base = 10;
  if (i < s.size() && s[i] == u'$') base = 16, ++i;
  else if (s.size() - i >= 2 && s[i] == u'0' && (s[i + 1] | 0x20) == u'x') base = 16, i += 2;
  if (i == s.size()) return false;
  std::string digits;
  for (; i < s.size(); ++i) {
    const Char c = s[i];
    const bool ok = (c >= u'0' && c <= u'9') || (base == 16 && ((c | 0x20) >= u'a' && (c | 0x20) <= u'f'));
    if (!ok) return false;
    digits.push_back(char(c));
  }
  // Leading zeros do not count towards the size.
  const size_t nz = digits.find_first_not_of('0');
  if (nz != std::string::npos && digits.size() - nz > 10) return false;
  const unsigned long long v = nz == std::string::npos ? 0 : std::strtoull(digits.c_str() + nz, nullptr, base);
  if (base == 16) {
    if (v > 0xFFFFFFFFull) return false;
    out = int32_t(neg ? 0u - uint32_t(v) : uint32_t(v));
    return true;
  }
  if (v > (neg ? 0x80000000ull : 0x7FFFFFFFull)) return false;
  out = neg ? int32_t(-int64_t(v)) : int32_t(v);
  return true;
}

const Char kSeparators[] = {u'.', u',', u' ', u'\'', 0xA0, 0x2019, u'_', 0x66B};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const Char decimal = kSeparators[data[0] & 7], thousand = kSeparators[(data[0] >> 3) & 7];
  FormatSettings::SetDecimalSeparator(decimal);
  FormatSettings::SetThousandSeparator(thousand);
  // Texts as typed: UTF-8 where it decodes, else one character per byte.
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  String text = FromUtf8(bytes);
  if (ToUtf8(text) != bytes) text.assign(bytes.begin(), bytes.end());

  // Integer and boolean defaults: the standard integer conversion.
  int32_t ref = 0;
  const bool isInteger = RefInteger(text, ref);
  if (StrToIntDef(text, 77) != (isInteger ? ref : 77)) __builtin_trap();
  Variant v;
  ApplyDefaultText(pkInteger, text, v);
  if (v != Variant(isInteger ? ref : 0)) __builtin_trap();
  ApplyDefaultText(pkBoolean, text, v);
  if (v != Variant(isInteger && ref != 0)) __builtin_trap();
  if (RegIntegerOf(Variant(text)) != (isInteger ? ref : 0)) __builtin_trap();

  // Numbers: the standard conversion when no thousands separator is in the
  // text; else the digits and decimal separators kept.
  const double f = TolerantStrToFloat(text);
  if (!std::isfinite(f)) __builtin_trap();
  double standard = 0;
  if (text.find(thousand) == String::npos && TryStrToFloat(text, standard)) {
    if (f != standard) __builtin_trap();
  } else {
    if (f < 0) __builtin_trap(); // signs are dropped
    String kept;
    for (Char c : text)
      if ((c >= u'0' && c <= u'9') || c == Char(decimal & 0xFF)) kept.push_back(c);
    double k = 0;
    if (f != (TryStrToFloat(kept, k) ? k : 0)) __builtin_trap();
  }
  ApplyDefaultText(pkFloat, text, v);
  if (v != Variant(f)) __builtin_trap();
  // Stored and read back through the text form: 15 significant digits.
  if (decimal != thousand) {
    const double back = RegFloatOf(Variant(f));
    if (std::fabs(back - f) > std::fabs(f) * 1e-14) __builtin_trap();
  }

  // Booleans: "True"/"False" in any case, or a number; else the conversion
  // error and nothing else.
  bool expected = false, converts = true;
  if (SameTextAscii(text, u"true")) expected = true;
  else if (SameTextAscii(text, u"false")) expected = false;
  else if (double d; TryStrToFloat(text, d)) expected = d != 0;
  else converts = false;
  try {
    if (RegBooleanOf(Variant(text)) != expected || !converts) __builtin_trap();
  } catch (const EConvertError&) {
    if (converts) __builtin_trap();
  }
  ApplyDefaultText(pkString, text, v);
  if (RegStringOf(v) != text) __builtin_trap();
  return 0;
}
