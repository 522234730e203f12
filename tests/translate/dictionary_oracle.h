#pragma once
// What a dictionary file must load as, read the plain way: the node tree and
// its walk, then a binary search over the sorted entries. The tests and the
// fuzz target hold the dictionary's one-pass reader and hash index to it.
#include <algorithm>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "core/Platform.h"
#include "core/UString.h"
#include "translate/ZebDictionary.h"
#include "translate/ZebTransXML.h"

namespace quillon::oracle {

struct Reference {
  String error;                        // the load's message; empty when it loads
  std::vector<String> languages;       // without "Native"
  std::vector<TMemDictionary> entries; // sorted, equal entries in file order
};

// The file's bytes through the tree, under the ANSI code page in force.
inline Reference ReadByTree(const std::string& bytes, const String& language) {
  Reference r;
  TXMLNode root;
  try {
    if (!root.XMLParseBytes(bytes)) r.error = u"Invalid dictionary file!";
  } catch (const Exception& e) {
    r.error = e.Message();
  }
  const TXMLNode* dictionary = r.error.empty() ? root.ChildByName(u"DICTIONARY") : nullptr;
  if (!dictionary) {
    if (r.error.empty()) r.error = u"Invalid dictionary file!";
    return r;
  }
  for (const auto& entry : dictionary->childs) {
    const TXMLNode* trans = entry->ChildByName(u"TRANS");
    if (!trans || trans->childs.empty()) continue;
    for (const auto& lang : trans->childs)
      r.languages.push_back(platform::CodePageToWide(platform::AnsiCodePage(), lang->text));
    break;
  }
  r.entries = ReadDictionaryEntries(*dictionary, language);
  std::stable_sort(r.entries.begin(), r.entries.end(),
                   [](const TMemDictionary& a, const TMemDictionary& b) { return CompareEntries(a, b) < 0; });
  return r;
}

// The lookup the dictionary is defined by: null when it finds no translation.
inline const String* BinarySearch(const std::vector<TMemDictionary>& entries, const String& native,
                                  const String& context) {
  String key;
  if (native.empty() || !TryConvertToCodePage(native, key)) return nullptr;
  const TMemDictionary probe(std::move(key), context, String());
  int low = 0, high = int(entries.size()) - 1;
  while (low <= high) {
    const int middle = (low + high) / 2;
    const int c = CompareEntries(entries[size_t(middle)], probe);
    if (c < 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
      if (c == 0 && !entries[size_t(middle)].TranslatedLanguage().empty())
        return &entries[size_t(middle)].TranslatedLanguage();
    }
  }
  return nullptr;
}

} // namespace quillon::oracle
