#pragma once
// The dictionary file read in one pass, without building a node tree: the
// tokens are views into the file's bytes and only the texts the dictionary
// keeps are decoded. It reads exactly what TXMLNode::XMLParseFile followed by
// the tree walk of the dictionary reads (same quirks, same errors); the tree
// stays the reference and the tests compare the two.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/UString.h"

namespace quillon {

// UTF-16 code units, appended without being zero-filled first.
class TTextBuffer {
public:
  size_t Size() const { return size_; }
  StringView View(size_t at, size_t size) const { return StringView(data_.get() + at, size); }
  // Room for `n` more code units at the end; Commit says how many were written.
  Char* Room(size_t n);
  void Commit(size_t n) { size_ += n; }
  void Append(StringView text);
  void Reserve(size_t capacity);
  // Drops spare room when it is more than a quarter of the content.
  void Trim();
  void Clear();

private:
  // From malloc: growing and trimming go through realloc, which resizes in
  // place where it can instead of copying the texts.
  struct Free {
    void operator()(Char* p) const;
  };
  std::unique_ptr<Char, Free> data_;
  size_t size_ = 0, capacity_ = 0;
};

// The texts of a dictionary file: all of them in one UTF-16 buffer, each entry
// a set of offsets and lengths into it.
struct TDictionaryTexts {
  struct Span {
    uint32_t at = 0, size = 0;
  };
  struct Fields {
    Span Native, Context, Translated;
  };
  TTextBuffer texts;
  std::vector<Fields> entries;   // in file order
  std::vector<String> languages; // names of the first TRANS that has children, widened
  bool readFast = false;         // read by the fast path (ReadDictionaryFast)

  StringView Text(Span s) const { return texts.View(s.at, s.size); }
  // Appends a text and returns where it went.
  Span Add(StringView text);
};

// Which language element of a TRANS gives the entry's translation. Each
// element named like the language (without regard to ASCII case) resets the
// translation and the last one counts, with its first child as the text; but
// only when the first element named exactly like the language in upper case
// has a child. Every reader, and the walk of the node tree, decides by it.
class TLanguageRule {
public:
  // A TRANS element starts.
  void Start() { exactSeen_ = exactHasChild_ = false; }
  // An element named like the language opens (the caller resets the
  // translation); `exact`: named exactly so. Returns whether it is the first
  // element named exactly so, which the caller passes to TakesChild.
  bool Opens(bool exact) {
    const bool first = exact && !exactSeen_;
    exactSeen_ |= exact;
    return first;
  }
  // The element gets its first child: whether that child is worth decoding as
  // the translation (the translation may still be dropped by Keeps).
  bool TakesChild(bool first) {
    exactHasChild_ |= first;
    return !exactSeen_ || exactHasChild_;
  }
  // The TRANS element has ended: whether the translation stands.
  bool Keeps() const { return exactSeen_ && exactHasChild_; }

private:
  bool exactSeen_ = false, exactHasChild_ = false;
};

enum class TDictionaryRead { drLoaded, drNoToken, drNoDictionary };

// Reads the file's bytes (changed in place: names are upper-cased, entities
// decoded where they stand). Entries are made only when `withEntries`; the
// translation is chosen by TLanguageRule for `language`, element names
// compared by TNameCompare for the ANSI code page. Malformed XML raises
// Exception "Invalid dictionary!". bytes.size() below 4 GiB.
// The fast path is tried first unless `fastPath` is false (the tests compare both).
TDictionaryRead ReadDictionaryBytes(char* bytes, size_t size, StringView language, bool withEntries,
                                    TDictionaryTexts& out, bool fastPath = true);

// The fast path (DictionaryFastReader.cpp): the file's bytes, the byte-order
// mark, anything after a zero byte and the blanks at either end already cut
// off, read when they have exactly the shape a dictionary file has (plain
// element names in any letter case without attributes, DICTIONARY > ENTRY > NATIVE,
// CONTEXT and TRANS once each > language elements holding a text, no comments
// or sections), which is then read as the general reader would read it.
// Returns false, and leaves `out` to be cleared, at the first thing of any
// other shape. The bytes are not changed.
bool ReadDictionaryFast(const char* bytes, size_t size, StringView language, bool withEntries, TDictionaryTexts& out);

} // namespace quillon
