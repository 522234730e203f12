#include "translate/DictionaryReader.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>

#include "core/Exceptions.h"
#include "core/Platform.h"
#include "translate/XmlText.h"

namespace quillon {

namespace {

using namespace scan;

// What a token needs besides being read as it stands. Line breaks become CR LF
// as the tree reader makes them over the whole file; a break never straddles a
// token's edge, so doing it per token gives the same text.
enum : unsigned { kLineBreak = 1, kEntity = 2 };
unsigned Needs(std::string_view s) {
  const char* p = s.data();
  size_t n = s.size();
  uint64_t breaks = 0, entities = 0;
  for (; n >= 8; p += 8, n -= 8) {
    const uint64_t w = Load8(p);
    breaks |= HasByte(w, '\r') | HasByte(w, '\n');
    entities |= HasByte(w, '&');
  }
  unsigned needs = (breaks ? kLineBreak : 0u) | (entities ? kEntity : 0u);
  for (; n; ++p, --n) needs |= *p == '\r' || *p == '\n' ? kLineBreak : *p == '&' ? kEntity : 0u;
  return needs;
}

// Per byte, what a name holding it needs; kNameEnd ends the name.
enum : uint8_t { kLowerCase = 4, kNameEnd = 8 };
constexpr auto kNameBytes = [] {
  std::array<uint8_t, 256> t{};
  t['\r'] = t['\n'] = kLineBreak;
  t['&'] = kEntity;
  for (int c = 'a'; c <= 'z'; ++c) t[size_t(c)] = kLowerCase;
  t['>'] = kNameEnd;
  return t;
}();

// The tree reader's tokenizer over a mutable buffer. Tags are finished at once
// (line breaks, entities, upper case); text tokens stay raw until asked for.
class ByteTokenizer {
public:
  ByteTokenizer(char* s, size_t n) : s_(s), n_(n) {}

  bool BeforeLast() const { return pos_ + 1 < n_; }
  bool IsTag() const { return tag_; }
  // Whether the token is a tag that opens no element: its name is empty or
  // starts with '/'.
  bool Closing() const { return closing_; }
  // A tag's finished name, or a text token's bytes (raw until Finished).
  std::string_view Token() const { return token_; }

  // The scans work on a local position, which stays in a register.
  // `expected` is the name of the innermost open element when it is plain:
  // its closing tag is then recognised without scanning for the name's end.
  __attribute__((always_inline)) void Next(std::string_view expected = {}) {
    const size_t start = pos_;
    size_t pos = start;
    closes_ = nullptr;
    SkipBlanks(pos);
    if (pos + 1 >= n_) { // not before the last byte
      pos_ = pos;
      token_ = {}; // the tag flag stays as it is
      return;
    }
    if (s_[pos] == '<') {
      const size_t open = pos++;
      if (!expected.empty() && IsClosing(open, expected)) {
        token_ = std::string_view(s_ + open + 1, expected.size() + 1);
        pos_ = open + expected.size() + 3;
        closing_ = tag_ = finished_ = plain_ = true;
        closes_ = expected.data();
        return;
      }
      const unsigned needs = ScanName(pos);
      plain_ = needs == 0;
      // Fixing a name never empties it, nor makes or removes a leading '/'.
      closing_ = pos == open + 1 || s_[open + 1] == '/';
      token_ =
          needs ? FinishName(s_ + open + 1, pos - open - 1, needs) : std::string_view(s_ + open + 1, pos - open - 1);
      pos_ = pos + 1;
      tag_ = finished_ = true;
    } else {
      textNeeds_ = start < pos ? Needs(std::string_view(s_ + start, pos - start)) : 0; // the blanks before it
      ScanText(pos);
      pos_ = pos;
      token_ = std::string_view(s_ + start, pos - start);
      tag_ = finished_ = closing_ = false;
    }
  }

  // Whether the current tag's name is its bytes as they stand (nothing to
  // fix): it holds no '>', '&', line break or lower-case letter.
  bool Plain() const { return tag_ && plain_; }

