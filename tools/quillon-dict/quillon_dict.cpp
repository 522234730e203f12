// quillon-dict: checks a dictionary file, looks texts up in it, lists what is
// untranslated and shows the parsed tree.
#include <map>
#include <set>
#include <utility>

#include "console.h"
#include "core/exceptions.h"
#include "core/platform.h"
#include "core/units.h"
#include "translate/ZebDictionary.h"
#include "translate/ZebTransXML.h"
#include "translate/translate_unit.h"

namespace quillon::dict {

namespace {

constexpr int kOk = 0, kFailed = 1, kUsage = 2, kNotTranslated = 3;

constexpr const char* kUsageText =
    "Usage:\n"
    "  quillon-dict check FILE\n"
    "      one line per language: \"LANG: N entries, T translated, U untranslated\";\n"
    "      warnings on stderr for duplicate native+context pairs and for translations\n"
    "      whose '&' accelerators or '%' placeholders differ from the native text\n"
    "  quillon-dict lookup FILE LANG TEXT [CONTEXT]\n"
    "      the translation, or TEXT unchanged (exit 0 when translated, 3 when not)\n"
    "  quillon-dict untranslated FILE LANG\n"
    "      native texts without a translation in LANG, in file order, one per line\n"
    "  quillon-dict xml FILE\n"
    "      the parsed tree written back as XML\n"
    "Texts are UTF-8; line breaks inside texts are shown as \\r and \\n.\n"
    "Exit codes: 0 success, 1 the file cannot be loaded, 2 usage error, 3 not translated.\n";

std::string Shown(StringView text) {
  std::string out;
  for (char c : ToUtf8(text)) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else out.push_back(c);
  }
  return out;
}

void Line(std::string_view text) {
  WriteOut(text);
  WriteOut("\n");
}

void Warn(const std::string& text) { WriteErr("warning: " + text + "\n"); }

int UsageError(const std::string& what) {
  WriteErr("quillon-dict: " + what + "\n" + kUsageText);
  return kUsage;
}

// Accelerators: single '&' marks; "&&" is a literal ampersand.
int AcceleratorCount(StringView s) {
  int n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != u'&') continue;
    if (i + 1 < s.size() && s[i + 1] == u'&') ++i;
    else ++n;
  }
  return n;
}

// Format placeholders in order: %[index:][-][width][.precision]type; "%%" is none.
std::vector<String> Placeholders(StringView s) {
  std::vector<String> out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != u'%') continue;
    size_t j = i + 1;
    if (j < s.size() && s[j] == u'%') {
      i = j;
      continue;
    }
    auto digits = [&] {
      while (j < s.size() && ((s[j] >= u'0' && s[j] <= u'9') || s[j] == u'*')) ++j;
    };
    digits();
    if (j < s.size() && s[j] == u':') ++j, digits();
    if (j < s.size() && s[j] == u'-') ++j;
    digits();
    if (j < s.size() && s[j] == u'.') ++j, digits();
    if (j < s.size() && ((s[j] >= u'a' && s[j] <= u'z') || (s[j] >= u'A' && s[j] <= u'Z'))) {
      out.emplace_back(s.substr(i, j - i + 1));
      i = j;
    }
  }
  return out;
}

String Joined(const std::vector<String>& items) {
  String out;
  for (const auto& s : items) out += (out.empty() ? u"" : u" ") + s;
  return out.empty() ? u"none" : out;
}

// A dictionary file loaded for one language; the load's error is reported and
// turned into a result.
class Loaded {
public:
  Loaded(const String& file, const String& language) {
    d_.SetFileName(file);
    d_.SetLanguage(language);
    try {
      d_.SetActive(true);
      ok_ = d_.Active();
      if (!ok_) WriteErr("quillon-dict: " + ToUtf8(file) + ": file not found\n");
    } catch (const Exception& e) {
      WriteErr(ToUtf8(e.Message()) + "\n");
    }
  }
  explicit operator bool() const { return ok_; }
  TZebDictionary& operator*() { return d_; }
  TZebDictionary* operator->() { return &d_; }

private:
  TZebDictionary d_{nullptr};
  bool ok_ = false;
};

// The entries of the file in file order (after a successful load, so the file reads).
std::vector<TMemDictionary> EntriesInFileOrder(const String& file, const String& language) {
  TXMLNode root;
  root.XMLParseFile(file);
  const TXMLNode* dictionary = root.ChildByName(u"DICTIONARY");
  return dictionary ? ReadDictionaryEntries(*dictionary, language) : std::vector<TMemDictionary>();
}

