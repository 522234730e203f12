#include "translate/DictionaryReader.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "core/exceptions.h"
#include "core/platform.h"
#include "translate/ZebTransXML.h"

namespace quillon {

namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// What a token needs besides being read as it stands. Line breaks become CR LF
// as the tree reader makes them over the whole file; a break never straddles a
// token's edge, so doing it per token gives the same text.
enum : unsigned { kLineBreak = 1, kEntity = 2 };
unsigned Needs(std::string_view s) {
  unsigned needs = 0;
  for (char c : s) needs |= c == '\r' || c == '\n' ? kLineBreak : c == '&' ? kEntity : 0u;
  return needs;
}

// Entity decoding where the text stands (it only shrinks): one replace-all
// pass per entity, in the tree reader's order. Returns the new length.
size_t UnescapeInPlace(char* s, size_t n) {
  if (!std::memchr(s, '&', n)) return n;
  static const struct {
    const char* name;
    size_t size;
    char ch;
  } kEntities[] = {{"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&amp;", 5, '&'}, {"&apos;", 6, '\''}, {"&quot;", 6, '"'}};
  for (const auto& e : kEntities) {
    size_t w = 0;
    for (size_t r = 0; r < n;) {
      if (s[r] == '&' && n - r >= e.size && std::memcmp(s + r, e.name, e.size) == 0) {
        s[w++] = e.ch;
        r += e.size;
      } else {
        s[w++] = s[r++];
      }
    }
    n = w;
  }
  return n;
}

// The tree reader's tokenizer over a mutable buffer. Tags are finished at once
// (line breaks, entities, upper case); text tokens stay raw until asked for.
class ByteTokenizer {
public:
  ByteTokenizer(char* s, size_t n) : s_(s), n_(n) {}

  bool BeforeLast() const { return pos_ + 1 < n_; }
  bool IsTag() const { return tag_; }
  // A tag's finished name, or a text token's raw bytes.
  std::string_view Token() const { return token_; }

  void Next() {
    const size_t start = pos_;
    while (BeforeLast() && IsBlank(s_[pos_])) ++pos_;
    if (!BeforeLast()) {
      token_ = {}; // position and tag flag stay as they are
      return;
    }
    const size_t last = n_ - 1;
    if (s_[pos_] == '<') {
      const size_t open = pos_;
      while (pos_ < last && s_[pos_] != '>') ++pos_; // names are short: a plain loop beats memchr
      token_ = FinishName(s_ + open + 1, pos_ - open - 1);
      ++pos_;
      tag_ = true;
    } else {
      const void* lt = std::memchr(s_ + pos_, '<', last - pos_);
      pos_ = lt ? size_t(static_cast<const char*>(lt) - s_) : last;
      token_ = std::string_view(s_ + start, pos_ - start);
      tag_ = false;
    }
  }

  // The token as the tree would hold it. For text this may be a scratch copy,
  // valid until the next call.
  std::string_view Finished() {
    if (tag_) return token_;
    const unsigned needs = Needs(token_);
    if (!needs) return token_;
    scratch_.clear();
    if (needs & kLineBreak) AppendWithCrLf(token_, scratch_);
    else scratch_.assign(token_);
    scratch_.resize(UnescapeInPlace(&scratch_[0], scratch_.size()));
    return scratch_;
  }

private:
  std::string_view FinishName(char* p, size_t n) {
    const unsigned needs = Needs(std::string_view(p, n));
    if (needs & kLineBreak) { // rare: the name grows, so it moves out of the buffer
      spill_.emplace_back();
      AppendWithCrLf(std::string_view(p, n), spill_.back());
      p = &spill_.back()[0];
      n = spill_.back().size();
    }
    if (needs & kEntity) n = UnescapeInPlace(p, n);
    for (size_t i = 0; i < n; ++i)
      if (p[i] >= 'a' && p[i] <= 'z') p[i] = char(p[i] - ('a' - 'A'));
    return std::string_view(p, n);
  }

