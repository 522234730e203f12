#include "translate/XmlText.h"

#include <algorithm>

#include "core/Platform.h"

namespace quillon {

using namespace scan;

// The runs between breaks go over whole.
void AppendWithCrLf(std::string_view in, std::string& out) {
  const size_t n = in.size();
  for (size_t i = 0; i < n;) {
    size_t j = i;
    while (j < n && in[j] != '\r' && in[j] != '\n') ++j;
    out.append(in.data() + i, j - i);
    if (j == n) break;
    out += "\r\n";
    i = j + (in[j] == '\r' && j + 1 < n && in[j + 1] == '\n' ? 2 : 1);
  }
}

namespace {

template <class CharT>
const CharT* FindAmpersand(const CharT* s, size_t n) {
  if constexpr (sizeof(CharT) == 1) return static_cast<const CharT*>(std::memchr(s, '&', n));
  const CharT* end = s + n;
  const CharT* at = std::find(s, end, CharT('&'));
  return at == end ? nullptr : at;
}

// The entity at `s` (which holds an '&'), as the replace-all passes give it,
// one per entity in the order &lt; &gt; &amp; &apos; &quot;: an '&' made by
// the &amp; pass meets the two passes after it. The bytes it takes, 0 when
// none starts here; `out` is what it stands for.
template <class CharT>
__attribute__((always_inline)) inline size_t MatchEntity(const CharT* s, size_t left, CharT& out) {
  auto at = [&](size_t from, const char* name, size_t size) {
    if (left - from < size) return false;
    if constexpr (sizeof(CharT) == 1) return std::memcmp(s + from, name, size) == 0;
    for (size_t i = 0; i < size; ++i)
      if (s[from + i] != CharT(name[i])) return false;
    return true;
  };
  auto take = [&](char c, size_t size) {
    out = CharT(c);
    return size;
  };
  if (left < 4) return 0;
  switch (s[1]) { // the second character tells the entities apart
  case CharT('l'): return at(0, "&lt;", 4) ? take('<', 4) : 0;
  case CharT('g'): return at(0, "&gt;", 4) ? take('>', 4) : 0;
  case CharT('a'):
    if (at(0, "&amp;", 5)) {
      if (at(5, "apos;", 5)) return take('\'', 10);
      if (at(5, "quot;", 5)) return take('"', 10);
      return take('&', 5);
    }
    return at(0, "&apos;", 6) ? take('\'', 6) : 0;
  case CharT('q'): return at(0, "&quot;", 6) ? take('"', 6) : 0;
  default: return 0;
  }
}

template <class CharT>
size_t Unescape(CharT* s, size_t n) {
  const CharT* amp = FindAmpersand(s, n);
  if (!amp) return n;
  size_t w = size_t(amp - s), r = w;
  while (r < n) {
    if (s[r] != CharT('&')) { // the run up to the next '&' moves down as one
      const CharT* next = FindAmpersand(s + r, n - r);
      const size_t run = next ? size_t(next - (s + r)) : n - r;
      std::memmove(s + w, s + r, run * sizeof(CharT));
      w += run, r += run;
    } else if (const size_t taken = MatchEntity(s + r, n - r, s[w])) {
      ++w, r += taken;
    } else {
      s[w++] = s[r++];
    }
  }
  return w;
}

template <class CharT>
std::basic_string<CharT> UnescapeCopy(std::basic_string_view<CharT> token) {
  std::basic_string<CharT> s(token);
  if (!s.empty()) s.resize(Unescape(&s[0], s.size()));
  return s;
}

// Four bytes to four 16-bit units.
uint64_t Spread(uint32_t b) {
  uint64_t x = b;
  x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
  return (x | (x << 8)) & 0x00FF00FF00FF00FFull;
}

// Eight ASCII bytes to eight code units.
void Widen8(const char* p, Char* out) {
  const uint64_t w = Load8(p);
  const uint64_t wide[2] = {Spread(uint32_t(w)), Spread(uint32_t(w >> 32))};
  std::memcpy(out, wide, sizeof wide);
}

// A two- and a three-byte UTF-8 sequence as one code unit, the continuation
// bytes taken as they stand (the decoder does not validate them).
Char FromUtf8Pair(unsigned lead, unsigned next) { return Char(((lead & 0x1F) << 6) | (next & 0x3F)); }
Char FromUtf8Triple(unsigned lead, unsigned second, unsigned third) {
  return Char((((lead & 0x0F) << 12) | ((second & 0x3F) << 6) | (third & 0x3F)) & 0xFFFF);
}

} // namespace

size_t UnescapeInPlace(char* s, size_t n) { return Unescape(s, n); }
size_t UnescapeInPlace(Char* s, size_t n) { return Unescape(s, n); }
std::string XMLUnescape(std::string_view token) { return UnescapeCopy(token); }
String XMLUnescape(StringView token) { return UnescapeCopy(token); }

// Entity names hold no line break, so joining the breaks first or decoding
// first gives the same; both are done in the one walk. Runs of other bytes
// go over a block at a time. With `kUtf8` (UTF-16 out) the bytes above 0x7F
// are decoded in the walk too, while each sequence is whole: a lead byte
// followed by as many continuation bytes as it asks for. Those are neither
// breaks nor entities, so the sequence is what decoding after the two passes
// would meet; anything else (a stray byte, a sequence cut short or by an
// entity, four bytes or more) returns kGaveUp, for the passes one by one.
namespace {

constexpr size_t kGaveUp = ~size_t(0);

template <class Out, bool kUtf8 = false>
size_t JoinLinesAndUnescapeTo(std::string_view in, Out* out) {
  static_assert(!kUtf8 || sizeof(Out) == 2, "UTF-8 is decoded to UTF-16");
  const char* s = in.data();
  const size_t n = in.size();
  Out* w = out;
  size_t r = 0;
  while (r < n) {
#if defined(__SSE2__)
    if (n - r >= 16) { // the room is twice the input, so a whole block fits
      const __m128i v = Load16(s + r);
      if constexpr (sizeof(Out) == 1) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
      } else {
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 8), _mm_unpackhi_epi8(v, zero));
      }
      const unsigned special = Bits(Special16(v)) | (kUtf8 ? Bits(v) : 0u);
      const size_t run = special ? size_t(__builtin_ctz(special)) : 16;
      w += run, r += run;
      if (!special) continue;
    } else
#endif
        if (n - r >= 8) { // a word at a time up to the last few bytes
      const uint64_t v = Load8(s + r);
      if constexpr (sizeof(Out) == 1) std::memcpy(w, &v, sizeof v);
      else Widen8(s + r, w);
      const uint64_t special = HasByte(v, '&') | HasByte(v, '\r') | HasByte(v, '\n') | (kUtf8 ? v & kHighBits : 0u);
      const size_t run = special ? size_t(__builtin_ctzll(special)) / 8 : 8;
      w += run, r += run;
      if (!special) continue;
    }
    const char c = s[r];
    if (c == '\r' || c == '\n') {
      *w++ = Out('\r'), *w++ = Out('\n');
      r += c == '\r' && r + 1 < n && s[r + 1] == '\n' ? 2 : 1;
    } else if (c == '&') {
      char decoded = '&';
      const size_t taken = MatchEntity(s + r, n - r, decoded);
      *w++ = Out(static_cast<unsigned char>(decoded));
      r += taken ? taken : 1;
    } else if (kUtf8 && static_cast<unsigned char>(c) >= 0x80) {
      auto at = [&](size_t i) -> unsigned { return static_cast<unsigned char>(s[r + i]); };
      auto follows = [&](size_t i) { return r + i < n && (at(i) & 0xC0) == 0x80; };
      const unsigned lead = at(0);
      if (lead >= 0xC0 && lead <= 0xDF && follows(1)) {
        *w++ = FromUtf8Pair(lead, at(1));
        r += 2;
      } else if (lead >= 0xE0 && lead <= 0xEF && follows(1) && follows(2)) {
        *w++ = FromUtf8Triple(lead, at(1), at(2));
        r += 3;
      } else {
        return kGaveUp;
      }
    } else {
      *w++ = Out(static_cast<unsigned char>(c));
      ++r;
    }
  }
  return size_t(w - out);
}

} // namespace

