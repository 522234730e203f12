#pragma once
// The one text type of the code base: UTF-16 in memory. Single-byte text is
// std::string: UTF-8 converts here, a code page through core/Platform.h
// (CodePageToWide, WideToCodePage).
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace quillon {

using String = std::u16string;
using StringView = std::u16string_view;
using Char = char16_t;

// UTF-8 <-> UTF-16, lossless for valid input; unpaired surrogates and invalid
// bytes become U+FFFD.
String FromUtf8(std::string_view utf8);
std::string ToUtf8(StringView text);

// ASCII-only case mapping: only 'a'..'z' / 'A'..'Z' change.
String UpperCaseAscii(StringView s);
String LowerCaseAscii(StringView s);
std::string UpperCaseAscii(std::string_view s);
bool SameTextAscii(StringView a, StringView b);
// Whether every code unit is below U+0080.
bool IsAscii(StringView s);

// Trims every character at or below U+0020 from the ends.
String Trim(StringView s);
// The same, as a view into `s` (for a reader that keeps only some of it).
StringView TrimView(StringView s);
String TrimLeft(StringView s);
String TrimRight(StringView s);

String IntToStr(int64_t value);
String UIntToStr(uint64_t value);

// printf-like formatting with the subset the program needs:
// %s (text), %d (signed), %u (unsigned), %x/%X (hex), %% ; each with an
// optional '-' and width, e.g. "%20s". A text longer than the width is kept whole.
class FormatArg {
public:
  FormatArg(StringView s) : v_(String(s)) {}
  FormatArg(const String& s) : v_(s) {}
  FormatArg(const char16_t* s) : v_(String(s)) {}
  FormatArg(const char* s) : v_(FromUtf8(s)) {}
  FormatArg(const std::string& s) : v_(FromUtf8(s)) {}
  FormatArg(int v) : v_(int64_t(v)) {}
  FormatArg(long v) : v_(int64_t(v)) {}
  FormatArg(long long v) : v_(int64_t(v)) {}
  FormatArg(short v) : v_(int64_t(v)) {}
  FormatArg(unsigned v) : v_(uint64_t(v)) {}
  FormatArg(unsigned long v) : v_(uint64_t(v)) {}
  FormatArg(unsigned long long v) : v_(uint64_t(v)) {}
  const std::variant<String, int64_t, uint64_t>& value() const { return v_; }

private:
  std::variant<String, int64_t, uint64_t> v_;
};

// Raises EConvertError when the format and the arguments do not fit.
String Format(StringView fmt, std::initializer_list<FormatArg> args);

} // namespace quillon