  char* s_;
  size_t n_;
  size_t pos_ = 0;
  bool tag_ = false;
  std::string_view token_;
  std::string scratch_;
  std::deque<std::string> spill_; // names that grew; they stay while their elements are open
};

// Whether `token` is "/" followed by exactly `name`.
bool Closes(std::string_view token, std::string_view name) {
  if (token.size() != name.size() + 1 || token[0] != '/') return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (token[i + 1] != name[i]) return false;
  return true;
}

bool EqualsAscii(std::string_view bytes, StringView name) {
  if (bytes.size() != name.size()) return false;
  for (size_t i = 0; i < bytes.size(); ++i)
    if (static_cast<unsigned char>(bytes[i]) != name[i]) return false;
  return true;
}

// What an open element is to the dictionary; children of kOther are only
// checked for form.
enum class Role : uint8_t { kRoot, kOther, kDictionary, kEntry, kNative, kContext, kTrans, kLanguage };

struct Frame {
  std::string_view name;
  Role role;
  bool hasChild = false;
  bool languageSource = false; // the TRANS whose children name the languages
  bool firstOfLanguage = false; // the first language element named exactly like the language
};

class StreamReader {
public:
  StreamReader(StringView language, bool withEntries, TDictionaryTexts& out)
      : language_(language), upper_(UpperCaseAscii(language)), withEntries_(withEntries), out_(out) {}

  // The node reader of the tree, with the tree replaced by what the dictionary
  // takes from it. Same order of reads and checks.
  void Parse(ByteTokenizer& tok) {
    std::vector<Frame> stack;
    stack.push_back({{}, Role::kRoot});
    for (;;) {
      const std::string_view token = tok.Token();
      const bool more = (!tok.IsTag() || (!token.empty() && token[0] != '/')) && tok.BeforeLast();
      if (more) {
        const Role role = OnChild(stack.back(), tok);
        if (tok.IsTag()) {
          Frame child{token, role};
          child.firstOfLanguage = pendingFirst_;
          tok.Next();
          stack.push_back(child);
        } else {
          tok.Next();
        }
        continue;
      }
      if (stack.size() == 1) return;
      const std::string_view name = stack.back().name;
      stack.pop_back();
      const std::string_view closing = tok.Finished();
      if (!Closes(closing, name)) throw Exception(u"Invalid dictionary!");
      tok.Next();
    }
  }

  bool FoundDictionary() const { return dictionary_; }

private:
  // A new child of `parent`: takes what the dictionary needs and returns what
  // the child is.
  Role OnChild(Frame& parent, ByteTokenizer& tok) {
    const bool first = !parent.hasChild;
    parent.hasChild = true;
    pendingFirst_ = false;
    switch (parent.role) {
    case Role::kRoot:
      if (!dictionary_ && EqualsAscii(tok.Finished(), u"DICTIONARY")) {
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
      if (!nativeSeen_ && EqualsAscii(name, u"NATIVE")) {
        nativeSeen_ = true;
        return Role::kNative;
      }
      if (!contextSeen_ && EqualsAscii(name, u"CONTEXT")) {
        contextSeen_ = true;
        return Role::kContext;
      }
      if (!transSeen_ && EqualsAscii(name, u"TRANS")) {
        transSeen_ = true;
        firstSeen_ = firstHasText_ = false;
        return Role::kTrans;
      }
      return Role::kOther;
    }
    case Role::kNative:
    case Role::kContext:
      if (first && withEntries_) {
        auto& fields = out_.entries.back();
        (parent.role == Role::kNative ? fields.Native : fields.Context) = Decode(tok.Finished());
      }
      return Role::kOther;
    case Role::kTrans: {
      const std::string_view name = tok.Finished();
      if (first && !languagesTaken_) languagesTaken_ = parent.languageSource = true;
      if (parent.languageSource)
        out_.languages.push_back(platform::CodePageToWide(platform::AnsiCodePage(), std::string(name)));
      if (!withEntries_ || !SameNameAscii(name, language_)) return Role::kOther;
      // Each element of the language resets the translation; the last one
      // counts, and only when the first one named exactly so has a text.
      out_.entries.back().Translated = {};
      if (!firstSeen_ && EqualsAscii(name, upper_)) firstSeen_ = pendingFirst_ = true;
      return Role::kLanguage;
    }
    case Role::kLanguage:
      if (!first) return Role::kOther;
      if (parent.firstOfLanguage) firstHasText_ = true;
      if (firstHasText_) out_.entries.back().Translated = Decode(tok.Finished());
      return Role::kOther;
    case Role::kOther:
      return Role::kOther;
    }
    return Role::kOther;
  }