size_t JoinLinesAndUnescape(std::string_view in, char* out) { return JoinLinesAndUnescapeTo(in, out); }
size_t JoinLinesAndUnescapeAscii(std::string_view in, Char* out) { return JoinLinesAndUnescapeTo(in, out); }

size_t JoinLinesUnescapeAndDecodeUTF8(std::string_view in, Char* out) {
  const size_t done = JoinLinesAndUnescapeTo<Char, true>(in, out);
  if (done != kGaveUp) return done;
  std::string joined(2 * in.size(), '\0');
  joined.resize(JoinLinesAndUnescape(in, &joined[0]));
  return DecodeUTF8Into(joined, out);
}

// A tail shorter than a block is widened as the last whole block, overlapping
// the one before.
size_t WidenAscii(std::string_view bytes, Char* out) {
  const char* p = bytes.data();
  const size_t n = bytes.size();
  if (n < 8) {
    for (size_t i = 0; i < n; ++i) out[i] = Char(static_cast<unsigned char>(p[i]));
    return n;
  }
#if defined(__SSE2__)
  if (n >= 16) {
    const __m128i zero = _mm_setzero_si128();
    auto widen16 = [&](size_t at) {
      const __m128i v = Load16(p + at);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_unpacklo_epi8(v, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 8), _mm_unpackhi_epi8(v, zero));
    };
    for (size_t at = 0; at + 16 <= n; at += 16) widen16(at);
    if (n % 16) widen16(n - 16);
    return n;
  }
