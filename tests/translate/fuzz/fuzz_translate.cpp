// libFuzzer target: the XML reader on wide text and on file bytes, and a
// dictionary loaded from the same bytes (in one pass, checked against the
// tree) and asked for its entries and for every key it holds (checked against
// the binary search over the sorted entries).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Exceptions.h"
#include "core/Platform.h"
#include "core/UnitSections.h"
#include "translate/DictionaryReader.h"
#include "translate/TranslateUnit.h"
#include "translate/ZebDictionary.h"
#include "translate/ZebTransXML.h"

#include <unistd.h>

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static UnitSections* units = new UnitSections{kCoreUnit, kTranslateUnit};
  static const std::string path = std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                  "/quillon-fuzz-" + std::to_string(::getpid()) + ".dic";
  static const String file = FromUtf8(path);
  static const struct Cleanup {
    ~Cleanup() { ::unlink(path.c_str()); }
  } cleanup;
  (void)units;
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  // Wide text: each byte one code unit, so XML-shaped input stays XML-shaped.
  String wide(bytes.begin(), bytes.end());
  for (auto& c : wide) c = Char(static_cast<unsigned char>(c));
  try {
    if (auto root = TXMLNode::XMLParseString(wide)) {
      (void)TXMLNode::GetAsXML(root.get());
      (void)root->ChildByName(u"DICTIONARY");
    }
  } catch (const Exception&) {
  }

  TXMLNode receiver;
  String treeError;
  try {
    if (!receiver.XMLParseBytes(bytes)) treeError = u"Invalid dictionary file!";
  } catch (const Exception& e) {
    treeError = e.Message();
  }
  (void)TXMLNode::GetAsXMLBytes(&receiver);

  // The reader's fast path against its general reader on the same bytes: the
  // same result, error, languages and texts, whichever of them read the file.
  {
    TDictionaryTexts fast, general;
    std::string fastBytes = bytes, generalBytes = bytes;
    String fastError, generalError;
    TDictionaryRead fastRead = TDictionaryRead::drNoToken, generalRead = TDictionaryRead::drNoToken;
    try {
      fastRead = ReadDictionaryBytes(&fastBytes[0], fastBytes.size(), u"PT-PT", true, fast, true);
    } catch (const Exception& e) {
      fastError = e.Message();
    }
    try {
      generalRead = ReadDictionaryBytes(&generalBytes[0], generalBytes.size(), u"PT-PT", true, general, false);
    } catch (const Exception& e) {
      generalError = e.Message();
    }
    if (fastError != generalError) __builtin_trap();
    if (fastError.empty()) {
      if (fastRead != generalRead || fast.languages != general.languages ||
          fast.entries.size() != general.entries.size())
        __builtin_trap();
      for (size_t i = 0; i < fast.entries.size(); ++i) {
        const auto &a = fast.entries[i], &b = general.entries[i];
        if (fast.Text(a.Native) != general.Text(b.Native) || fast.Text(a.Context) != general.Text(b.Context) ||
            fast.Text(a.Translated) != general.Text(b.Translated))
          __builtin_trap();
      }
    }
  }

  if (platform::WriteFileBytes(file, bytes) != 0) return 0;
  TZebDictionary d(nullptr);
  d.SetFileName(file);
  const String language = size > 0 && data[0] % 3 == 0 ? u"Native" : u"PT-PT";
  d.SetLanguage(language);
  const bool byIndex = size > 1 && data[1] % 5 == 0;
  if (byIndex) d.SetLanguageIndex(int(data[1] % 4));
  String error;
  try {
    d.SetActive(true);
  } catch (const Exception& e) {
    error = e.Message();
  }
  // The load reads the file in one pass; it must give what the tree holds.
  if (!byIndex) {
    const TXMLNode* dictionary = treeError.empty() ? receiver.ChildByName(u"DICTIONARY") : nullptr;
    if (treeError.empty() && !dictionary) treeError = u"Invalid dictionary file!";
    if (error != treeError) __builtin_trap();
    if (dictionary) {
      auto entries = ReadDictionaryEntries(*dictionary, language);
      std::stable_sort(entries.begin(), entries.end(),
                       [](const TMemDictionary& a, const TMemDictionary& b) { return CompareEntries(a, b) < 0; });
      if (size_t(d.EntryCount()) != entries.size()) __builtin_trap();
      for (int i = 0; i < d.EntryCount(); ++i) {
        const TMemDictionary e = d.Entry(i);
        const TMemDictionary& x = entries[size_t(i)];
        if (e.NativeLanguage() != x.NativeLanguage() || e.ContextTranslation() != x.ContextTranslation() ||
            e.TranslatedLanguage() != x.TranslatedLanguage())
          __builtin_trap();
      }
      // Each key held answers through the index as the binary search over
      // the sorted entries does.
      for (const TMemDictionary& x : entries) {
        if (x.NativeLanguage().empty()) continue;
        String key;
        const bool held = TryConvertToCodePage(x.NativeLanguage(), key);
        const TMemDictionary probe(std::move(key), x.ContextTranslation(), String());
        const String* expected = nullptr;
        for (int low = 0, high = held ? int(entries.size()) - 1 : -1; low <= high && !expected;) {
          const int middle = (low + high) / 2, c = CompareEntries(entries[size_t(middle)], probe);
          if (c < 0) {
            low = middle + 1;
          } else {
            high = middle - 1;
            if (c == 0 && !entries[size_t(middle)].TranslatedLanguage().empty())
              expected = &entries[size_t(middle)].TranslatedLanguage();
          }
        }
        String got = x.NativeLanguage();
        const bool found = d.GetTranslated(got, x.ContextTranslation());
        if (found != (expected != nullptr) || (found && got != *expected)) __builtin_trap();
      }
    }
  }
  for (int i = 0; i < d.EntryCount(); ++i) {
    (void)d.Translate(d.Entry(i).NativeLanguage(), d.Entry(i).ContextTranslation());
    if (i > 0 && CompareEntries(d.Entry(i - 1), d.Entry(i)) > 0) __builtin_trap(); // must stay sorted
  }
  TStringList langs;
  d.GetLanguages(langs);
  return 0;
}
