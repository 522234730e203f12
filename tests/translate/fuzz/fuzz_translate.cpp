// libFuzzer target: the XML reader on wide text and on file bytes, and a
// dictionary loaded from the same bytes (in one pass, checked against the
// tree) and asked for its entries and for every key it holds (checked against
// the binary search over the sorted entries), under an ANSI code page the
// input chooses.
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

#include "../dictionary_oracle.h"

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

  // Names are compared widened through the ANSI code page: each that this
  // side converts, with a language of each kind.
  static const unsigned kCodePages[] = {platform::kCpWindows1252, platform::kCpUtf8, platform::kCpUsAscii};
  platform::SetAnsiCodePageForTests(kCodePages[size > 2 ? data[2] % 3 : 0]);
  static const String kLanguages[] = {u"PT-PT", u"pt-pt", u"\u0420\u0423", u"\u00d0\u00a0"};
  const String readerLanguage = kLanguages[size > 3 ? data[3] % 4 : 0];

  TXMLNode receiver;
  try {
    (void)receiver.XMLParseBytes(bytes);
  } catch (const Exception&) {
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
      fastRead = ReadDictionaryBytes(&fastBytes[0], fastBytes.size(), readerLanguage, true, fast, true);
    } catch (const Exception& e) {
      fastError = e.Message();
    }
    try {
      generalRead = ReadDictionaryBytes(&generalBytes[0], generalBytes.size(), readerLanguage, true, general, false);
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
  const String language = size > 0 && data[0] % 3 == 0 ? u"Native" : readerLanguage;
  d.SetLanguage(language);
  const int byIndex = size > 1 && data[1] % 5 == 0 ? int(data[1] % 4) : -1;
  if (byIndex != -1) d.SetLanguageIndex(byIndex);
  String error;
  try {
    d.SetActive(true);
  } catch (const Exception& e) {
    error = e.Message();
  }
  // The load reads the file in one pass; it must give what the tree holds.
  oracle::Reference expected = oracle::ReadByTree(bytes, language);
  if (byIndex != -1 && expected.error.empty()) {
    // The language at that position of "Native" and the file's languages.
    if (size_t(byIndex) > expected.languages.size()) {
      if (error.empty()) __builtin_trap(); // a position outside the list fails
      return 0;
    }
    expected = oracle::ReadByTree(bytes, byIndex == 0 ? String(u"Native") : expected.languages[size_t(byIndex) - 1]);
  }
  if (error != expected.error) __builtin_trap();
  if (error.empty()) {
    TStringList langs;
    d.GetLanguages(langs);
    if (size_t(langs.Count()) != expected.languages.size()) __builtin_trap();
    for (int i = 0; i < langs.Count(); ++i)
      if (langs.Strings(i) != expected.languages[size_t(i)]) __builtin_trap();
    const std::vector<TMemDictionary>& entries = expected.entries;
    if (size_t(d.EntryCount()) != entries.size()) __builtin_trap();
    for (int i = 0; i < d.EntryCount(); ++i) {
      const TMemDictionary e = d.Entry(i);
      const TMemDictionary& x = entries[size_t(i)];
      if (e.NativeLanguage() != x.NativeLanguage() || e.ContextTranslation() != x.ContextTranslation() ||
          e.TranslatedLanguage() != x.TranslatedLanguage())
        __builtin_trap();
    }
    // Each key held answers through the index as the binary search over the
    // sorted entries does.
    for (const TMemDictionary& x : entries) {
      const String* want = oracle::BinarySearch(entries, x.NativeLanguage(), x.ContextTranslation());
      String got = x.NativeLanguage();
      const bool found = d.GetTranslated(got, x.ContextTranslation());
      if (found != (want != nullptr) || (found && got != *want)) __builtin_trap();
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