  TDictionaryTexts::Span Decode(std::string_view bytes) {
    TDictionaryTexts::Span s;
    s.at = uint32_t(out_.texts.Size());
    s.size = uint32_t(DecodeUTF8Into(bytes, out_.texts.Room(bytes.size())));
    out_.texts.Commit(s.size);
    return s;
  }

  StringView language_;
  String upper_;
  bool withEntries_;
  TDictionaryTexts& out_;
  bool dictionary_ = false;
  bool languagesTaken_ = false;
  bool nativeSeen_ = false, contextSeen_ = false, transSeen_ = false;
  bool firstSeen_ = false, firstHasText_ = false;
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

void TTextBuffer::Reserve(size_t capacity) {
  if (capacity <= capacity_) return;
  std::unique_ptr<Char[]> grown(new Char[capacity]);
  if (size_) std::copy(data_.get(), data_.get() + size_, grown.get());
  data_ = std::move(grown);
  capacity_ = capacity;
}

void TTextBuffer::Trim() {
  if (capacity_ - size_ <= size_ / 4) return;
  std::unique_ptr<Char[]> exact(size_ ? new Char[size_] : nullptr);
  if (size_) std::copy(data_.get(), data_.get() + size_, exact.get());
  data_ = std::move(exact);
  capacity_ = size_;
}

void TTextBuffer::Clear() {
  data_.reset();
  size_ = capacity_ = 0;
}

size_t DecodeUTF8Into(std::string_view bytes, Char* out) {
  const size_t n = bytes.size();
  auto at = [&](size_t i) -> unsigned { return i < n ? static_cast<unsigned char>(bytes[i]) : 0u; };
  Char* w = out;
  size_t i = 0;
  while (i < n) {
    const unsigned b = at(i);
    if (b <= 0x7F) {
      *w++ = Char(b);
      i += 1;
    } else if (b >= 0xC0 && b <= 0xDF) {
      *w++ = Char(((b & 0x1F) << 6) | (at(i + 1) & 0x3F));
      i += 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      *w++ = Char((((b & 0x0F) << 12) | ((at(i + 1) & 0x3F) << 6) | (at(i + 2) & 0x3F)) & 0xFFFF);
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

bool SameNameAscii(std::string_view stored, StringView name) {
  if (stored.size() != name.size()) return false;
  for (size_t i = 0; i < stored.size(); ++i) {
    Char a = static_cast<unsigned char>(stored[i]), b = name[i];
    if (a >= 'a' && a <= 'z') a = Char(a - 32);
    if (b >= 'a' && b <= 'z') b = Char(b - 32);
    if (a != b) return false;
  }
  return true;
}

TDictionaryRead ReadDictionaryBytes(std::string& bytes, StringView language, bool withEntries,
                                    TDictionaryTexts& out) {
  char* s = bytes.empty() ? nullptr : &bytes[0];
  size_t n = bytes.size();
  if (n >= 3 && std::memcmp(s, "\xEF\xBB\xBF", 3) == 0) s += 3, n -= 3;
  if (const void* nul = n ? std::memchr(s, '\0', n) : nullptr) n = size_t(static_cast<const char*>(nul) - s);
  while (n && IsBlank(*s)) ++s, --n;
  while (n && IsBlank(s[n - 1])) --n;

  out.texts.Reserve(n / 3); // about what a dictionary of two languages keeps of one
  ByteTokenizer tok(s, n);
  tok.Next();
  if (tok.Token().empty()) return TDictionaryRead::drNoToken;
  if (tok.Finished()[0] == '?') tok.Next(); // the one leading declaration
  StreamReader reader(language, withEntries, out);
  reader.Parse(tok);
  return reader.FoundDictionary() ? TDictionaryRead::drLoaded : TDictionaryRead::drNoDictionary;
}

} // namespace quillon
