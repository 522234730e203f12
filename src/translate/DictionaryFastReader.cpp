// The fast path of the dictionary load: a file of exactly the shape the
// dictionary is written in is read by matching that shape, with the few
// element names compared whole and the texts found by scanning for the '<'
// that ends them; names in any letter case, as the general reader
// upper-cases them. The general reader tokenizes every name and keeps a stack of
// open elements; here the nesting is the code's. Anything else returns false
// before anything is lost: the bytes are not changed, and the general reader
// then reads the file from the start, so its behaviour and error texts stay
// the only ones. A NUL anywhere is such a file: the general reader takes the
// text to end there, and a file read here whole has none.
#include <array>
#include <cstdint>
#include <cstring>

#include "translate/DictionaryReader.h"
#include "translate/XmlText.h"

namespace quillon {

namespace {

using namespace scan;

// What a text holds besides plain ASCII bytes.
enum : unsigned { kText = 1, kHigh = 2, kLineBreak = 4, kEntity = 8 };

// Bytes of a language element's name: the general reader upper-cases names
// and reads everything up to '>' as the name (attributes too), so only these
// are read here. They are ASCII, which every ANSI code page widens to itself.
constexpr auto kNameByte = [] {
  std::array<bool, 256> t{};
  for (int c = 'A'; c <= 'Z'; ++c) t[size_t(c)] = t[size_t(c + 32)] = true;
  for (int c = '0'; c <= '9'; ++c) t[size_t(c)] = true;
  t['-'] = t['_'] = t['.'] = t[':'] = true;
  return t;
}();
static_assert(TNameCompare::kAsciiWidensToItself, "language names are read here as ASCII");

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

// A tag of the dictionary's shape, 7 to 13 bytes: two overlapping words
// compare it whole, with bit 0x20 set on its letters on both sides, so that a
// letter matches in either case and every other byte exactly.
struct TTag {
  size_t size;
  uint64_t first, last, firstCase, lastCase;
};

constexpr uint64_t TagWord(const char* s, size_t at, size_t width, bool caseBits) {
  uint64_t w = 0;
  for (size_t i = 0; i < width; ++i) {
    const char c = s[at + i];
    const uint64_t byte = caseBits ? (c >= 'A' && c <= 'Z' ? 0x20 : 0) : uint64_t(static_cast<unsigned char>(c));
    w |= byte << (8 * i);
  }
  return w;
}

template <size_t N>
constexpr TTag MakeTag(const char (&s)[N]) {
  constexpr size_t n = N - 1;
  static_assert(n >= 4 && n <= 16, "a tag of the dictionary's shape");
  constexpr size_t width = n >= 8 ? 8 : 4;
  const uint64_t firstCase = TagWord(s, 0, width, true), lastCase = TagWord(s, n - width, width, true);
  return {n, TagWord(s, 0, width, false) | firstCase, TagWord(s, n - width, width, false) | lastCase, firstCase,
          lastCase};
}

constexpr TTag kDictionaryOpen = MakeTag("<DICTIONARY>"), kDictionaryClose = MakeTag("</DICTIONARY>"),
               kEntryOpen = MakeTag("<ENTRY>"), kEntryClose = MakeTag("</ENTRY>"), kNativeOpen = MakeTag("<NATIVE>"),
               kNativeClose = MakeTag("</NATIVE>"), kContextOpen = MakeTag("<CONTEXT>"),
               kContextClose = MakeTag("</CONTEXT>"), kTransOpen = MakeTag("<TRANS>"),
               kTransClose = MakeTag("</TRANS>");

class FastReader {
public:
  FastReader(const char* s, size_t n, StringView language, bool withEntries, TDictionaryTexts& out)
      : p_(s), end_(s + n), withEntries_(withEntries), out_(out) {
    // A name read here is ASCII, so a language that is not matches nothing
    // (a name never holds a zero byte).
    for (Char c : language) language_.push_back(c >= 0x80 ? '\0' : Upper(char(c)));
  }

