#include "translate/DictionaryIndex.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace quillon {

namespace {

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
  // The tail as the last four code units, overlapping the words before: a
  // copy of a length known only here would be a call.
  uint64_t w = 0;
  if (n && s.size() >= 4) std::memcpy(&w, s.data() + s.size() - 4, sizeof w);
  else
    for (size_t i = 0; i < n; ++i) w |= uint64_t(p[i]) << (16 * i); // an empty text may have no storage at all
  h = (h ^ w ^ (uint64_t(s.size()) << 40)) * kMul;
  return h ^ (h >> 32);
}

uint64_t HashKey(StringView context, StringView native) {
  return HashText(native, context.empty() ? 0x243F6A8885A308D3ull : HashText(context, 0x13198A2E03707344ull));
}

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

// Equal texts, compared as bytes: the comparison of code units by value
// that string views make goes one unit at a time.
bool EqualText(StringView a, StringView b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Char)) == 0);
}

// At most two thirds full, so that probes stay short and always end.
size_t IndexSize(size_t keys) {
  size_t size = keys == 0 ? 0 : 2;
  while (size < keys + keys / 2) size *= 2;
  return size;
}

} // namespace

// Four code units at a time.
int CompareOrdinal(StringView a, StringView b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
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

void TDictionaryIndex::Build(TDictionaryTexts& texts) {
  Clear();
  texts.texts.Trim();
  texts_ = std::move(texts.texts);
  entries_.resize(texts.entries.size());
  for (size_t i = 0; i < entries_.size(); ++i) {
    const auto& f = texts.entries[i];
    entries_[i] = {f.Native.at, f.Native.size, f.Context.at, f.Context.size, f.Translated.at, f.Translated.size};
  }
  std::vector<TDictionaryTexts::Fields>().swap(texts.entries);
  texts.languages.clear();
  // Lookups need no order: the index is filled in file order, and only a key
  // held several times needs to know where the binary search would meet it.
  // The sorted list is made when it is first asked for.
  if (IndexInFileOrder()) return;
  std::lock_guard<TCriticalSection> guard(sortLock_);
  SortEntries();
  IndexSorted();
}

std::vector<TDictionaryIndex::TEntry> TDictionaryIndex::SortedEntries() const {
  const size_t count = entries_.size();
  auto contextOf = [&](uint32_t i) { return ContextOf(entries_[i]); };
  auto nativeOf = [&](uint32_t i) { return NativeOf(entries_[i]); };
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
  std::vector<TEntry> sorted(count);
  for (size_t i = 0; i < count; ++i) sorted[i] = entries_[keys[i].Entry];
  return sorted;
}

void TDictionaryIndex::SortEntries() const {
  if (isSorted_) return;
  sorted_ = SortedEntries();
  isSorted_ = true;
}

const std::vector<TDictionaryIndex::TEntry>& TDictionaryIndex::Sorted() const {
  std::lock_guard<TCriticalSection> guard(sortLock_);
  SortEntries();
  return sorted_;
}

bool TDictionaryIndex::IndexInFileOrder() {
  // The hashes first, in one pass over the texts: the slots they name can
  // then be fetched ahead, as the index is larger than the nearer caches.
  std::vector<uint64_t> hashes(entries_.size());
  size_t keys = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const TEntry& e = entries_[i];
    keys += e.NativeLength != 0; // an empty native text is never looked up
    hashes[i] = HashKey(ContextOf(e), NativeOf(e));
  }
  std::vector<TSlot> index(IndexSize(keys), TSlot{0, {}});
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
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (i + kAhead < hashes.size()) __builtin_prefetch(&index[size_t(hashes[i + kAhead]) & mask], 1);
    const TEntry& e = entries_[i];
    if (e.NativeLength == 0) continue;
    const StringView context = ContextOf(e), native = NativeOf(e);
    const uint64_t h = hashes[i];
    const uint32_t tag = uint32_t(h >> 32);
    size_t slot = size_t(h) & mask;
    for (;; slot = (slot + 1) & mask) {
      TSlot& s = index[slot];
      if (s.Entry.NativeLength == 0) {
        s = {tag, e};
        break;
      }
      if (s.Hash == tag && EqualText(NativeOf(s.Entry), native) && EqualText(ContextOf(s.Entry), context)) {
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
    std::vector<TEntry> equal{index[slot].Entry};
    for (const Repeat& r : repeats)
      if (r.Slot == slot) equal.push_back(entries_[r.Entry]);
    const StringView context = ContextOf(equal[0]), native = NativeOf(equal[0]);
    size_t before = 0;
    for (const TEntry& e : entries_) {
      const int c = CompareOrdinal(ContextOf(e), context);
      before += c < 0 || (c == 0 && CompareOrdinal(NativeOf(e), native) < 0);
    }
    // The search over positions alone: those before the key's first entry
    // sort before it, its entries follow, the rest sort after it.
    const int at = SearchSorted(entries_.size(), [&](size_t position, bool& translated) {
      if (position < before) return -1;
      if (position - before >= equal.size()) return 1;
      translated = equal[position - before].TranslatedLength != 0;
      return 0;
    });
    TEntry& held = index[slot].Entry;
    if (at >= 0) held = equal[size_t(at) - before];
    else held.TranslatedLength = 0; // no answer: the key is held, untranslated
  }
  table_ = std::move(index);
  return true;
}

void TDictionaryIndex::IndexSorted() {
  // The index answers each key with what the binary search gives: a key held
  // once gives its own translation, if any; for a key held several times the
  // search itself runs now.
  const size_t count = sorted_.size();
  std::vector<TSlot> index(IndexSize(count), TSlot{0, {}});
  const size_t mask = index.size() - 1;
  for (size_t first = 0; first < count;) {
    const TEntry& e = sorted_[first];
    const StringView context = ContextOf(e), native = NativeOf(e);
    size_t end = first + 1;
    while (end < count && EqualText(NativeOf(sorted_[end]), native) && EqualText(ContextOf(sorted_[end]), context))
      ++end;
    if (e.NativeLength != 0) {
      const int answer = end - first == 1 ? int(first) : BinarySearch(context, native);
      const uint64_t h = HashKey(context, native);
      size_t slot = size_t(h) & mask;
      while (index[slot].Entry.NativeLength != 0) slot = (slot + 1) & mask;
      index[slot] = {uint32_t(h >> 32), sorted_[size_t(answer >= 0 ? answer : int(first))]};
      if (answer < 0) index[slot].Entry.TranslatedLength = 0; // held, without an answer
    }
    first = end;
  }
  table_ = std::move(index);
}

int TDictionaryIndex::BinarySearch(StringView context, StringView key) const {
  return SearchSorted(sorted_.size(), [&](size_t position, bool& translated) {
    const TEntry& e = sorted_[position];
    int c = CompareOrdinal(ContextOf(e), context);
    if (c == 0) c = CompareOrdinal(NativeOf(e), key);
    translated = e.TranslatedLength != 0;
    return c;
  });
}

void TDictionaryIndex::Clear() {
  entries_.clear();
  entries_.shrink_to_fit();
  sorted_.clear();
  sorted_.shrink_to_fit();
  isSorted_ = false;
  texts_.Clear();
  table_.clear();
  table_.shrink_to_fit();
}

bool TDictionaryIndex::Find(StringView context, StringView key, StringView& found) const {
  if (key.empty() || table_.empty()) return false;
  const uint64_t h = HashKey(context, key);
  const uint32_t tag = uint32_t(h >> 32);
  const size_t mask = table_.size() - 1;
  for (size_t slot = size_t(h) & mask;; slot = (slot + 1) & mask) {
    const TSlot& s = table_[slot];
    if (s.Entry.NativeLength == 0) return false;
    if (s.Hash != tag) continue;
    const TEntry& e = s.Entry;
    if (EqualText(NativeOf(e), key) && EqualText(ContextOf(e), context)) {
      if (e.TranslatedLength == 0) return false; // held without a translation: no answer
      found = TranslatedOf(e);
      return true;
    }
  }
}

} // namespace quillon