  // Whether the current token is a text of ASCII bytes only.
  bool Ascii() const { return !tag_ && ascii_; }

  // The token as the tree would hold it. Entities in a text are decoded where
  // they stand; a text with line breaks grows, so it goes to a scratch copy,
  // valid until the next call of Next.
  std::string_view Finished() {
    if (finished_) return token_;
    finished_ = true;
    const unsigned needs = textNeeds_;
    if (needs & kLineBreak) {
      scratch_.resize(2 * token_.size());
      scratch_.resize(JoinLinesAndUnescape(token_, &scratch_[0]));
      token_ = scratch_;
    } else if (needs & kEntity) {
      char* p = s_ + (token_.data() - s_);
      token_ = std::string_view(p, UnescapeInPlace(p, token_.size()));
    }
    return token_;
  }

  // Whether the current token is "/" followed by exactly `name`. Names are
  // short: in the file's bytes, with a word to read, they compare as one word.
  bool Closes(std::string_view name) const {
    const std::string_view t = token_;
    const size_t n = name.size();
    if (closes_ == name.data() && t.size() == n + 1) return true; // recognised as that name's closing tag
    if (t.size() != n + 1 || t[0] != '/') return false;
    // An open name in the buffer stands before its closing token, so eight
    // bytes that can be read from the token can be read from the name too.
    const uintptr_t token = uintptr_t(t.data()), open = uintptr_t(name.data());
    if (n <= 8 && open >= uintptr_t(s_) && open < token && token + 9 <= uintptr_t(s_) + n_) {
      return SamePrefix8(Load8(t.data() + 1), Load8(name.data()), n);
    }
    return std::memcmp(t.data() + 1, name.data(), n) == 0;
  }

private:
  // Whether "</" + `name` + ">" stands at `open` with its '>' before the last
  // byte: then the scan would read the token "/" + `name`, as `name` is plain.
  bool IsClosing(size_t open, std::string_view name) const {
    const size_t n = name.size(), end = open + 2 + n;
    if (end >= n_ - 1 || s_[open + 1] != '/' || s_[end] != '>') return false;
    if (n <= 8 && open + 10 <= n_) {
      return SamePrefix8(Load8(s_ + open + 2), Load8(name.data()), n);
    }
    return std::memcmp(s_ + open + 2, name.data(), n) == 0;
  }

  // Moves to the '>' that ends the name starting at the read position (or to
  // the last byte) and says what the name needs. A word at a time while the
  // bytes are ASCII.
  __attribute__((always_inline)) unsigned ScanName(size_t& pos) const {
    const size_t last = n_ - 1;
    unsigned needs = 0;
#if defined(__SSE2__)
    for (; pos + 16 <= last; pos += 16) {
      const __m128i v = Load16(s_ + pos);
      const unsigned end = Equal16(v, '>'), name = Before16(end);
      if (Bits(Special16(v)) & name) {
        if ((Equal16(v, '\r') | Equal16(v, '\n')) & name) needs |= kLineBreak;
        if (Equal16(v, '&') & name) needs |= kEntity;
      }
      if (Within16(v, 'a', 'z') & name) needs |= kLowerCase;
      if (end) {
        pos += size_t(__builtin_ctz(end));
        return needs;
      }
    }
#endif
    for (; pos + 8 <= last; pos += 8) {
      const uint64_t w = Load8(s_ + pos);
      const uint64_t end = HasByte(w, '>');
      const uint64_t name = Before8(end);
      if (w & name) break; // a byte above 0x7F: byte by byte
      if ((HasByte(w, '\r') | HasByte(w, '\n')) & name) needs |= kLineBreak;
      if (HasByte(w, '&') & name) needs |= kEntity;
      if ((w + kOnes * 0x1F) & ~(w + kOnes * 0x05) & name) needs |= kLowerCase; // 'a' to 'z'
      if (end) {
        pos += size_t(__builtin_ctzll(end)) / 8;
        return needs;
      }
    }
    for (; pos < last; ++pos) {
      const unsigned c = kNameBytes[static_cast<unsigned char>(s_[pos])];
      if (c & kNameEnd) break;
      needs |= c;
    }
    return needs;
  }