  bool Read() {
    if (Left() >= 2 && p_[0] == '<' && p_[1] == '?') { // the one leading declaration
      const void* close = std::memchr(p_ + 2, '>', size_t(Left() - 2));
      if (!close || std::memchr(p_, '\0', size_t(static_cast<const char*>(close) - p_))) return false;
      p_ = static_cast<const char*>(close) + 1;
      SkipBlanks();
    }
    if (!Take(kDictionaryOpen)) return false;
    for (;;) {
      SkipBlanks();
      if (Take(kDictionaryClose)) return p_ == end_; // the blanks after it are cut off already
      if (!Take(kEntryOpen) || !ReadEntry()) return false;
    }
  }

private:
  ptrdiff_t Left() const { return end_ - p_; }

  __attribute__((always_inline)) bool Take(const TTag& tag) {
    if (Left() < ptrdiff_t(tag.size)) return false;
    if (tag.size >= 8) {
      if ((Word<uint64_t>(p_) | tag.firstCase) != tag.first ||
          (Word<uint64_t>(p_ + tag.size - 8) | tag.lastCase) != tag.last)
        return false;
    } else if ((Word<uint32_t>(p_) | uint32_t(tag.firstCase)) != uint32_t(tag.first) ||
               (Word<uint32_t>(p_ + tag.size - 4) | uint32_t(tag.lastCase)) != uint32_t(tag.last)) {
      return false;
    }
    p_ += tag.size;
    return true;
  }

  template <class T>
  static T Word(const char* p) {
    T w;
    std::memcpy(&w, p, sizeof w);
    return w;
  }
  // Blanks between elements make no text. A run is a line break and an
  // indent: one block of sixteen bytes holds it. A NUL ends the blanks, and
  // no tag starts with it.
  __attribute__((always_inline)) void SkipBlanks() {
    // Byte by byte first: the runs repeat from entry to entry, so the
    // processor predicts where they end and runs ahead of the bytes.
    const char* stop = end_ - p_ > 16 ? p_ + 16 : end_;
    while (p_ < stop && *p_ != '\0' && static_cast<unsigned char>(*p_) <= 0x20) ++p_;
    if (p_ < stop) return;
#if defined(__SSE2__)
    for (; end_ - p_ >= 16; p_ += 16) {
      const __m128i v = Load16(p_);
      if (const unsigned at = AboveBlank16(v) | Equal16(v, '\0')) {
        p_ += __builtin_ctz(at);
        return;
      }
    }
#endif
    while (p_ < end_ && *p_ != '\0' && static_cast<unsigned char>(*p_) <= 0x20) ++p_;
  }

  bool ReadEntry() {
    if (withEntries_) out_.entries.emplace_back();
    bool native = false, context = false, trans = false;
    for (;;) {
      SkipBlanks();
      if (Left() < 2 || p_[0] != '<') return false;
      switch (p_[1]) {
      case '/': return Take(kEntryClose);
      case 'N':
      case 'n':
        if (native || !Take(kNativeOpen) || !ReadText(&TDictionaryTexts::Fields::Native) || !Take(kNativeClose))
          return false;
        native = true;
        break;
      case 'C':
      case 'c':
        if (context || !Take(kContextOpen) || !ReadText(&TDictionaryTexts::Fields::Context) || !Take(kContextClose))
          return false;
        context = true;
        break;
      case 'T':
      case 't':
        if (trans || !Take(kTransOpen) || !ReadTrans()) return false;
        trans = true;
        break;
      default: return false;
      }
    }
  }

  // An element's content up to the '<' of its closing tag: a text when it
  // holds more than blanks, which are then part of it.
  bool ReadText(TDictionaryTexts::Span TDictionaryTexts::Fields::*field) {
    const char* start = p_;
    const unsigned what = ScanText();
    if (what == kNone) return false;
    if ((what & kText) && withEntries_) out_.entries.back().*field = Decode(start, size_t(p_ - start), what);
    return true;
  }

