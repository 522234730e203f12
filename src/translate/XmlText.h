#pragma once
// The text rules of the dictionary file, in one place for every reader and
// the node tree: line breaks joined to CR LF, the five entities, UTF-8
// decoding, ASCII widening, element names compared under the ANSI code page,
// and the byte scans the readers are built from.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/UString.h"

namespace quillon {

// A control character or space: what the readers skip between tokens.
inline bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Appends `in` with every line break (CR LF, a lone LF, a lone CR) written as
// CR LF, the form file text takes before it is read.
void AppendWithCrLf(std::string_view in, std::string& out);

// Entities decoded where the text stands (it only shrinks); returns the new
// length. The result is that of one replace-all pass per entity in the order
// &lt; &gt; &amp; &apos; &quot; (so "&amp;lt;" ends as "&lt;" and
// "&amp;quot;" as '"'); numeric references stay as they are.
size_t UnescapeInPlace(char* s, size_t n);
size_t UnescapeInPlace(Char* s, size_t n);
// The same on a copy.
std::string XMLUnescape(std::string_view token);
String XMLUnescape(StringView token);
// Line breaks written as CR LF and entities decoded in one pass: what
// AppendWithCrLf followed by UnescapeInPlace gives. `out` has room for twice
// the input.
size_t JoinLinesAndUnescape(std::string_view in, char* out);
// The same for ASCII bytes, widened to UTF-16 as they go.
size_t JoinLinesAndUnescapeAscii(std::string_view in, Char* out);
// The same for UTF-8 bytes: what DecodeUTF8Into gives for the joined and
// decoded text, in one walk while the sequences are whole.
size_t JoinLinesUnescapeAndDecodeUTF8(std::string_view in, Char* out);

// UTF-8 bytes of a dictionary text to UTF-16, one code unit per step: one- to
// three-byte sequences decode without validation (missing bytes count as 0);
// four- to six-byte sequences give a space; a stray byte (80-BF, FE, FF) and
// the 80-BF/FD-FF bytes after it give one space, or U+0000 at the end of text.
String DecodeUTF8(std::string_view bytes);
// The same written to `out`, which has room for bytes.size() code units;
// returns how many were written.
size_t DecodeUTF8Into(std::string_view bytes, Char* out);

// ASCII bytes to UTF-16 in `out`, which has room for them; returns how many.
size_t WidenAscii(std::string_view bytes, Char* out);

// How element names, stored as the file's bytes, compare with wide names:
// widened through the ANSI code page. On code page 1252 an ASCII name equals
// exactly the same bytes, so there the bytes are compared as they stand.
class TNameCompare {
public:
  // For the process's ANSI code page.
  TNameCompare();
  explicit TNameCompare(unsigned codePage) : codePage_(codePage) {}

  // The stored name widened through the code page.
  String Widen(std::string_view stored) const;
  // Whether the widened stored name equals `name` exactly.
  bool Equal(std::string_view stored, StringView name) const;
  // The same without regard to the case of ASCII letters.
  bool SameText(std::string_view stored, StringView name) const;
  // Whether a stored name of ASCII bytes widens to itself (every ANSI code
  // page keeps ASCII as it is; so does the posix stand-in).
  static constexpr bool kAsciiWidensToItself = true;

private:
  bool Direct(StringView name) const;
  unsigned codePage_;
};

// ---- byte scans (little-endian words; SSE2 blocks where the processor has them)

namespace scan {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "word scans take the first byte as the lowest");
constexpr uint64_t kOnes = 0x0101010101010101ull, kHighBits = 0x8080808080808080ull;

inline uint64_t Load8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}
// Non-zero when a byte of `w` is zero.
inline uint64_t HasZero(uint64_t w) { return (w - kOnes) & ~w & kHighBits; }
inline uint64_t HasByte(uint64_t w, char c) { return HasZero(w ^ (kOnes * static_cast<unsigned char>(c))); }
// The high bit of every byte above 0x20; the lowest one marks the first such
// byte exactly (a carry only leaves a byte that is marked already).
inline uint64_t AboveBlank(uint64_t w) { return ((w + kOnes * 0x5F) | w) & kHighBits; }
// The high bits of the bytes before the lowest marked one of `end`, all of
// them when none is marked.
inline uint64_t Before8(uint64_t end) { return (end ? (end & (0 - end)) - 1 : ~uint64_t(0)) & kHighBits; }
// Whether the first `n` (1 to 8) bytes of two words agree.
inline bool SamePrefix8(uint64_t a, uint64_t b, size_t n) {
  const uint64_t diff = a ^ b;
  return (n == 8 ? diff : diff & ((uint64_t(1) << (8 * n)) - 1)) == 0;
}

#if defined(__SSE2__)
inline __m128i Load16(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
// One bit per byte.
inline unsigned Bits(__m128i bytes) { return unsigned(_mm_movemask_epi8(bytes)); }
inline unsigned Equal16(__m128i v, char c) { return Bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))); }
// Bytes from `low` to `high`, unsigned.
inline unsigned Within16(__m128i v, unsigned char low, unsigned char high) {
  const __m128i aboveLow = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(char(low))), v);
  const __m128i belowHigh = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(char(high))), v);
  return Bits(_mm_and_si128(aboveLow, belowHigh));
}
// Bytes above 0x20.
inline unsigned AboveBlank16(__m128i v) { return Bits(_mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x21)), v)); }
// The bits before the lowest set one of `end`, all of them when there is none.
inline unsigned Before16(unsigned end) { return ~end & (end - 1); }
// Bytes that are CR or LF.
inline __m128i Breaks16(__m128i v) {
  return _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
}
// Bytes that are CR, LF or '&': rare in names and texts, so tested together first.
inline __m128i Special16(__m128i v) { return _mm_or_si128(Breaks16(v), _mm_cmpeq_epi8(v, _mm_set1_epi8('&'))); }
#endif

} // namespace scan

} // namespace quillon