int Check(const String& file) {
  Loaded probe(file, u"Native");
  if (!probe) return kFailed;
  TStringList languages;
  probe->GetLanguages(languages);

  // Duplicates do not depend on the language: read the entries once without one.
  std::set<std::pair<String, String>> seen, reported;
  for (const auto& e : EntriesInFileOrder(file, String())) {
    auto key = std::make_pair(e.NativeLanguage(), e.ContextTranslation());
    if (!seen.insert(key).second && reported.insert(key).second)
      Warn("duplicate entry \"" + Shown(key.first) + "\" (context \"" + Shown(key.second) + "\")");
  }

  for (const String& language : languages.Items()) {
    Loaded d(file, language);
    if (!d) return kFailed;
    int translated = 0;
    for (int i = 0; i < d->EntryCount(); ++i)
      if (!d->Entry(i).TranslatedLanguage().empty()) ++translated;
    Line(ToUtf8(Format(u"%s: %d entries, %d translated, %d untranslated",
                       {language, d->EntryCount(), translated, d->EntryCount() - translated})));
    for (const auto& e : EntriesInFileOrder(file, language)) {
      const String& native = e.NativeLanguage();
      const String& trans = e.TranslatedLanguage();
      if (trans.empty()) continue;
      const std::string where =
          ToUtf8(language) + ": \"" + Shown(native) + "\" -> \"" + Shown(trans) + "\": ";
      const int a = AcceleratorCount(native), b = AcceleratorCount(trans);
      if (a != b)
        Warn(where + "accelerator count differs (" + std::to_string(a) + " vs " + std::to_string(b) + ")");
      const auto p = Placeholders(native), q = Placeholders(trans);
      if (p != q) Warn(where + "placeholders differ (" + ToUtf8(Joined(p)) + " vs " + ToUtf8(Joined(q)) + ")");
    }
  }
  return kOk;
}

int Lookup(const String& file, const String& language, const String& text, const String& context) {
  Loaded d(file, language);
  if (!d) return kFailed;
  String result = text;
  const bool found = d->GetTranslated(result, context);
  Line(ToUtf8(result));
  return found ? kOk : kNotTranslated;
}

int Untranslated(const String& file, const String& language) {
  Loaded d(file, language);
  if (!d) return kFailed;
  for (const auto& e : EntriesInFileOrder(file, language))
    if (e.TranslatedLanguage().empty() && !e.NativeLanguage().empty()) Line(Shown(e.NativeLanguage()));
  return kOk;
}

int Xml(const String& file) {
  if (!platform::FileExists(file)) {
    WriteErr("quillon-dict: " + ToUtf8(file) + ": file not found\n");
    return kFailed;
  }
  TXMLNode root;
  try {
    root.XMLParseFile(file);
  } catch (const Exception& e) {
    WriteErr(ToUtf8(e.Message()) + "\n");
    return kFailed;
  }
  // The tree holds the file's UTF-8 bytes: written back as they are.
  for (const auto& child : root.childs) WriteOut(TXMLNode::GetAsXMLBytes(child.get()));
  return kOk;
}

} // namespace

int Run(const std::vector<std::string>& args) {
  if (args.empty()) return UsageError("no command given");
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    WriteOut(kUsageText);
    return kOk;
  }
  auto arg = [&](size_t i) { return FromUtf8(args[i]); };
  auto wants = [&](size_t least, size_t most) { return args.size() - 1 >= least && args.size() - 1 <= most; };

  UnitSections units{kCoreUnit, kTranslateUnit};
  try {
    if (command == "check") {
      if (!wants(1, 1)) return UsageError("check takes FILE");
      return Check(arg(1));
    }
    if (command == "lookup") {
      if (!wants(3, 4)) return UsageError("lookup takes FILE LANG TEXT [CONTEXT]");
      return Lookup(arg(1), arg(2), arg(3), args.size() > 4 ? arg(4) : String());
    }
    if (command == "untranslated") {
      if (!wants(2, 2)) return UsageError("untranslated takes FILE LANG");
      return Untranslated(arg(1), arg(2));
    }
    if (command == "xml") {
      if (!wants(1, 1)) return UsageError("xml takes FILE");
      return Xml(arg(1));
    }
  } catch (const Exception& e) {
    WriteErr(ToUtf8(e.Message()) + "\n");
    return kFailed;
  }
  return UsageError("unknown command \"" + command + "\"");
}

} // namespace quillon::dict