  bool ReadTrans() {
    bool any = false, source = false;
    rule_.Start();
    for (;;) {
      SkipBlanks();
      if (Take(kTransClose)) {
        if (withEntries_ && !rule_.Keeps()) out_.entries.back().Translated = {};
        return true;
      }
      if (Left() < 2 || p_[0] != '<') return false;
      const char* name = p_ + 1;
      const char* q = name;
      while (q < end_ && kNameByte[static_cast<unsigned char>(*q)]) ++q;
      if (q == name || q == end_ || *q != '>') return false;
      const size_t size = size_t(q - name);
      p_ = q + 1;
      // The first TRANS with a child names the languages.
      if (!any && !languagesTaken_) languagesTaken_ = source = true;
      any = true;
      if (source) {
        out_.languages.emplace_back(size, Char(0));
        for (size_t i = 0; i < size; ++i) out_.languages.back()[i] = Char(Upper(name[i]));
      }
      // Read here, a name like the language is exactly it once upper-cased.
      const bool chosen = withEntries_ && size == language_.size() && SameName(name, language_.data(), size);
      bool first = false;
      if (chosen) {
        out_.entries.back().Translated = {};
        first = rule_.Opens(true);
      }
      const char* start = p_;
      const unsigned what = ScanText();
      if (what == kNone) return false;
      if ((what & kText) && chosen && rule_.TakesChild(first))
        out_.entries.back().Translated = Decode(start, size_t(p_ - start), what);
      if (Left() < ptrdiff_t(size + 3) || p_[1] != '/' || !SameName(p_ + 2, name, size) || p_[size + 2] != '>')
        return false;
      p_ += size + 3;
    }
  }

  // Language names are a few bytes: compared in place, without a call, as
  // the general reader compares them once upper-cased.
  static bool SameName(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
      if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
  }

  static constexpr unsigned kNone = ~0u;

  // Moves to the next '<' and says what the bytes before it hold; kNone when
  // no '<' follows or a NUL comes first.
  __attribute__((always_inline)) unsigned ScanText() {
    const char* p = p_;
    // A text mostly starts at once; only a blank start needs the blocks to say.
    unsigned what = p != end_ && *p != '<' && uint8_t(*p) > 0x20 ? kText : 0u;
#if defined(__SSE2__)
    for (; end_ - p >= 16; p += 16) {
      const __m128i v = Load16(p);
      const unsigned open = Equal16(v, '<'), before = Before16(open);
      if (!(what & kText) && (AboveBlank16(v) & before)) what |= kText;
      // Bytes above 0x7F, line breaks, '&' and NUL together first: most texts have none.
      const __m128i rare = _mm_or_si128(_mm_or_si128(Special16(v), _mm_cmpeq_epi8(v, _mm_setzero_si128())), v);
      if (Bits(rare) & before) {
        if (Equal16(v, '\0') & before) return kNone;
        if (Bits(v) & before) what |= kHigh;
        if (Bits(Breaks16(v)) & before) what |= kLineBreak;
        if (Equal16(v, '&') & before) what |= kEntity;
      }
      if (open) {
        p_ = p + __builtin_ctz(open);
        return what;
      }
    }
#endif
    for (; p < end_; ++p) {
      const unsigned char c = static_cast<unsigned char>(*p);
      if (c == '<') {
        p_ = p;
        return what;
      }
      if (c == 0) return kNone;
      what |= (c > 0x20 ? kText : 0u) | (c & 0x80 ? kHigh : 0u) | (c == '\r' || c == '\n' ? kLineBreak : 0u) |
              (c == '&' ? kEntity : 0u);
    }
    return kNone;
  }

  // As the general reader decodes a text token: line breaks made CR LF,
  // entities, then UTF-8, in one walk where a text needs more than widening.
  TDictionaryTexts::Span Decode(const char* bytes, size_t size, unsigned what) {
    TDictionaryTexts::Span s;
    s.at = uint32_t(out_.texts.Size());
    const std::string_view text(bytes, size);
    if (what & (kLineBreak | kEntity)) { // a text may double as its breaks become CR LF
      Char* room = out_.texts.Room(2 * size);
      s.size =
          uint32_t(what & kHigh ? JoinLinesUnescapeAndDecodeUTF8(text, room) : JoinLinesAndUnescapeAscii(text, room));
    } else {
      Char* room = out_.texts.Room(size);
      s.size = uint32_t(what & kHigh ? DecodeUTF8Into(text, room) : WidenAscii(text, room));
    }
    out_.texts.Commit(s.size);
    return s;
  }

  const char* p_;
  const char* const end_;
  std::string language_; // upper case
  const bool withEntries_;
  TDictionaryTexts& out_;
  bool languagesTaken_ = false;
  TLanguageRule rule_;
};

} // namespace

bool ReadDictionaryFast(const char* bytes, size_t size, StringView language, bool withEntries, TDictionaryTexts& out) {
  return FastReader(bytes, size, language, withEntries, out).Read();
}

} // namespace quillon
