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

std::vector<std::string> Mismatches(StringView native, StringView translation) {
  std::vector<std::string> out;
  const int a = AcceleratorCount(native), b = AcceleratorCount(translation);
  if (a != b) out.push_back("accelerator count differs (" + std::to_string(a) + " vs " + std::to_string(b) + ")");
  const auto p = Placeholders(native), q = Placeholders(translation);
  if (p != q) out.push_back("placeholders differ (" + ToUtf8(Joined(p)) + " vs " + ToUtf8(Joined(q)) + ")");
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
  const String h = LanguageName(header);
  String l = LanguageName(language);
  if (h.empty() || l.empty()) return false;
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
