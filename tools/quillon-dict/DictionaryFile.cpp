#include "DictionaryFile.h"

#include "core/Exceptions.h"
#include "core/Platform.h"
#include "translate/ZebDictionary.h"
#include "translate/ZebTransXML.h"

namespace quillon::dict {

namespace {

// Element names are held in the ANSI code page and are widened here for comparison.
String Name(const TXMLNode& node) { return platform::CodePageToWide(platform::AnsiCodePage(), node.text); }

struct WouldLose {
  std::string what;
};

// Entries are counted from 0 in the code and from 1 in the message: index 0 is reported as "entry
// 1".
[[noreturn]] void Lost(size_t entry, const std::string& what) {
  throw WouldLose{"entry " + std::to_string(entry + 1) + ": " + what +
                  " would be lost by rewriting the file; correct it by hand first"};
}

// The program reads one text per element and only the elements it knows; a
// rewrite keeps exactly that, so anything else stops the rewrite.
void CheckElements(const TXMLNode& root, const TXMLNode& dictionary) {
  if (root.childs.size() != 1) throw WouldLose{"content beside the DICTIONARY element would be lost by a rewrite"};
  auto singleText = [](const TXMLNode* element) {
    return !element || element->childs.empty() ||
           (element->childs.size() == 1 && element->childs[0]->NodeType == ndValue);
  };
  for (size_t i = 0; i < dictionary.childs.size(); ++i) {
    const TXMLNode& entry = *dictionary.childs[i];
    if (entry.NodeType != ndIdent) Lost(i, "text outside an entry");
    int natives = 0, contexts = 0, trans = 0;
    for (const auto& part : entry.childs) {
      const String name = Name(*part);
      if (part->NodeType != ndIdent) Lost(i, "text outside NATIVE, CONTEXT and TRANS");
      else if (name == u"NATIVE") ++natives;
      else if (name == u"CONTEXT") ++contexts;
      else if (name == u"TRANS") ++trans;
      else Lost(i, "the element <" + ToUtf8(name) + ">");
      if (name != u"TRANS" && !singleText(part.get())) Lost(i, "markup inside <" + ToUtf8(name) + ">");
    }
    if (natives > 1 || contexts > 1 || trans > 1) Lost(i, "a repeated NATIVE, CONTEXT or TRANS element");
    if (const TXMLNode* t = entry.ChildByName(u"TRANS"))
      for (size_t l = 0; l < t->childs.size(); ++l) {
        const TXMLNode& language = *t->childs[l];
        if (language.NodeType != ndIdent || !singleText(&language)) Lost(i, "text or markup inside TRANS");
        // The program shows one of the copies; the rewrite would keep only that one.
        for (size_t k = 0; k < l; ++k)
          if (SameTextAscii(Name(*t->childs[k]), Name(language)))
            Lost(i, "a repeated language element <" + ToUtf8(Name(language)) + ">");
      }
  }
}

// Offset of the first byte that is not part of well-formed UTF-8 (no overlong
// forms, no surrogates, nothing past U+10FFFF), or npos.
size_t FirstInvalidUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    // C0 and C1 could only start overlong forms and F5 upwards would pass U+10FFFF, so they get
    // length 0, as do stray continuation bytes.
    const size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    // Must come before the next byte is read, as a sequence may be cut off at the end.
    if (length == 0 || i + length > bytes.size()) return i;
    const unsigned char second = static_cast<unsigned char>(bytes[i + 1]);
    // Four lead bytes narrow the range of the second byte: E0 and F0 against overlong forms, ED
    // against surrogates, F4 against values past U+10FFFF. ED A0 80 would be U+D800, so the offset
    // of ED is returned.
    const unsigned char low = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
    if (second < low || second > high) return i;
    for (size_t k = 2; k < length; ++k)
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return i;
    i += length;
  }
  return std::string_view::npos;
}