  // Moves to the '<' after a text (or to the last byte), noting what the text
  // needs and whether it is ASCII.
  __attribute__((always_inline)) void ScanText(size_t& pos) {
    const size_t last = n_ - 1;
    uint64_t breaks = 0, entities = 0, high = 0;
#if defined(__SSE2__)
    for (; pos + 16 <= last; pos += 16) {
      const __m128i v = Load16(s_ + pos);
      const unsigned end = Equal16(v, '<'), text = Before16(end);
      if (Bits(Special16(v)) & text) {
        breaks |= (Equal16(v, '\r') | Equal16(v, '\n')) & text;
        entities |= Equal16(v, '&') & text;
      }
      high |= Bits(v) & text;
      if (end) {
        pos += size_t(__builtin_ctz(end));
        break;
      }
    }
#endif
    for (; pos + 8 <= last && s_[pos] != '<'; pos += 8) { // not when the sixteen-byte scan found it
      const uint64_t w = Load8(s_ + pos);
      const uint64_t end = HasByte(w, '<');
      const uint64_t text = Before8(end);
      breaks |= (HasByte(w, '\r') | HasByte(w, '\n')) & text;
      entities |= HasByte(w, '&') & text;
      high |= w & text;
      if (end) {
        pos += size_t(__builtin_ctzll(end)) / 8;
        break;
      }
    }
    if (pos + 8 > last) // the tail, byte by byte
      for (; pos < last && s_[pos] != '<'; ++pos) {
        const unsigned char c = static_cast<unsigned char>(s_[pos]);
        breaks |= c == '\r' || c == '\n';
        entities |= c == '&';
        high |= c & 0x80;
      }
    textNeeds_ |= (breaks ? kLineBreak : 0u) | (entities ? kEntity : 0u);
    ascii_ = !high;
  }

  // Never past the last byte, which is not skipped.
  void SkipBlanks(size_t& pos) const {
    if (n_ == 0) return;
    const size_t last = n_ - 1;
    if (pos < last && !IsBlank(s_[pos])) return; // a text right after a tag, a closing tag right after a text
#if defined(__SSE2__)
    for (; pos + 16 <= last; pos += 16)
      if (const unsigned above = AboveBlank16(Load16(s_ + pos))) {
        pos += size_t(__builtin_ctz(above));
        return;
      }
#endif
    for (; pos + 8 <= last; pos += 8)
      if (const uint64_t above = AboveBlank(Load8(s_ + pos))) {
        pos += size_t(__builtin_ctzll(above)) / 8;
        return;
      }
    while (pos < last && IsBlank(s_[pos])) ++pos;
  }

  // Rare, and kept out of line so that Next stays small.
  __attribute__((noinline)) std::string_view FinishName(char* p, size_t n, unsigned needs) {
    if (needs & kLineBreak) { // rare: the name grows, so it moves out of the buffer
      spill_.emplace_back();
      AppendWithCrLf(std::string_view(p, n), spill_.back());
      p = &spill_.back()[0];
      n = spill_.back().size();
    }
    if (needs & kEntity) n = UnescapeInPlace(p, n);
    if (needs)
      for (size_t i = 0; i < n; ++i)
        if (p[i] >= 'a' && p[i] <= 'z') p[i] = char(p[i] - ('a' - 'A'));
    return std::string_view(p, n);
  }

  char* s_;
  size_t n_;
  size_t pos_ = 0;
  bool tag_ = false;
  bool finished_ = false;
  bool closing_ = false;
  bool ascii_ = false;
  bool plain_ = false;
  const char* closes_ = nullptr; // the name whose closing tag the current token was recognised as
  unsigned textNeeds_ = 0;
  std::string_view token_;
  std::string scratch_;
  std::deque<std::string> spill_; // names that grew; they stay while their elements are open
};

// What an open element is to the dictionary; children of kOther are only
// checked for form.
enum class Role : uint8_t { kRoot, kOther, kDictionary, kEntry, kNative, kContext, kTrans, kLanguage };

struct Frame {
  std::string_view name;
  Role role;
  bool plain = false; // the name is its bytes in the file (ByteTokenizer::Plain)
  bool hasChild = false;
  bool languageSource = false;  // the TRANS whose children name the languages
  bool firstOfLanguage = false; // the first language element named exactly like the language
};

class StreamReader {
public:
  StreamReader(StringView language, bool withEntries, TDictionaryTexts& out)
      : language_(language), upperLanguage_(UpperCaseAscii(language)), withEntries_(withEntries), out_(out) {}

