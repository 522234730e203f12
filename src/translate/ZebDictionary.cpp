/*
 * Turns a dictionary file into a lookup index for one language and keeps the process-wide list of
 * dictionaries. Activation clears the index, reads the file, rebuilds the language list and hands
 * the collected texts to the index. A lookup first brings the native text into the key form of the
 * ANSI code page, then asks the index with the context. Dictionaries join the list in their
 * constructor and leave it in their destructor, and list operations share one re-entrant lock
 * because some of them call each other.
 */
#include "translate/ZebDictionary.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

#include "core/Exceptions.h"
#include "core/Platform.h"
#include "translate/DictionaryReader.h"
#include "translate/XmlText.h"
#include "translate/ZebTransXML.h"

namespace quillon {

// Null outside the list's lifetime, so the constructor and destructor of TZebDictionary test it
// before they use it.
TZebDictionaries* Dictionaries = nullptr;

namespace {

// The characters that Windows-1252 holds, other than the ASCII and Latin-1
// ranges that map to themselves.
bool IsIn1252(Char c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return true;
  // These are the characters code page 1252 keeps at bytes 80 to 9F; 0x20AC, for example, is byte
  // 80.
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
  // Surrogate halves and the control units 0x80 to 0x9F end here too, so a text holding one goes
  // through the real conversion.
  default: return false;
  }
}

// Whether ConvertToCodePage(text) is text itself: on code page 1252 the round
// trip keeps every character that code page holds.
bool KeyIsText(StringView text) {
  // On another code page the answer is false even for plain ASCII, and the callers make the full
  // round trip.
  if (platform::AnsiCodePage() != platform::kCpWindows1252) return false;
  if (IsAscii(text)) return true; // the common case
  for (Char c : text)
    if (!IsIn1252(c)) return false;
  return true;
}

// The decoded text of an element's first child; empty without one.
String ElementText(const TXMLNode* element) {
  // Accepts null so that the result of ChildByName can be passed straight in. Children after the
  // first are ignored.
  if (!element || element->childs.empty()) return {};
  return DecodeUTF8(element->childs.front()->text);
}

} // namespace

int CompareEntries(const TMemDictionary& a, const TMemDictionary& b) {
  int c = CompareOrdinal(a.ContextTranslation(), b.ContextTranslation());
  // The native text decides only between equal contexts: context "" with native "Z" sorts before
  // context "A" with native "B".
  return c != 0 ? c : CompareOrdinal(a.NativeLanguage(), b.NativeLanguage());
}

namespace {
// The narrowed bytes read back as Windows-1252, over at most as many bytes as
// the text has code units.
String ReadBackAs1252(std::string bytes, size_t units) {
  // A multi-byte code page can give more bytes than units: two units narrowed to four bytes keep
  // the first two bytes.
  if (bytes.size() > units) bytes.resize(units);
  return platform::CodePageToWide(platform::kCpWindows1252, bytes);
}
} // namespace

// On code page 1251, for example, U+042F narrows to byte DF, which reads back as U+00DF; that is
// the key, not a displayable text.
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
  // Leaves before `key` is assigned, which keeps the caller's string untouched on failure.
  if (usedDefault) return false;
  key = ReadBackAs1252(std::move(bytes), text.size());
  return true;
}

