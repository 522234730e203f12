#pragma once
// A whole dictionary file in memory, every language at once, for the commands
// that change it. It is read with the library's own reader, so it holds what
// the program would see, and written in the layout of the shipped file.
#include <string>
#include <vector>

#include "core/UString.h"

namespace quillon::dict {

struct DictionaryEntry {
  String native;
  String context;
  // Parallel to DictionaryFile::languages; empty when untranslated.
  std::vector<String> translations;
};

struct DictionaryFile {
  // Element names as read (upper case), in the order they first occur.
  std::vector<String> languages;
  // In file order.
  std::vector<DictionaryEntry> entries;

  // Position of a language (any letter case), or -1.
  int LanguageIndex(StringView language) const;
  // Adds the language (upper-cased) when it is missing; returns its position.
  int AddLanguage(StringView language);
  // Why writing the file back would change or lose something of it (text the
  // program does not read, an encoding other than UTF-8); empty when a
  // rewrite keeps everything.
  std::string rewriteProblem;
  // Why the program, which reads every dictionary as UTF-8, may show texts
  // otherwise than they were written (another encoding declared, bytes that
  // are not UTF-8); empty for a UTF-8 file.
  std::string encodingProblem;

  // The first entry with that native text and context, or null.
  DictionaryEntry* Find(StringView native, StringView context);
  // Every entry with that native text and context, in file order.
  std::vector<DictionaryEntry*> FindAll(StringView native, StringView context);
  // Raises Exception naming the file and the problem, before anything is
  // changed, when the file cannot be rewritten safely.
  void CheckRewritable(const String& path) const;
};

// Raises Exception with the reader's message ("Invalid dictionary!", ...) for a
// file the program could not load. A file that the program loads but a rewrite
// would change still loads (rewriteProblem says why), so that the commands
// that only read it work on it.
DictionaryFile LoadDictionaryFile(const String& path);

// The file's bytes: declaration, DICTIONARY, one ENTRY per entry in order with
// NATIVE, CONTEXT (when not empty) and TRANS holding every language; UTF-8,
// two-space indentation, LF line ends.
std::string SerializeDictionary(const DictionaryFile& dictionary);

// Serialises, reads the bytes back with the library's reader and compares
// before the file is replaced, so a text the format cannot carry stops the
// write with an Exception instead of changing the dictionary behind our back.
// The file is replaced in one step: on any failure it is as it was.
void SaveDictionaryFile(const String& path, const DictionaryFile& dictionary);

// Same content as the program would load it (languages in any order).
bool SameContent(const DictionaryFile& a, const DictionaryFile& b);

} // namespace quillon::dict