// The encoding the XML declaration names, or empty.
std::string DeclaredEncoding(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (bytes.substr(0, 5) != "<?xml") return {};
  const std::string_view declaration = bytes.substr(0, bytes.find("?>"));
  const size_t at = declaration.find("encoding");
  if (at == declaration.npos) return {};
  const size_t open = declaration.find_first_of("\"'", at);
  if (open == declaration.npos) return {};
  const size_t close = declaration.find(declaration[open], open + 1);
  // Without a closing quote, npos as the length takes the rest of the declaration.
  return std::string(declaration.substr(open + 1, close == declaration.npos ? close : close - open - 1));
}

// Why the program, which reads every dictionary as UTF-8, may read texts
// otherwise than they were written.
std::string EncodingProblem(std::string_view bytes) {
  const std::string declared = DeclaredEncoding(bytes);
  if (!declared.empty() && !SameTextAscii(FromUtf8(declared), u"UTF-8"))
    return "the file declares the encoding \"" + declared + "\"";
  const size_t bad = FirstInvalidUtf8(bytes);
  if (bad != std::string_view::npos) return "the file is not valid UTF-8 (byte " + std::to_string(bad) + ")";
  return {};
}

DictionaryFile FromBytes(std::string bytes) {
  const std::string encoding = EncodingProblem(bytes);
  std::string problem =
      encoding.empty() ? encoding : encoding + "; only UTF-8 dictionaries can be rewritten: convert it first";
  TXMLNode root;
  if (!root.XMLParseBytes(std::move(bytes))) throw Exception(u"Invalid dictionary file!");
  const TXMLNode* dictionary = root.ChildByName(u"DICTIONARY");
  if (!dictionary) throw Exception(u"Invalid dictionary file!");
  if (problem.empty()) {
    try {
      CheckElements(root, *dictionary);
    } catch (const WouldLose& lost) {
      problem = lost.what;
    }
  }

  DictionaryFile out;
  out.rewriteProblem = std::move(problem);
  out.encodingProblem = encoding;
  for (const auto& entry : dictionary->childs)
    if (const TXMLNode* trans = entry->ChildByName(u"TRANS"))
      for (const auto& language : trans->childs)
        if (out.LanguageIndex(Name(*language)) < 0) out.languages.push_back(Name(*language));

  for (auto& e : ReadDictionaryEntries(*dictionary, String()))
    out.entries.push_back({e.NativeLanguage(), e.ContextTranslation(), std::vector<String>(out.languages.size())});
  for (size_t l = 0; l < out.languages.size(); ++l) {
    const auto translated = ReadDictionaryEntries(*dictionary, out.languages[l]);
    for (size_t i = 0; i < translated.size() && i < out.entries.size(); ++i)
      out.entries[i].translations[l] = translated[i].TranslatedLanguage();
  }
  return out;
}

// "a", CR, LF, "b" is written as "a", LF, "b". A CR on its own is kept, reads back differently and
// so makes the comparison in SaveDictionaryFile fail.
void Escaped(StringView text, std::string& out) {
  // Line breaks are CR LF in memory and LF in the file: the reader turns any
  // line break back into CR LF.
  String plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
    plain.push_back(text[i]);
  }
  for (char c : ToUtf8(plain)) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    default: out.push_back(c);
    }
  }
}

void Element(const char* indent, const std::string& name, StringView text, std::string& out) {
  out += indent;
  out += "<" + name + ">";
  Escaped(text, out);
  out += "</" + name + ">\n";
}

String Shown(StringView text) {
  String out;
  for (Char c : text) out += c == u'\r' ? u"\\r" : c == u'\n' ? u"\\n" : String(1, c);
  return out;
}

} // namespace

int DictionaryFile::LanguageIndex(StringView language) const {
  for (size_t i = 0; i < languages.size(); ++i)
    if (SameTextAscii(languages[i], language)) return int(i);
  return -1;
}

// Returns the position of a known language or appends it in upper case. Entries are lengthened at
// once, so the new position is valid in each of them.
int DictionaryFile::AddLanguage(StringView language) {
  const int at = LanguageIndex(language);
  if (at >= 0) return at;
  languages.push_back(UpperCaseAscii(language));
  for (auto& e : entries) e.translations.resize(languages.size());
  return int(languages.size()) - 1;
}

