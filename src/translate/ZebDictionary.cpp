#include "translate/ZebDictionary.h"

#include <algorithm>
#include <mutex>

#include "core/exceptions.h"
#include "core/platform.h"
#include "translate/ZebTransXML.h"

namespace quillon {

TZebDictionaries* Dictionaries = nullptr;

namespace {

// The characters that Windows-1252 holds, other than the ASCII and Latin-1
// ranges that map to themselves.
bool IsIn1252(Char c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return true;
  switch (c) {
  case 0x20AC: case 0x201A: case 0x0192: case 0x201E: case 0x2026: case 0x2020: case 0x2021:
  case 0x02C6: case 0x2030: case 0x0160: case 0x2039: case 0x0152: case 0x017D: case 0x2018:
  case 0x2019: case 0x201C: case 0x201D: case 0x2022: case 0x2013: case 0x2014: case 0x02DC:
  case 0x2122: case 0x0161: case 0x203A: case 0x0153: case 0x017E: case 0x0178:
    return true;
  default:
    return false;
  }
}

// Whether ConvertToCodePage(text) is text itself: on code page 1252 the round
// trip keeps every character that code page holds.
bool KeyIsText(StringView text) {
  static const bool ansiIs1252 = platform::AnsiCodePage() == platform::kCpWindows1252;
  if (!ansiIs1252) return false;
  for (Char c : text)
    if (!IsIn1252(c)) return false;
  return true;
}

int CompareOrdinal(StringView a, StringView b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

String Widen(const std::string& bytes) { return platform::CodePageToWide(platform::AnsiCodePage(), bytes); }

// Case-insensitive (ASCII letters) comparison of a stored name with a wide name.
bool SameName(const std::string& stored, StringView name, bool direct) {
  if (!direct) return SameTextAscii(Widen(stored), name);
  if (stored.size() != name.size()) return false;
  for (size_t i = 0; i < stored.size(); ++i) {
    Char a = static_cast<unsigned char>(stored[i]), b = name[i];
    if (a >= 'a' && a <= 'z') a = Char(a - 32);
    if (b >= 'a' && b <= 'z') b = Char(b - 32);
    if (a != b) return false;
  }
  return true;
}

// Four code units from `at` as one number, zero-padded: a difference between
// two such numbers orders the texts as the ordinal comparison does.
uint64_t Pack(StringView s, size_t at) {
  uint64_t v = 0;
  for (size_t i = at; i < at + 4; ++i) v = (v << 16) | (i < s.size() ? s[i] : 0u);
  return v;
}

template <class Key>
Key MakeKey(StringView context, StringView native) {
  return Key{Pack(context, 0), Pack(native, 0), Pack(native, 4), context.size()};
}

// CompareEntries of an entry and (context, native), through their keys first.
template <class Key>
int CompareKeyed(const Key& a, const TMemDictionary& e, const Key& b, StringView context, StringView native) {
  if (a.Context != b.Context) return a.Context < b.Context ? -1 : 1;
  // Equal packed contexts are equal contexts only when both are whole and alike long.
  if (a.ContextLength > 4 || a.ContextLength != b.ContextLength) {
    if (int c = CompareOrdinal(e.ContextTranslation(), context)) return c;
  }
  if (a.Native0 != b.Native0) return a.Native0 < b.Native0 ? -1 : 1;
  if (a.Native1 != b.Native1) return a.Native1 < b.Native1 ? -1 : 1;
  return CompareOrdinal(e.NativeLanguage(), native);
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

String ConvertToCodePage(StringView text) {
  if (KeyIsText(text)) return String(text);
  // Without best fit: a look-alike of a native text is never that text.
  std::string bytes = platform::WideToCodePageExact(platform::AnsiCodePage(), text);
  // Read back over at most as many bytes as the text has code units.
  if (bytes.size() > text.size()) bytes.resize(text.size());
  return platform::CodePageToWide(platform::kCpWindows1252, bytes);
}

String DecodeUTF8(std::string_view bytes) {
  const size_t n = bytes.size();
  auto at = [&](size_t i) -> unsigned { return i < n ? static_cast<unsigned char>(bytes[i]) : 0u; };
  String out;
  out.reserve(n);
  size_t i = 0;
  while (i < n) {
    const unsigned b = at(i);
    if (b <= 0x7F) {
      out.push_back(Char(b));
      i += 1;
    } else if (b >= 0xC0 && b <= 0xDF) {
      out.push_back(Char(((b & 0x1F) << 6) | (at(i + 1) & 0x3F)));
      i += 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      out.push_back(Char((((b & 0x0F) << 12) | ((at(i + 1) & 0x3F) << 6) | (at(i + 2) & 0x3F)) & 0xFFFF));
      i += 3;
    } else if (b >= 0xF0 && b <= 0xF7) {
      out.push_back(u' ');
      i += 4;
    } else if (b >= 0xF8 && b <= 0xFB) {
      out.push_back(u' ');
      i += 5;
    } else if (b == 0xFC || b == 0xFD) {
      out.push_back(u' ');
      i += 6;
    } else { // a stray continuation byte, FE or FF: skip the run it starts
      i += 1;
      while (i < n && ((at(i) >= 0x80 && at(i) <= 0xBF) || at(i) >= 0xFD)) ++i;
      out.push_back(i >= n ? u'\0' : u' ');
    }
  }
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
  static const TClassInfo info{"TZebDictionary",
                               &TComponent::StaticClassInfo(),
                               {published::UString<TZebDictionary>("Language", &TZebDictionary::Language,
                                                                   &TZebDictionary::SetLanguage),
                                published::UString<TZebDictionary>("FileName", &TZebDictionary::FileName,
                                                                   &TZebDictionary::SetFileName),
                                published::Boolean<TZebDictionary>("Active", &TZebDictionary::Active,
                                                                   &TZebDictionary::SetActive)}};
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
  TXMLNode root;
  if (!root.XMLParseFile(fileName)) throw Exception(u"Invalid dictionary file!");
  const TXMLNode* dictionary = root.ChildByName(u"DICTIONARY");
  if (!dictionary) throw Exception(u"Invalid dictionary file!");
  FLanguages.Clear();
  ReadLanguages(*dictionary);
  ClearDictionary();
  ReadEntries(*dictionary);
  std::sort(FDictionary.begin(), FDictionary.end(),
            [](const TMemDictionary& a, const TMemDictionary& b) { return CompareEntries(a, b) < 0; });
  FKeys.reserve(FDictionary.size());
  for (const auto& e : FDictionary) FKeys.push_back(MakeKey<TSearchKey>(e.ContextTranslation(), e.NativeLanguage()));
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

void TZebDictionary::ReadEntries(const TXMLNode& dictionary) {
  FDictionary = ReadDictionaryEntries(dictionary, FLanguage);
}

const String* TZebDictionary::Find(const String& Native, const String& Context) const {
  if (Native.empty()) return nullptr;
  String converted;
  StringView key = Native;
  if (!KeyIsText(key)) {
    converted = ConvertToCodePage(Native);
    key = converted;
  }
  if (FKeys.size() != FDictionary.size()) return nullptr; // a load that failed half-way
  const TSearchKey probe = MakeKey<TSearchKey>(Context, key);
  int low = 0, high = int(FDictionary.size()) - 1;
  while (low <= high) {
    const int middle = (low + high) / 2;
    const TMemDictionary& e = FDictionary[size_t(middle)];
    const int c = CompareKeyed(FKeys[size_t(middle)], e, probe, Context, key);
    if (c < 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
      // An equal entry without a translation sends the search on downwards.
      if (c == 0 && !e.TranslatedLanguage().empty()) return &e.TranslatedLanguage();
    }
  }
  return nullptr;
}

bool TZebDictionary::GetTranslated(String& Native, const String& Context) const {
  const String* found = Find(Native, Context);
  if (found) Native = *found;
  return found != nullptr;
}

String TZebDictionary::Translate(const String& Native, const String& Context) const {
  const String* found = Find(Native, Context);
  return found ? *found : Native;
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

const TMemDictionary& TZebDictionary::Entry(int index) const {
  if (index < 0 || size_t(index) >= FDictionary.size()) RaiseListIndexError(index);
  return FDictionary[size_t(index)];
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