  // The node reader of the tree, with the tree replaced by what the dictionary
  // takes from it. Same order of reads and checks.
  void Parse(ByteTokenizer& tok) {
    std::vector<Frame> stack;
    stack.push_back({{}, Role::kRoot});
    // One call of Next, at the end, so that it is made inline once.
    for (;;) {
      if (!tok.Closing() && tok.BeforeLast()) {
        const Role role = OnChild(stack.back(), tok);
        if (tok.IsTag()) {
          Frame child{tok.Token(), role, tok.Plain()};
          child.firstOfLanguage = pendingFirst_;
          stack.push_back(child);
        }
      } else {
        if (stack.size() == 1) return;
        const std::string_view name = stack.back().name;
        if (stack.back().role == Role::kTrans && withEntries_ && !rule_.Keeps()) out_.entries.back().Translated = {};
        stack.pop_back();
        tok.Finished();
        if (!tok.Closes(name)) throw Exception(u"Invalid dictionary!");
      }
      tok.Next(Expected(stack.back()));
    }
  }

  bool FoundDictionary() const { return dictionary_; }

private:
  static std::string_view Expected(const Frame& f) { return f.plain ? f.name : std::string_view(); }

  // A new child of `parent`: takes what the dictionary needs and returns what
  // the child is.
  Role OnChild(Frame& parent, ByteTokenizer& tok) {
    const bool first = !parent.hasChild;
    parent.hasChild = true;
    pendingFirst_ = false;
    switch (parent.role) {
    case Role::kRoot:
      if (!dictionary_ && names_.Equal(tok.Finished(), u"DICTIONARY")) {
        dictionary_ = true;
        return Role::kDictionary;
      }
      return Role::kOther;
    case Role::kDictionary:
      // Every child is an entry, a text as much as an element.
      if (withEntries_) out_.entries.emplace_back();
      nativeSeen_ = contextSeen_ = transSeen_ = false;
      return Role::kEntry;
    case Role::kEntry: {
      const std::string_view name = tok.Finished();
      if (!nativeSeen_ && names_.Equal(name, u"NATIVE")) {
        nativeSeen_ = true;
        return Role::kNative;
      }
      if (!contextSeen_ && names_.Equal(name, u"CONTEXT")) {
        contextSeen_ = true;
        return Role::kContext;
      }
      if (!transSeen_ && names_.Equal(name, u"TRANS")) {
        transSeen_ = true;
        rule_.Start();
        return Role::kTrans;
      }
      return Role::kOther;
    }
    case Role::kNative:
    case Role::kContext:
      if (first && withEntries_) {
        auto& fields = out_.entries.back();
        (parent.role == Role::kNative ? fields.Native : fields.Context) = Decode(tok);
      }
      return Role::kOther;
    case Role::kTrans: {
      const std::string_view name = tok.Finished();
      if (first && !languagesTaken_) languagesTaken_ = parent.languageSource = true;
      if (parent.languageSource) out_.languages.push_back(names_.Widen(name));
      if (!withEntries_ || !names_.SameText(name, language_)) return Role::kOther;
      out_.entries.back().Translated = {};
      pendingFirst_ = rule_.Opens(names_.Equal(name, upperLanguage_));
      return Role::kLanguage;
    }
    case Role::kLanguage:
      if (first && rule_.TakesChild(parent.firstOfLanguage)) out_.entries.back().Translated = Decode(tok);
      return Role::kOther;
    case Role::kOther: return Role::kOther;
    }
    return Role::kOther;
  }