std::vector<TMemDictionary> ReadDictionaryEntries(const TXMLNode& dictionary, const String& Language) {
  std::vector<TMemDictionary> entries;
  if (SameTextAscii(Language, u"Native")) return entries;
  // The parser upper-cases ASCII letters in element names, so the exact comparison below needs the
  // language in that form.
  const String upper = UpperCaseAscii(Language);
  const TNameCompare names;
  entries.reserve(dictionary.childs.size());
  for (const auto& entry : dictionary.childs) {
    String native = ElementText(entry->ChildByName(u"NATIVE"));
    String context = ElementText(entry->ChildByName(u"CONTEXT"));
    String translated;
    if (const TXMLNode* trans = entry->ChildByName(u"TRANS")) {
      TLanguageRule rule;
      // The rule starts afresh for each entry, so a language element seen in one entry has no
      // effect on the next.
      rule.Start();
      for (const auto& lang : trans->childs) {
        if (!names.SameText(lang->text, Language)) continue;
        // A further element of the same language drops the text taken so far, even if it then
        // supplies none itself.
        translated.clear();
        const bool first = rule.Opens(names.Equal(lang->text, upper));
        if (!lang->childs.empty() && rule.TakesChild(first)) translated = ElementText(lang.get());
      }
      if (!rule.Keeps()) translated.clear();
    }
    // Each child gives one entry, even without native text or translation, so positions match
    // those in `dictionary.childs`.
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
  // Add may give this object its file name, so FFileName must not be reset in the lines that
  // follow.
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
  // Setting true on an active dictionary does not reload it; set false first to read the file
  // again.
  if (value == FActive) return;
  ClearDictionary();
  // Set before the load because LoadIfActive tests it. If the load throws, the flag stays true
  // over the index cleared above.
  FActive = value;
  if (value) LoadIfActive();
}

void TZebDictionary::LoadIfActive() {
  // At design time the flag can be true with nothing loaded.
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
  // Hooking twice would store the hook as its own predecessor, and HookedFormCreate would then
  // call itself without end.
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
  // Texts are placed by 32-bit offsets.
  if (bytes.size > std::numeric_limits<uint32_t>::max()) throw Exception(u"Invalid dictionary file!");
  TDictionaryTexts texts;
  auto read = [&](char* data, const String& language) {
    // Starts empty on each pass, so the second pass does not add to what the first one collected.
    texts = TDictionaryTexts();
    // The reader changes the bytes where they stand.
    if (ReadDictionaryBytes(data, bytes.size, language, !SameTextAscii(language, u"Native"), texts) !=
        TDictionaryRead::drLoaded)
      throw Exception(u"Invalid dictionary file!");
    FLanguages.Clear();
    // "Native" takes position 0, so the file's own languages count from 1: FLangIndex 1 is the
    // first of them.
    FLanguages.Add(u"Native");
    for (const String& name : texts.languages) FLanguages.Add(name);
  };
  if (FLangIndex != -1) {
    // A language chosen by position is known once the languages are: a first
    // pass reads only them, from a copy, as the reader changes what it reads.
    const std::unique_ptr<char[]> copy(new char[bytes.size]);
    std::memcpy(copy.get(), bytes.data.get(), bytes.size);
    read(copy.get(), u"Native");
    // A position outside the list raises here, before the second pass and before the index is
    // built.
    FLanguage = FLanguages.Strings(FLangIndex);
  }
  read(bytes.data.get(), FLanguage);
  // Released before the build, so the file's bytes and the finished index need not be in memory
  // together.
  bytes = {}; // the file is not needed any more
  FIndex.Build(texts);
}

bool TZebDictionary::Find(const String& Native, const String& Context, StringView& found) const {
  if (Native.empty()) return false;
  String converted;
  // `key` is a view, either of Native or of `converted`, so `converted` is declared outside the
  // branch to outlive the lookup.
  StringView key = Native;
  if (!KeyIsText(key)) {
    if (!TryConvertToCodePage(Native, converted)) return false;
    key = converted;
  }
  // The context is passed as it stands; only the native text goes through the code page.
  return FIndex.Find(Context, key, found);
}

bool TZebDictionary::GetTranslated(String& Native, const String& Context) const {
  StringView found;
  if (!Find(Native, Context, found)) return false;
  // Reached only after a match, so a failed lookup leaves the caller's text as it was.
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
  if (index < 0 || size_t(index) >= FIndex.Count()) RaiseListIndexError(index);
  const TDictionaryIndex::TEntry& e = FIndex.Sorted()[size_t(index)];
  // The three texts are copied into the result, so it stays valid after the dictionary is cleared
  // or reloaded.
  return TMemDictionary(String(FIndex.NativeOf(e)), String(FIndex.ContextOf(e)), String(FIndex.TranslatedOf(e)));
}

// ---------------------------------------------------------------- TZebDictionaries

TZebDictionaries::~TZebDictionaries() {
  // Held while the dictionaries are deleted. Their destructors may call Remove, which takes the
  // same lock on the same thread and relies on its being re-entrant.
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
    // Count and FindDictionary lock again inside this lock. With two dictionaries registered the
    // first name tried is "Dictionary3", then "Dictionary4" if that is taken.
    int n = Count();
    do {
      ++n;
      dictionary->SetFileName(u"Dictionary" + IntToStr(n));
    } while (FindDictionary(dictionary->FileName()));
  }
  // Appended after the naming loop; inside the list earlier, the dictionary would find its own
  // name and the loop would not end.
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
  // A dictionary that is not in the list is ignored. Erasing keeps the order of the rest, so after
  // the last one leaves, Default gives the one that joined before it.
  if (it != FItems.end()) FItems.erase(it);
}

} // namespace quillon
