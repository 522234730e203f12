#pragma once
// The dictionary component: loads a dictionary file for one language and
// answers lookups from a native text and a context. Every dictionary registers
// in the process-wide list `Dictionaries` while it exists.
//
// The file is XML in UTF-8:
//   <DICTIONARY>
//     <ENTRY><NATIVE>&amp;Exit</NATIVE><CONTEXT></CONTEXT>
//       <TRANS><PT-PT>&amp;Sair</PT-PT><EN-GB>&amp;Exit</EN-GB></TRANS></ENTRY>
//   </DICTIONARY>
// Element names in any letter case; an entry element's own name is not looked at.
#include <cstdint>
#include <string>
#include <vector>

#include "core/Component.h"
#include "core/Lock.h"
#include "core/StringList.h"
#include "core/UString.h"
#include "translate/DictionaryIndex.h"
#include "translate/XmlText.h"

namespace quillon {

class TXMLNode;

// One entry; immutable once made.
class TMemDictionary {
public:
  TMemDictionary(const String& Native, const String& Context, const String& Translated)
      : Native(Native), Context(Context), Translated(Translated) {}
  TMemDictionary(String&& Native, String&& Context, String&& Translated)
      : Native(std::move(Native)), Context(std::move(Context)), Translated(std::move(Translated)) {}

  const String& NativeLanguage() const { return Native; }
  const String& ContextTranslation() const { return Context; }
  const String& TranslatedLanguage() const { return Translated; }

private:
  String Native;
  String Context;
  String Translated;
};

// Orders entries by context, then native text: ordinal UTF-16, case-sensitive.
// Negative, zero or positive like a three-way comparison.
int CompareEntries(const TMemDictionary& a, const TMemDictionary& b);

// The lookup key for a native text: narrowed to the ANSI code page and read
// back as Windows-1252, so characters that code page cannot hold never match.
// On code page 1252 a text of representable characters comes back unchanged.
String ConvertToCodePage(StringView text);
// The same for a lookup: false, with `key` untouched, when the narrowing needed
// the code page's default character. Such a text is never found: its key would
// be a look-alike ("?" for every character the code page lacks).
bool TryConvertToCodePage(StringView text, String& key);

// The entries of a DICTIONARY element for `Language`, in file order (none for
// "Native" in any letter case). Used by the component's load and by tools.
std::vector<TMemDictionary> ReadDictionaryEntries(const TXMLNode& dictionary, const String& Language);

class TZebDictionary : public TComponent {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Registers in `Dictionaries` (which names it "Dictionary" + n); Language
  // "Native", inactive, no language position.
  explicit TZebDictionary(TComponent* Owner);
  // Leaves `Dictionaries` if the list still exists.
  ~TZebDictionary() override;

  String Language() const { return FLanguage; }
  void SetLanguage(const String& value) { FLanguage = value; }
  String FileName() const { return FFileName; }
  void SetFileName(const String& value) { FFileName = value; }
  bool Active() const { return FActive; }
  // Setting true loads FileName at once; a missing file leaves the dictionary
  // inactive without error. A file that cannot be read raises EFOpenError,
  // malformed XML "Invalid dictionary!", a file without a DICTIONARY element
  // "Invalid dictionary file!", a bad language position EListError; each
  // leaves the dictionary active with no entries.
  void SetActive(bool value);

  // The translation, or Native itself.
  String Translate(const String& Native, const String& Context) const;
  // True and Native replaced when an entry with a non-empty translation
  // matches; false and Native untouched otherwise.
  bool GetTranslated(String& Native, const String& Context) const;

  // The languages of the file without "Native".
  void GetLanguages(TStringList& SLLangs) const;
  // Item of the languages list ("Native" at 0); empty outside the list.
  String GetLanguagesByIndex(int Index) const;
  // The next load sets Language to that item of the languages list.
  void SetLanguageIndex(int LangIndex) { FLangIndex = LangIndex; }

  // The loaded entries, sorted by CompareEntries (entries that compare equal
  // in file order).
  int EntryCount() const { return int(FIndex.Count()); }
  TMemDictionary Entry(int index) const; // EListError outside the list; the first call sorts

protected:
  void Loaded() override;

private:
  // True and `found` set to the translation for Native, false when there is none.
  bool Find(const String& Native, const String& Context, StringView& found) const;
  void HookedFormCreate(TObject* Sender);
  void LoadIfActive();
  void ReadDictionaryFile(const String& fileName);
  void ClearDictionary() { FIndex.Clear(); }

  TNotifyEvent FormOnCreate;
  String FFileName;
  String FLanguage;
  TStringList FLanguages;
  TDictionaryIndex FIndex;
  bool FActive = false;
  int FLangIndex = -1;
};

// The process-wide list of dictionaries, in the order they joined. It does
// not own them while they are registered, but frees those still registered
// when it is destroyed. Every operation holds FLock.
class TZebDictionaries {
public:
  TZebDictionaries() = default;
  ~TZebDictionaries();
  TZebDictionaries(const TZebDictionaries&) = delete;
  TZebDictionaries& operator=(const TZebDictionaries&) = delete;

  int Count() const;
  // First registered dictionary whose FileName (or Language) equals the text
  // exactly; null when none does.
  TZebDictionary* FindDictionary(const String& name) const;
  TZebDictionary* GetDictionaryByLang(const String& Lang) const;
  // The last registered dictionary; null for an empty list.
  TZebDictionary* Default() const;
  // Gives a dictionary without a FileName the first free "Dictionary" + n,
  // counting on from Count, then appends it.
  void Add(TZebDictionary* dictionary);
  // Null outside the list.
  TZebDictionary* GetItem(int index) const;
  void Remove(TZebDictionary* dictionary);

  // Re-entrant; also held by TranslateString while it walks the list.
  mutable TCriticalSection FLock;

private:
  std::vector<TZebDictionary*> FItems;
};

// Exists between the translation unit's start-up and shut-down (TranslateUnit.h).
extern TZebDictionaries* Dictionaries;

} // namespace quillon