#endif
  for (size_t at = 0; at + 8 <= n; at += 8) Widen8(p + at, out + at);
  if (n % 8) Widen8(p + n - 8, out + n - 8);
  return n;
}

size_t DecodeUTF8Into(std::string_view bytes, Char* out) {
  const size_t n = bytes.size();
  auto at = [&](size_t i) -> unsigned { return i < n ? static_cast<unsigned char>(bytes[i]) : 0u; };
  Char* w = out;
  size_t i = 0;
  while (i < n) {
#if defined(__SSE2__)
    if (n - i >= 16) {
      // Sixteen bytes widened at once and kept up to the first that is not
      // ASCII. There is room: no more units are written than bytes are read.
      const __m128i v = Load16(bytes.data() + i), zero = _mm_setzero_si128();
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_unpacklo_epi8(v, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 8), _mm_unpackhi_epi8(v, zero));
      const unsigned high = Bits(v);
      const size_t ascii = high ? size_t(__builtin_ctz(high)) : 16;
      w += ascii;
      i += ascii;
      if (!high) continue;
      // Most letters beyond ASCII take two bytes: decoded here, without the
      // ladder below (which gives the same for them).
      if (n - i >= 2) {
        const unsigned lead = at(i), next = at(i + 1);
        if (lead >= 0xC0 && lead <= 0xDF && (next & 0xC0) == 0x80) {
          *w++ = FromUtf8Pair(lead, next);
          i += 2;
          continue;
        }
      }
    } else
#endif
        if (n - i >= 8 && !(Load8(bytes.data() + i) & kHighBits)) { // eight ASCII bytes
      w += WidenAscii(bytes.substr(i, 8), w);
      i += 8;
      continue;
    }
    const unsigned b = at(i);
    if (b <= 0x7F) {
      *w++ = Char(b);
      i += 1;
    } else if (b >= 0xC0 && b <= 0xDF) {
      *w++ = FromUtf8Pair(b, at(i + 1));
      i += 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      *w++ = FromUtf8Triple(b, at(i + 1), at(i + 2));
      i += 3;
    } else if (b >= 0xF0 && b <= 0xF7) {
      *w++ = u' ';
      i += 4;
    } else if (b >= 0xF8 && b <= 0xFB) {
      *w++ = u' ';
      i += 5;
    } else if (b == 0xFC || b == 0xFD) {
      *w++ = u' ';
      i += 6;
    } else { // a stray continuation byte, FE or FF: skip the run it starts
      i += 1;
      while (i < n && ((at(i) >= 0x80 && at(i) <= 0xBF) || at(i) >= 0xFD)) ++i;
      *w++ = i >= n ? u'\0' : u' ';
    }
  }
  return size_t(w - out);
}

String DecodeUTF8(std::string_view bytes) {
  String out(bytes.size(), Char(0));
  out.resize(DecodeUTF8Into(bytes, &out[0]));
  return out;
}

TNameCompare::TNameCompare() : codePage_(platform::AnsiCodePage()) {}

bool TNameCompare::Direct(StringView name) const { return codePage_ == platform::kCpWindows1252 && IsAscii(name); }

String TNameCompare::Widen(std::string_view stored) const { return platform::CodePageToWide(codePage_, stored); }

bool TNameCompare::Equal(std::string_view stored, StringView name) const {
  if (!Direct(name)) return Widen(stored) == name;
  if (stored.size() != name.size()) return false;
  for (size_t i = 0; i < stored.size(); ++i)
    if (static_cast<unsigned char>(stored[i]) != name[i]) return false;
  return true;
}

bool TNameCompare::SameText(std::string_view stored, StringView name) const {
  if (!Direct(name)) return SameTextAscii(Widen(stored), name);
  if (stored.size() != name.size()) return false;
  for (size_t i = 0; i < stored.size(); ++i) {
    Char a = static_cast<unsigned char>(stored[i]), b = name[i];
    if (a >= 'a' && a <= 'z') a = Char(a - 32);
    if (b >= 'a' && b <= 'z') b = Char(b - 32);
    if (a != b) return false;
  }
  return true;
}

} // namespace quillon
