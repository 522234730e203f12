#include "translate/ZebDictionary.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

#include "core/Exceptions.h"
#include "core/Platform.h"
#include "translate/DictionaryReader.h"
#include "translate/ZebTransXML.h"

namespace quillon {

TZebDictionaries* Dictionaries = nullptr;

namespace {

// The characters that Windows-1252 holds, other than the ASCII and Latin-1
// ranges that map to themselves.
bool IsIn1252(Char c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return true;
  switch (c) {
  case 0x20AC:
  case 0x201A:
  case 0x0192:
  case 0x201E:
  case 0x2026:
  case 0x2020:
  case 0x2021:
  case 0x02C6:
  case 0x2030:
  case 0x0160:
  case 0x2039:
  case 0x0152:
  case 0x017D:
  case 0x2018:
  case 0x2019:
  case 0x201C:
  case 0x201D:
  case 0x2022:
  case 0x2013:
  case 0x2014:
  case 0x02DC:
  case 0x2122:
  case 0x0161:
  case 0x203A:
  case 0x0153:
  case 0x017E:
  case 0x0178: return true;
  default: return false;
  }
}

// Whether ConvertToCodePage(text) is text itself: on code page 1252 the round
// trip keeps every character that code page holds.
bool KeyIsText(StringView text) {
  static const bool ansiIs1252 = platform::AnsiCodePage() == platform::kCpWindows1252;
  if (!ansiIs1252) return false;
  Char any = 0; // ASCII, the common case, in one pass the compiler vectorises
  for (Char c : text) any |= c;
  if (any < 0x80) return true;
  for (Char c : text)
    if (!IsIn1252(c)) return false;
  return true;
}

// Ordinal comparison of UTF-16 texts whose first `from` code units are known
// to be equal; four code units at a time.
int CompareOrdinal(StringView a, StringView b, size_t from = 0) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = std::min(from, n);
  for (; i + 4 <= n; i += 4) {
    uint64_t x, y;
    std::memcpy(&x, a.data() + i, sizeof x);
    std::memcpy(&y, b.data() + i, sizeof y);
    if (x != y) {
      const size_t k = size_t(__builtin_ctzll(x ^ y)) / 16; // the first code unit that differs
      return a[i + k] < b[i + k] ? -1 : 1;
    }
  }
  for (; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

String Widen(const std::string& bytes) { return platform::CodePageToWide(platform::AnsiCodePage(), bytes); }

// Case-insensitive (ASCII letters) comparison of a stored name with a wide name.
bool SameName(const std::string& stored, StringView name, bool direct) {
  return direct ? SameNameAscii(stored, name) : SameTextAscii(Widen(stored), name);
}

// Four code units from `at` as one number, the first the most significant,
// zero-padded: when two such numbers differ, they order the texts as the
// ordinal comparison does.
uint64_t Pack(StringView s, size_t at) {
  uint64_t w = 0;
  if (at < s.size()) std::memcpy(&w, s.data() + at, std::min<size_t>(4, s.size() - at) * sizeof(Char));
  w = ((w & 0x0000FFFF0000FFFFull) << 16) | ((w >> 16) & 0x0000FFFF0000FFFFull);
  return (w << 32) | (w >> 32);
}

// An entry's place in the sort: what the packed prefixes decide, the
// context's first four code units and its length up to five (a shorter
// context is a prefix of a longer one with the same packed value), then the
// native text's first sixteen code units. Most entries are ordered by these
// numbers alone, in a stable radix sort, most significant byte first; bytes
// alike in every key of a range are skipped (for ASCII texts half of them
// are zero).
struct TSortKey {
  uint64_t Word[6]; // context, capped context length, native 0-3, 4-7, 8-11, 12-15
  uint32_t Entry;
};
constexpr size_t kPackedContext = 4;
constexpr uint64_t kCappedContext = kPackedContext + 1;

TSortKey MakeSortKey(StringView context, StringView native, uint32_t entry) {
  return {{Pack(context, 0), std::min<uint64_t>(context.size(), kCappedContext), Pack(native, 0), Pack(native, 4),
           Pack(native, 8), Pack(native, 12)},
          entry};
}

// The radix sort moves small items: the key word being sorted on and the
// entry, whose whole key stays in place.
struct TRadixItem {
  uint64_t Word;
  uint32_t Entry;
};

class TRadixSort {
public:
  explicit TRadixSort(const std::vector<TSortKey>& keys) : keys_(keys) {}

  // The entries in the order of their keys, equal keys in file order.
  std::vector<uint32_t> Sort() {
    std::vector<TRadixItem> items(keys_.size());
    for (size_t i = 0; i < items.size(); ++i) items[i] = {keys_[i].Word[0], uint32_t(i)};
    scratch_.resize(items.size());
    Range(items.data(), items.size(), 0, 0);
    std::vector<uint32_t> order(items.size());
    for (size_t i = 0; i < items.size(); ++i) order[i] = items[i].Entry;
    return order;
  }

private:
  // Sorts `n` items that agree on the words before `word` and on the bytes of
  // `word` before `digit` (most significant first).
  void Range(TRadixItem* items, size_t n, unsigned word, unsigned digit) {
    for (;;) {
      if (n < 2) return;
      // Bytes alike in the whole range order nothing here: texts that start
      // with the same word share many, and a word alike in all goes at once,
      // before the insertion sort would compare the next words item by item.
      uint64_t varying = 0;
      for (size_t i = 1; i < n; ++i) varying |= items[i].Word ^ items[0].Word;
      if (varying == 0) {
        if (++word == 6) return;
        for (size_t i = 0; i < n; ++i) items[i].Word = keys_[items[i].Entry].Word[word];
        digit = 0;
        continue;
      }
      if (n <= 32) return Insertion(items, n, word);
      while (((varying >> (56 - 8 * digit)) & 0xFF) == 0) ++digit;
      const unsigned shift = 56 - 8 * digit++;
      // Only the byte values present are walked: texts use few of them.
      uint32_t start[257] = {};
      unsigned low = 255, high = 0;
      for (size_t i = 0; i < n; ++i) {
        const unsigned b = (items[i].Word >> shift) & 0xFF;
        ++start[b + 1];
        low = std::min(low, b);
        high = std::max(high, b);
      }
      for (unsigned b = low + 1; b <= high + 1; ++b) start[b] += start[b - 1];
      uint32_t at[256];
      std::copy(start + low, start + high + 1, at + low);
      for (size_t i = 0; i < n; ++i) scratch_[at[(items[i].Word >> shift) & 0xFF]++] = items[i];
      std::copy(scratch_.begin(), scratch_.begin() + ptrdiff_t(n), items);
      for (unsigned b = low; b <= high; ++b)
        if (start[b + 1] - start[b] > 1) Range(items + start[b], start[b + 1] - start[b], word, digit);
      return;
    }
  }

  // A stable insertion sort on the current word and the words after it.
  void Insertion(TRadixItem* items, size_t n, unsigned word) {
    auto less = [&](const TRadixItem& a, const TRadixItem& b) {
      if (a.Word != b.Word) return a.Word < b.Word;
      const TSortKey &x = keys_[a.Entry], &y = keys_[b.Entry];
      for (size_t w = word + 1; w < 6; ++w)
        if (x.Word[w] != y.Word[w]) return x.Word[w] < y.Word[w];
      return false;
    };
    for (size_t i = 1; i < n; ++i) {
      const TRadixItem item = items[i];
      size_t j = i;
      for (; j > 0 && less(item, items[j - 1]); --j) items[j] = items[j - 1];
      items[j] = item;
    }
  }

  const std::vector<TSortKey>& keys_;
  std::vector<TRadixItem> scratch_;
};

// Whether two neighbours after the radix sort are ordered by it for certain;
// when not, the comparison of the whole texts decides.
bool SortKeysDecide(const TSortKey& a, const TSortKey& b) {
  if (a.Word[0] != b.Word[0] || a.Word[1] != b.Word[1]) return true;
  if (a.Word[1] == kCappedContext) return false; // contexts past the packed part may differ
  for (size_t w = 2; w < 6; ++w)
    if (a.Word[w] != b.Word[w]) return true;
  return false;
}

uint64_t HashText(StringView s, uint64_t h) {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  const Char* p = s.data();
  size_t n = s.size();
  for (; n >= 4; p += 4, n -= 4) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    h = (h ^ w) * kMul;
    h ^= h >> 29;
  }
  uint64_t w = 0;
  if (n) std::memcpy(&w, p, n * sizeof(Char)); // an empty text may have no storage at all
  h = (h ^ w ^ (uint64_t(s.size()) << 40)) * kMul;
  return h ^ (h >> 32);
}

uint64_t HashKey(StringView context, StringView native) {
  return HashText(native, context.empty() ? 0x243F6A8885A308D3ull : HashText(context, 0x13198A2E03707344ull));
}

// The decoded text of an element's first child; empty without one.
String ElementText(const TXMLNode* element) {
  if (!element || element->childs.empty()) return {};
  return DecodeUTF8(element->childs.front()->text);
}

} // namespace

int CompareEntries(const TMemDictionary& a, const TMemDictionary& b) {
  int c = CompareOrdinal(a.ContextTranslation(), b.ContextTranslation());
  return c != 0 ? c : CompareOrdinal(a.NativeLanguage(), b.NativeLanguage());
}

namespace {
// The narrowed bytes read back as Windows-1252, over at most as many bytes as
// the text has code units.
String ReadBackAs1252(std::string bytes, size_t units) {
  if (bytes.size() > units) bytes.resize(units);
  return platform::CodePageToWide(platform::kCpWindows1252, bytes);
}
} // namespace

String ConvertToCodePage(StringView text) {
  if (KeyIsText(text)) return String(text);
  // Without best fit: a look-alike of a native text is never that text.
  return ReadBackAs1252(platform::WideToCodePageExact(platform::AnsiCodePage(), text), text.size());
}

bool TryConvertToCodePage(StringView text, String& key) {
  if (KeyIsText(text)) {
    key.assign(text.data(), text.size());
    return true;
  }
  bool usedDefault = false;
  std::string bytes = platform::WideToCodePageExact(platform::AnsiCodePage(), text, usedDefault);
  if (usedDefault) return false;
  key = ReadBackAs1252(std::move(bytes), text.size());
  return true;
}

String DecodeUTF8(std::string_view bytes) {
  String out(bytes.size(), Char(0));
  out.resize(DecodeUTF8Into(bytes, &out[0]));
  return out;
}

std::vector<TMemDictionary> ReadDictionaryEntries(const TXMLNode& dictionary, const String& Language) {
  std::vector<TMemDictionary> entries;
  if (SameTextAscii(Language, u"Native")) return entries;
  const String upper = UpperCaseAscii(Language);
  bool direct = platform::AnsiCodePage() == platform::kCpWindows1252;
  for (Char c : Language)
    if (c >= 0x80) direct = false;
  entries.reserve(dictionary.childs.size());
  for (const auto& entry : dictionary.childs) {
    String native = ElementText(entry->ChildByName(u"NATIVE"));
    String context = ElementText(entry->ChildByName(u"CONTEXT"));
    String translated;
    if (const TXMLNode* trans = entry->ChildByName(u"TRANS")) {
      // Whether the first element of the language has a text decides for
      // every element of that name; the last one then gives the text.
      const TXMLNode* first = trans->ChildByName(upper);
      const bool hasText = first && !first->childs.empty();
      for (const auto& lang : trans->childs) {
        if (!SameName(lang->text, Language, direct)) continue;
        // A later element without a text gives an empty translation.
        if (hasText) translated = ElementText(lang.get());
        else translated.clear();
      }
    }
    entries.emplace_back(std::move(native), std::move(context), std::move(translated));
  }
  return entries;
}

// ---------------------------------------------------------------- TZebDictionary

const TClassInfo& TZebDictionary::StaticClassInfo() {
  static const TClassInfo info{
      "TZebDictionary",
      &TComponent::StaticClassInfo(),
      {published::UString<TZebDictionary>("Language", &TZebDictionary::Language, &TZebDictionary::SetLanguage),
       published::UString<TZebDictionary>("FileName", &TZebDictionary::FileName, &TZebDictionary::SetFileName),
       published::Boolean<TZebDictionary>("Active", &TZebDictionary::Active, &TZebDictionary::SetActive)}};
  return info;
}

TZebDictionary::TZebDictionary(TComponent* Owner) : TComponent(Owner) {
  if (Dictionaries) Dictionaries->Add(this);
  FLanguage = u"Native";
  FActive = false;
  FLangIndex = -1;
}

TZebDictionary::~TZebDictionary() {
  if (Dictionaries) Dictionaries->Remove(this);
  ClearDictionary();
}

void TZebDictionary::SetActive(bool value) {
  if (value == FActive) return;
  ClearDictionary();
  FActive = value;
  if (value) LoadIfActive();
}

void TZebDictionary::LoadIfActive() {
  if (IsDesigning() || !FActive) return;
  if (platform::FileExists(FFileName)) ReadDictionaryFile(FFileName);
  else SetActive(false);
}

void TZebDictionary::Loaded() {
  TComponent::Loaded();
  if (IsDesigning()) return;
  auto* form = dynamic_cast<TCustomForm*>(Owner());
  if (!form) return;
  const auto hook = TNotifyEvent::Bind<&TZebDictionary::HookedFormCreate>(this);
  if (form->OnCreate == hook) return;
  FormOnCreate = form->OnCreate;
  form->OnCreate = hook;
  // A dictionary activated by the form's stored settings loads again here.
  if (FActive) LoadIfActive();
}

void TZebDictionary::HookedFormCreate(TObject*) { FormOnCreate(this); }

void TZebDictionary::ReadDictionaryFile(const String& fileName) {
  platform::FileBytes bytes; // not zero-filled before the read
  if (uint32_t code = platform::ReadFileBytes(fileName, bytes)) throw MakeFOpenError(fileName, code);
  TDictionaryTexts texts;
  // The one-pass reader compares names as bytes, which holds on code page 1252
  // for an ASCII language; a language chosen by position is only known once
  // the languages have been read, so that too goes through the tree.
  bool onePass = FLangIndex == -1 && platform::AnsiCodePage() == platform::kCpWindows1252 &&
                 bytes.size <= std::numeric_limits<uint32_t>::max();
  for (Char c : FLanguage)
    if (c >= 0x80) onePass = false;
  if (onePass) {
    if (ReadDictionaryBytes(bytes.data.get(), bytes.size, FLanguage, !SameTextAscii(FLanguage, u"Native"), texts) !=
        TDictionaryRead::drLoaded)
      throw Exception(u"Invalid dictionary file!");
    bytes = {}; // the file is not needed any more
    FLanguages.Clear();
    FLanguages.Add(u"Native");
    for (const String& language : texts.languages) FLanguages.Add(language);
  } else {
    std::string copy(bytes.data.get(), bytes.size);
    bytes = {};
    ReadThroughTree(std::move(copy), texts);
  }
  ClearDictionary();
  SortAndIndex(texts);
}

void TZebDictionary::ReadThroughTree(std::string bytes, TDictionaryTexts& texts) {
  TXMLNode root;
  if (!root.XMLParseBytes(std::move(bytes))) throw Exception(u"Invalid dictionary file!");
  const TXMLNode* dictionary = root.ChildByName(u"DICTIONARY");
  if (!dictionary) throw Exception(u"Invalid dictionary file!");
  FLanguages.Clear();
  ReadLanguages(*dictionary);
  for (const TMemDictionary& e : ReadDictionaryEntries(*dictionary, FLanguage))
    texts.entries.push_back(
        {texts.Add(e.NativeLanguage()), texts.Add(e.ContextTranslation()), texts.Add(e.TranslatedLanguage())});
}

void TZebDictionary::ReadLanguages(const TXMLNode& dictionary) {
  FLanguages.Add(u"Native");
  for (const auto& entry : dictionary.childs) {
    const TXMLNode* trans = entry->ChildByName(u"TRANS");
    if (!trans || trans->childs.empty()) continue;
    for (const auto& lang : trans->childs) FLanguages.Add(Widen(lang->text));
    break;
  }
  if (FLangIndex != -1) FLanguage = FLanguages.Strings(FLangIndex);
}

void TZebDictionary::SortAndIndex(TDictionaryTexts& texts) {
  texts.texts.Trim();
  FTexts = std::move(texts.texts);
  FEntries.resize(texts.entries.size());
  for (size_t i = 0; i < FEntries.size(); ++i) {
    const auto& f = texts.entries[i];
    FEntries[i] = {f.Native.at, f.Native.size, f.Context.at, f.Context.size, f.Translated.at, f.Translated.size};
  }
  std::vector<TDictionaryTexts::Fields>().swap(texts.entries);
  // Lookups need no order: the index is filled in file order, and only a key
  // held several times needs to know where the binary search would meet it.
  // The sorted list is made when it is first asked for.
  if (IndexInFileOrder()) return;
  std::lock_guard<TCriticalSection> guard(FSortLock);
  SortEntries();
  IndexSorted();
}

std::vector<TZebDictionary::TEntrySpan> TZebDictionary::SortedEntries() const {
  const size_t count = FEntries.size();
  auto contextOf = [&](uint32_t i) { return ContextOf(FEntries[i]); };
  auto nativeOf = [&](uint32_t i) { return NativeOf(FEntries[i]); };
  std::vector<TSortKey> keys(count);
  for (size_t i = 0; i < count; ++i) keys[i] = MakeSortKey(contextOf(uint32_t(i)), nativeOf(uint32_t(i)), uint32_t(i));
  {
    const std::vector<uint32_t> order = TRadixSort(keys).Sort();
    std::vector<TSortKey> sorted(count);
    for (size_t i = 0; i < count; ++i) sorted[i] = keys[order[i]];
    keys.swap(sorted);
  }
  // Where the packed prefixes tie, the whole texts decide; entries that
  // compare equal keep their file order, so the order is repeatable.
  auto less = [&](const TSortKey& a, const TSortKey& b) {
    int c = CompareOrdinal(contextOf(a.Entry), contextOf(b.Entry));
    if (c == 0) c = CompareOrdinal(nativeOf(a.Entry), nativeOf(b.Entry));
    return c != 0 ? c < 0 : a.Entry < b.Entry;
  };
  for (size_t first = 0; first < count;) {
    size_t end = first + 1;
    while (end < count && !SortKeysDecide(keys[first], keys[end])) ++end;
    if (end - first > 1) std::sort(keys.begin() + ptrdiff_t(first), keys.begin() + ptrdiff_t(end), less);
    first = end;
  }
  std::vector<TEntrySpan> sorted(count);
  for (size_t i = 0; i < count; ++i) sorted[i] = FEntries[keys[i].Entry];
  return sorted;
}

void TZebDictionary::SortEntries() const {
  if (FSorted) return;
  FDictionary = SortedEntries();
  FSorted = true;
}

const std::vector<TZebDictionary::TEntrySpan>& TZebDictionary::Sorted() const {
  std::lock_guard<TCriticalSection> guard(FSortLock);
  SortEntries();
  return FDictionary;
}

namespace {
// The binary search that defines every answer, over `count` sorted positions:
// `compare(position, translated)` compares the entry there with the key
// (context first, then native text, ordinal) and sets `translated` when the
// entry has a translation. The position of the answering entry, or -1.
template <class Compare>
int SearchSorted(size_t count, Compare compare) {
  int low = 0, high = int(count) - 1;
  while (low <= high) {
    const int middle = (low + high) / 2;
    bool translated = false;
    const int c = compare(size_t(middle), translated);
    if (c < 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
      // An equal entry without a translation sends the search on downwards.
      if (c == 0 && translated) return middle;
    }
  }
  return -1;
}

// At most two thirds full, so that probes stay short and always end.
size_t IndexSize(size_t keys) {
  size_t size = keys == 0 ? 0 : 2;
  while (size < keys + keys / 2) size *= 2;
  return size;
}
} // namespace

bool TZebDictionary::IndexInFileOrder() {
  // The hashes first, in one pass over the texts: the slots they name can
  // then be fetched ahead, as the index is larger than the nearer caches.
  std::vector<uint64_t> hashes(FEntries.size());
  size_t keys = 0;
  for (size_t i = 0; i < FEntries.size(); ++i) {
    const TEntrySpan& e = FEntries[i];
    keys += e.NativeLength != 0; // an empty native text is never looked up
    hashes[i] = HashKey(ContextOf(e), NativeOf(e));
  }
  std::vector<TIndexSlot> index(IndexSize(keys), TIndexSlot{0, {}});
  const size_t mask = index.size() - 1;
  constexpr size_t kAhead = 16;
  // Every key goes in with its first entry; a key held again is noted with
  // the slot of its first entry. Beyond a few such keys, sorting is cheaper.
  constexpr size_t kMaxRepeatedKeys = 8;
  struct Repeat {
    uint32_t Slot, Entry;
  };
  std::vector<Repeat> repeats;
  std::vector<uint32_t> repeatedSlots;
  for (size_t i = 0; i < FEntries.size(); ++i) {
    if (i + kAhead < hashes.size()) __builtin_prefetch(&index[size_t(hashes[i + kAhead]) & mask], 1);
    const TEntrySpan& e = FEntries[i];
    if (e.NativeLength == 0) continue;
    const StringView context = ContextOf(e), native = NativeOf(e);
    const uint64_t h = hashes[i];
    const uint32_t tag = uint32_t(h >> 32);
    size_t slot = size_t(h) & mask;
    for (;; slot = (slot + 1) & mask) {
      TIndexSlot& s = index[slot];
      if (s.Entry.NativeLength == 0) {
        s = {tag, e};
        break;
      }
      if (s.Hash == tag && NativeOf(s.Entry) == native && ContextOf(s.Entry) == context) {
        if (std::find(repeatedSlots.begin(), repeatedSlots.end(), uint32_t(slot)) == repeatedSlots.end()) {
          if (repeatedSlots.size() == kMaxRepeatedKeys) return false;
          repeatedSlots.push_back(uint32_t(slot));
        }
        repeats.push_back({uint32_t(slot), uint32_t(i)});
        break;
      }
    }
  }
  // A key held several times: its equal entries stand together in the sorted
  // list, in file order, after every entry that sorts before them; where the
  // binary search meets them depends on nothing else.
  for (const uint32_t slot : repeatedSlots) {
    std::vector<TEntrySpan> equal{index[slot].Entry};
    for (const Repeat& r : repeats)
      if (r.Slot == slot) equal.push_back(FEntries[r.Entry]);
    const StringView context = ContextOf(equal[0]), native = NativeOf(equal[0]);
    size_t before = 0;
    for (const TEntrySpan& e : FEntries) {
      const int c = CompareOrdinal(ContextOf(e), context);
      before += c < 0 || (c == 0 && CompareOrdinal(NativeOf(e), native) < 0);
    }
    // The search over positions alone: those before the key's first entry
    // sort before it, its entries follow, the rest sort after it.
    const int at = SearchSorted(FEntries.size(), [&](size_t position, bool& translated) {
      if (position < before) return -1;
      if (position - before >= equal.size()) return 1;
      translated = equal[position - before].TranslatedLength != 0;
      return 0;
    });
    TEntrySpan& held = index[slot].Entry;
    if (at >= 0) held = equal[size_t(at) - before];
    else held.TranslatedLength = 0; // no answer: the key is held, untranslated
  }
  FIndex = std::move(index);
  return true;
}

void TZebDictionary::IndexSorted() {
  // The index answers each key with what the binary search gives: a key held
  // once gives its own translation, if any; for a key held several times the
  // search itself runs now.
  const size_t count = FDictionary.size();
  std::vector<TIndexSlot> index(IndexSize(count), TIndexSlot{0, {}});
  const size_t mask = index.size() - 1;
  for (size_t first = 0; first < count;) {
    const TEntrySpan& e = FDictionary[first];
    const StringView context = ContextOf(e), native = NativeOf(e);
    size_t end = first + 1;
    while (end < count && NativeOf(FDictionary[end]) == native && ContextOf(FDictionary[end]) == context) ++end;
    if (e.NativeLength != 0) {
      const int answer = end - first == 1 ? int(first) : BinarySearch(context, native);
      const uint64_t h = HashKey(context, native);
      size_t slot = size_t(h) & mask;
      while (index[slot].Entry.NativeLength != 0) slot = (slot + 1) & mask;
      index[slot] = {uint32_t(h >> 32), FDictionary[size_t(answer >= 0 ? answer : int(first))]};
      if (answer < 0) index[slot].Entry.TranslatedLength = 0; // held, without an answer
    }
    first = end;
  }
  FIndex = std::move(index);
}

int TZebDictionary::BinarySearch(StringView Context, StringView key) const {
  return SearchSorted(FDictionary.size(), [&](size_t position, bool& translated) {
    const TEntrySpan& e = FDictionary[position];
    int c = CompareOrdinal(ContextOf(e), Context);
    if (c == 0) c = CompareOrdinal(NativeOf(e), key);
    translated = e.TranslatedLength != 0;
    return c;
  });
}

bool TZebDictionary::Find(const String& Native, const String& Context, StringView& found) const {
  if (Native.empty() || FIndex.empty()) return false;
  String converted;
  StringView key = Native;
  if (!KeyIsText(key)) {
    if (!TryConvertToCodePage(Native, converted)) return false;
    key = converted;
  }
  const uint64_t h = HashKey(Context, key);
  const uint32_t tag = uint32_t(h >> 32);
  const size_t mask = FIndex.size() - 1;
  for (size_t slot = size_t(h) & mask;; slot = (slot + 1) & mask) {
    const TIndexSlot& s = FIndex[slot];
    if (s.Entry.NativeLength == 0) return false;
    if (s.Hash != tag) continue;
    const TEntrySpan& e = s.Entry;
    if (NativeOf(e) == key && ContextOf(e) == StringView(Context)) {
      if (e.TranslatedLength == 0) return false; // held without a translation: no answer
      found = TranslatedOf(e);
      return true;
    }
  }
}

bool TZebDictionary::GetTranslated(String& Native, const String& Context) const {
  StringView found;
  if (!Find(Native, Context, found)) return false;
  Native.assign(found.data(), found.size());
  return true;
}

String TZebDictionary::Translate(const String& Native, const String& Context) const {
  StringView found;
  return Find(Native, Context, found) ? String(found) : Native;
}

void TZebDictionary::GetLanguages(TStringList& SLLangs) const {
  SLLangs.Assign(FLanguages);
  const int i = SLLangs.IndexOf(u"Native");
  if (i >= 0) SLLangs.Delete(i);
}

String TZebDictionary::GetLanguagesByIndex(int Index) const {
  if (Index < 0 || Index >= FLanguages.Count()) return {};
  return FLanguages.Strings(Index);
}

TMemDictionary TZebDictionary::Entry(int index) const {
  if (index < 0 || size_t(index) >= FEntries.size()) RaiseListIndexError(index);
  const TEntrySpan& e = Sorted()[size_t(index)];
  return TMemDictionary(String(NativeOf(e)), String(ContextOf(e)), String(TranslatedOf(e)));
}

// ---------------------------------------------------------------- TZebDictionaries

TZebDictionaries::~TZebDictionaries() {
  std::lock_guard<TCriticalSection> guard(FLock);
  // Unlink before freeing, so a dictionary leaving finds itself gone already.
  while (!FItems.empty()) {
    TZebDictionary* d = FItems.front();
    FItems.erase(FItems.begin());
    delete d;
  }
}

int TZebDictionaries::Count() const {
  std::lock_guard<TCriticalSection> guard(FLock);
  return int(FItems.size());
}

TZebDictionary* TZebDictionaries::FindDictionary(const String& name) const {
  std::lock_guard<TCriticalSection> guard(FLock);
  for (TZebDictionary* d : FItems)
    if (d->FileName() == name) return d;
  return nullptr;
}

TZebDictionary* TZebDictionaries::GetDictionaryByLang(const String& Lang) const {
  std::lock_guard<TCriticalSection> guard(FLock);
  for (TZebDictionary* d : FItems)
    if (d->Language() == Lang) return d;
  return nullptr;
}

TZebDictionary* TZebDictionaries::Default() const {
  std::lock_guard<TCriticalSection> guard(FLock);
  return FItems.empty() ? nullptr : FItems.back();
}

void TZebDictionaries::Add(TZebDictionary* dictionary) {
  std::lock_guard<TCriticalSection> guard(FLock);
  if (dictionary->FileName().empty()) {
    int n = Count();
    do {
      ++n;
      dictionary->SetFileName(u"Dictionary" + IntToStr(n));
    } while (FindDictionary(dictionary->FileName()));
  }
  FItems.push_back(dictionary);
}

TZebDictionary* TZebDictionaries::GetItem(int index) const {
  std::lock_guard<TCriticalSection> guard(FLock);
  if (index < 0 || size_t(index) >= FItems.size()) return nullptr;
  return FItems[size_t(index)];
}

void TZebDictionaries::Remove(TZebDictionary* dictionary) {
  std::lock_guard<TCriticalSection> guard(FLock);
  auto it = std::find(FItems.begin(), FItems.end(), dictionary);
  if (it != FItems.end()) FItems.erase(it);
}

} // namespace quillon