// Compares exactly, including case, and returns the first match or null. The pointer leads into
// `entries` and is good only until that vector changes.
DictionaryEntry* DictionaryFile::Find(StringView native, StringView context) {
  for (auto& e : entries)
    if (e.native == native && e.context == context) return &e;
  return nullptr;
}

std::vector<DictionaryEntry*> DictionaryFile::FindAll(StringView native, StringView context) {
  std::vector<DictionaryEntry*> out;
  for (auto& e : entries)
    if (e.native == native && e.context == context) out.push_back(&e);
  return out;
}

void DictionaryFile::CheckRewritable(const String& path) const {
  if (!rewriteProblem.empty()) throw Exception(path + u": " + FromUtf8(rewriteProblem) + u"; nothing written");
}

DictionaryFile LoadDictionaryFile(const String& path) {
  if (!platform::FileExists(path)) throw Exception(path + u": file not found");
  std::string bytes;
  if (uint32_t code = platform::ReadFileBytes(path, bytes)) throw MakeFOpenError(path, code);
  return FromBytes(std::move(bytes));
}

std::string SerializeDictionary(const DictionaryFile& dictionary) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DICTIONARY>\n";
  for (const auto& e : dictionary.entries) {
    out += "  <ENTRY>\n";
    Element("    ", "NATIVE", e.native, out);
    if (!e.context.empty()) Element("    ", "CONTEXT", e.context, out);
    out += "    <TRANS>\n";
    // Languages without a text are written as empty elements, so the list of languages survives
    // reading back.
    for (size_t l = 0; l < dictionary.languages.size(); ++l)
      Element("      ", ToUtf8(dictionary.languages[l]), l < e.translations.size() ? e.translations[l] : String(), out);
    out += "    </TRANS>\n  </ENTRY>\n";
  }
  out += "</DICTIONARY>\n";
  return out;
}

// The order of entries counts, that of languages does not. A language only one side has is equal
// if its texts are all empty there.
bool SameContent(const DictionaryFile& a, const DictionaryFile& b) {
  if (a.entries.size() != b.entries.size()) return false;
  std::vector<String> languages = a.languages;
  for (const auto& l : b.languages)
    if (a.LanguageIndex(l) < 0) languages.push_back(l);
  auto text = [](const DictionaryFile& d, const DictionaryEntry& e, const String& language) {
    const int at = d.LanguageIndex(language);
    return at < 0 || size_t(at) >= e.translations.size() ? String() : e.translations[size_t(at)];
  };
  for (size_t i = 0; i < a.entries.size(); ++i) {
    const auto &x = a.entries[i], &y = b.entries[i];
    if (x.native != y.native || x.context != y.context) return false;
    for (const auto& l : languages)
      if (text(a, x, l) != text(b, y, l)) return false;
  }
  return true;
}

void SaveDictionaryFile(const String& path, const DictionaryFile& dictionary) {
  dictionary.CheckRewritable(path);
  const std::string bytes = SerializeDictionary(dictionary);
  const DictionaryFile back = FromBytes(bytes);
  if (!SameContent(dictionary, back)) {
    // Name the first text the file format cannot hold as it is.
    for (size_t i = 0; i < dictionary.entries.size(); ++i) {
      DictionaryFile one;
      one.languages = dictionary.languages;
      one.entries.push_back(dictionary.entries[i]);
      if (!SameContent(one, FromBytes(SerializeDictionary(one))))
        throw Exception(u"the dictionary format cannot hold entry \"" + Shown(dictionary.entries[i].native) +
                        u"\" as it is (line breaks other than CR LF, characters beyond U+FFFF, a text of "
                        u"blanks only or a literal &quot; / &apos;); nothing written");
    }
    throw Exception(u"the dictionary would not read back as written; nothing written");
  }
  String kept;
  if (uint32_t code = platform::WriteFileBytes(path, bytes, kept))
    throw Exception(path + u": cannot write: " + platform::SysErrorMessage(code) +
                    (kept.empty() ? u"; the file is unchanged" : u"; the new content is kept in " + kept));
}

} // namespace quillon::dict
