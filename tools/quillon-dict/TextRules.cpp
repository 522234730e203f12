// The rules a translation must keep and the language names the tool accepts.
#include "TextRules.h"

namespace quillon::dict {

namespace {

String Joined(const std::vector<String>& items) {
  String out;
  for (const auto& s : items) out += (out.empty() ? u"" : u" ") + s;
  return out.empty() ? u"none" : out;
}

// The languages the program chooses between (by the system's default
// language); a column for any other is carried but never shown.
const String kShownLanguages[] = {u"pt-PT", u"en-GB"};

} // namespace

int AcceleratorCount(StringView s) {
  int n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != u'&') continue;
    if (i + 1 < s.size() && s[i + 1] == u'&') ++i;
    else ++n;
  }
  return n;
}

namespace {
// Walks the placeholders as Placeholders describes them; `strays` counts the
// '%' signs that start none (neither a placeholder nor "%%").
std::vector<String> Scan(StringView s, int* strays) {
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
    } else if (strays) {
      ++*strays;
    }
  }
  return out;
}
} // namespace

std::vector<String> Placeholders(StringView s) { return Scan(s, nullptr); }

std::vector<std::string> Mismatches(StringView native, StringView translation) {
  std::vector<std::string> out;
  // Only a text with an accelerator (a caption) must keep it; a message box
  // shows "&" as it is.
  const int a = AcceleratorCount(native), b = AcceleratorCount(translation);
  if (a > 0 && a != b)
    out.push_back("accelerator count differs (" + std::to_string(a) + " vs " + std::to_string(b) + ")");
  int strays = 0;
  const auto p = Placeholders(native), q = Scan(translation, &strays);
  if (p != q) out.push_back("placeholders differ (" + ToUtf8(Joined(p)) + " vs " + ToUtf8(Joined(q)) + ")");
  // Format stops at such a '%' and the program shows the built-in text instead.
  if (!p.empty() && strays)
    out.push_back("a '%' that is not a placeholder (write %% for a percent sign in a text with placeholders)");
  return out;
}

bool Shows(StringView language) {
  for (const auto& l : kShownLanguages)
    if (SameTextAscii(l, language)) return true;
  return false;
}

String LanguageName(StringView given) {
  String name(given);
  for (auto& c : name)
    if (c == u'_') c = u'-';
  auto letter = [](Char c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
  auto digit = [](Char c) { return c >= u'0' && c <= u'9'; };
  if (name.empty() || !letter(name.front()) || name.back() == u'-') return String();
  for (size_t i = 1; i < name.size(); ++i)
    if (!letter(name[i]) && !digit(name[i]) && !(name[i] == u'-' && name[i - 1] != u'-')) return String();
  return name;
}

String ChosenLanguage(const std::vector<String>& inFile, const String& given, bool column) {
  if (column && SameTextAscii(given, u"Native"))
    throw LanguageError(u"\"" + given + u"\" is the native text, not a language: name one such as pt-PT");
  for (const auto& l : inFile)
    if (SameTextAscii(l, given)) return given;
  const String name = LanguageName(given);
  if (name.empty())
    throw LanguageError(u"\"" + given +
                        u"\" is not a language name: letters, digits and hyphens beginning with a letter, "
                        u"such as pt-PT (gettext's pt_PT is the same)");
  return name;
}

bool SameLanguage(StringView header, StringView language) {
  // gettext's language[_territory][.codeset][@modifier]: the code set says
  // nothing of the language, nor does a modifier such as "euro"; a script
  // modifier must meet the script subtag ("sr@latin" is sr-Latn).
  String given(header), modifier;
  if (const size_t at = given.find(u'@'); at != String::npos) modifier = given.substr(at + 1), given.resize(at);
  if (const size_t dot = given.find(u'.'); dot != String::npos) given.resize(dot);
  const String h = LanguageName(given);
  String l = LanguageName(language);
  if (h.empty() || l.empty()) return false;
  const String script = SameTextAscii(modifier, u"latin")      ? u"-Latn"
                        : SameTextAscii(modifier, u"cyrillic") ? u"-Cyrl"
                                                               : String();
  if (!script.empty()) {
    const size_t at = UpperCaseAscii(l + u"-").find(UpperCaseAscii(script + u"-"));
    if (at == String::npos) return false;
    l.erase(at, script.size());
  }
  if (h.find(u'-') == String::npos) l = l.substr(0, l.find(u'-'));
  return SameTextAscii(h, l);
}

const char* PieceNote(StringView text) {
  static const char* const kOperations[] = {"start", "stop", "pause", "continue", "shutdown", "interrogate"};
  for (const char* name : kOperations)
    if (text == FromUtf8(name))
      return "The name of a service operation: the program puts it into \"Service failed on %s: %s\" "
             "(the first %s).";
  return nullptr;
}

String PoLanguage(const String& language) {
  String out = language;
  const size_t dash = out.find(u'-');
  if (dash != out.npos) {
    out[dash] = u'_';
    for (size_t i = 0; i < dash; ++i) out[i] = LowerCaseAscii(String(1, out[i]))[0];
    for (size_t i = dash + 1; i < out.size(); ++i) out[i] = UpperCaseAscii(String(1, out[i]))[0];
  }
  return out;
}

} // namespace quillon::dict
