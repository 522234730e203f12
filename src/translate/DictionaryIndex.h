#pragma once
// The loaded entries of a dictionary and the index that answers lookups. The
// answers are defined by a binary search over the entries sorted by context,
// then native text (ordinal UTF-16, equal entries in file order): an equal
// entry without a translation sends the search on downwards. The index is a
// hash table that gives, for each key, what that search gives, so a lookup
// goes straight to the texts; the sorted list is only made when asked for.
#include <cstdint>
#include <vector>

#include "core/Lock.h"
#include "core/UString.h"
#include "translate/DictionaryReader.h"

namespace quillon {

// Ordinal comparison of UTF-16 texts: negative, zero or positive.
int CompareOrdinal(StringView a, StringView b);

class TDictionaryIndex {
public:
  // Where an entry's three texts stand in the text buffer.
  struct TEntry {
    uint32_t Native, NativeLength, Context, ContextLength, Translated, TranslatedLength;
  };

  TDictionaryIndex() = default;
  TDictionaryIndex(const TDictionaryIndex&) = delete;
  TDictionaryIndex& operator=(const TDictionaryIndex&) = delete;

  // Takes the texts and entries (in file order) and indexes them; `texts` is
  // left empty. Replaces what was held.
  void Build(TDictionaryTexts& texts);
  // Drops everything and frees the memory.
  void Clear();

  size_t Count() const { return entries_.size(); }
  // The translation the binary search gives for (context, key); false when
  // it gives none (no entry, or none with a translation). `found` views the
  // held texts.
  bool Find(StringView context, StringView key, StringView& found) const;
  // The entries sorted as the search sees them; made on the first call (under
  // a lock, so callers on several threads are safe).
  const std::vector<TEntry>& Sorted() const;

  StringView NativeOf(const TEntry& e) const { return texts_.View(e.Native, e.NativeLength); }
  StringView ContextOf(const TEntry& e) const { return texts_.View(e.Context, e.ContextLength); }
  StringView TranslatedOf(const TEntry& e) const { return texts_.View(e.Translated, e.TranslatedLength); }

private:
  // A slot of the hash table: the hash of a (context, native) key and a copy
  // of the entry whose translation the binary search gives for it (a free
  // slot has an empty native text, a key without an answer an empty
  // translation).
  struct TSlot {
    uint32_t Hash;
    TEntry Entry;
  };

  // The table from the entries in file order; false, with nothing done, when
  // too many keys are held more than once.
  bool IndexInFileOrder();
  // The table from the sorted entries.
  void IndexSorted();
  std::vector<TEntry> SortedEntries() const;
  void SortEntries() const; // sortLock_ held
  // The binary search itself over the sorted entries: position of the
  // answering entry, or -1.
  int BinarySearch(StringView context, StringView key) const;

  TTextBuffer texts_;           // every text of the entries, one after another
  std::vector<TEntry> entries_; // in file order
  mutable std::vector<TEntry> sorted_;
  mutable bool isSorted_ = false;
  mutable TCriticalSection sortLock_;
  std::vector<TSlot> table_; // open addressing, a power of two in size
};

} // namespace quillon