  TDictionaryTexts::Span Decode(ByteTokenizer& tok) {
    const std::string_view bytes = tok.Finished();
    TDictionaryTexts::Span s;
    s.at = uint32_t(out_.texts.Size());
    Char* room = out_.texts.Room(bytes.size());
    s.size = uint32_t(tok.Ascii() ? WidenAscii(bytes, room) : DecodeUTF8Into(bytes, room));
    out_.texts.Commit(s.size);
    return s;
  }

  const TNameCompare names_;
  const StringView language_;
  const String upperLanguage_;
  bool withEntries_;
  TDictionaryTexts& out_;
  bool dictionary_ = false;
  bool languagesTaken_ = false;
  bool nativeSeen_ = false, contextSeen_ = false, transSeen_ = false;
  TLanguageRule rule_;
  bool pendingFirst_ = false;
};

} // namespace

TDictionaryTexts::Span TDictionaryTexts::Add(StringView text) {
  Span s{uint32_t(texts.Size()), uint32_t(text.size())};
  texts.Append(text);
  return s;
}

Char* TTextBuffer::Room(size_t n) {
  if (capacity_ - size_ < n) Reserve(std::max(size_ + n, capacity_ * 2));
  return data_.get() + size_;
}

void TTextBuffer::Append(StringView text) {
  std::copy(text.begin(), text.end(), Room(text.size()));
  size_ += text.size();
}

void TTextBuffer::Free::operator()(Char* p) const { std::free(p); }

void TTextBuffer::Reserve(size_t capacity) {
  if (capacity <= capacity_) return;
  void* grown = std::realloc(data_.get(), capacity * sizeof(Char));
  if (!grown) throw std::bad_alloc();
  data_.release();
  data_.reset(static_cast<Char*>(grown));
  capacity_ = capacity;
}

void TTextBuffer::Trim() {
  if (capacity_ - size_ <= size_ / 4) return;
  if (size_ == 0) return Clear();
  if (void* exact = std::realloc(data_.get(), size_ * sizeof(Char))) { // a failed shrink keeps the block
    data_.release();
    data_.reset(static_cast<Char*>(exact));
    capacity_ = size_;
  }
}

void TTextBuffer::Clear() {
  data_.reset();
  size_ = capacity_ = 0;
}

TDictionaryRead ReadDictionaryBytes(char* bytes, size_t size, StringView language, bool withEntries,
                                    TDictionaryTexts& out, bool fastPath) {
  char* s = bytes;
  size_t n = size;
  if (n >= 3 && std::memcmp(s, "\xEF\xBB\xBF", 3) == 0) s += 3, n -= 3;
  StreamReader reader(language, withEntries, out);
  if (fastPath) {
    // The text ends at a NUL. The fast path gives up at one, so the file it
    // reads has none and needs no search for it first; its blanks are
    // trimmed here without passing one.
    auto blank = [](char c) { return c != '\0' && IsBlank(c); };
    const char* f = s;
    size_t m = n;
    while (m && blank(*f)) ++f, --m;
    while (m && blank(f[m - 1])) --m;
    out.texts.Reserve(m / 3); // about what a dictionary of two languages keeps of one
    if (ReadDictionaryFast(f, m, language, withEntries, out)) {
      out.readFast = true;
      return TDictionaryRead::drLoaded;
    }
    // Anything of another shape is read again from the start by the general reader.
    out.entries.clear();
    out.languages.clear();
    out.texts.Clear();
  }
  if (const void* nul = n ? std::memchr(s, '\0', n) : nullptr) n = size_t(static_cast<const char*>(nul) - s);
  while (n && IsBlank(*s)) ++s, --n;
  while (n && IsBlank(s[n - 1])) --n;
  out.texts.Reserve(n / 3);
  ByteTokenizer tok(s, n);
  tok.Next();
  if (tok.Token().empty()) return TDictionaryRead::drNoToken;
  if (tok.Finished()[0] == '?') tok.Next(); // the one leading declaration
  reader.Parse(tok);
  return reader.FoundDictionary() ? TDictionaryRead::drLoaded : TDictionaryRead::drNoDictionary;
}

} // namespace quillon
