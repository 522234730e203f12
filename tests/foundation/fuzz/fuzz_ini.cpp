// libFuzzer target: the INI document read from a file's bytes. Checked
// against a reference reader of the format's rules written from its
// description alone, and by a round trip: written back and read again, the
// document and its encoding are the same.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/Platform.h"
#include "core/TextFile.h"
#include "foundation/IniFile.h"

using namespace quillon;

namespace {

String ScratchFile(const char* which) {
  const std::string dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return FromUtf8(dir + "/quillon-fuzz-ini-" + which + "-" + std::to_string(::getpid()) + ".ini");
}

// The rules: lines end at CR, LF or CR LF and are trimmed of everything at or
// below a blank; empty lines, ';' lines and lines before the first section
// are dropped; "[name]" opens a section (again: continues it); "name=value"
// splits at the first '='; other lines are kept whole. Names match ignoring
// ASCII case.
struct RefLine {
  bool entry;
  String name, value;
};
struct RefSection {
  String name;
  std::vector<RefLine> lines;
};

bool IsBlank(Char c) { return c <= u' '; }
String RefTrim(const String& s) {
  size_t a = 0, b = s.size();
  while (a < b && IsBlank(s[a])) ++a;
  while (b > a && IsBlank(s[b - 1])) --b;
  return s.substr(a, b - a);
}
// Names are looked up by their ASCII upper case, so that an input of
// thousands of lines costs no more than a walk per name.
String Folded(const String& name) {
  String key = name;
  for (Char& c : key)
    if (c >= u'a' && c <= u'z') c = Char(c - 32);
  return key;
}

std::vector<RefSection> RefRead(const String& text) {
  std::vector<String> lines;
  String cur;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' || text[i] == u'\n') {
      lines.push_back(cur), cur.clear();
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      cur.push_back(text[i]);
    }
  }
  lines.push_back(cur);
  std::vector<RefSection> out;
  std::map<String, size_t> byName; // place in out
  RefSection* section = nullptr;
  for (const String& raw : lines) {
    const String l = RefTrim(raw);
    if (l.empty() || l[0] == u';') continue;
    if (l.size() >= 2 && l.front() == u'[' && l.back() == u']') {
      const String name = RefTrim(l.substr(1, l.size() - 2));
      auto [at, fresh] = byName.emplace(Folded(name), out.size());
      if (fresh) out.push_back(RefSection{name, {}});
      section = &out[at->second];
      continue;
    }
    if (!section) continue;
    const size_t eq = l.find(u'=');
    if (eq == String::npos) section->lines.push_back({false, String(), l});
    else section->lines.push_back({true, RefTrim(l.substr(0, eq)), RefTrim(l.substr(eq + 1))});
  }
  return out;
}

// `written` is the document's Text().
void Check(const TMemIniFile& ini, const std::vector<RefSection>& ref, const String& written) {
  String text;
  for (const RefSection& s : ref) {
    if (ini.SectionExists(s.name) != !s.lines.empty()) __builtin_trap();
    text.append(u"[").append(s.name).append(u"]\r\n");
    // The first entry of that name answers, under every spelling of it.
    std::map<String, const String*> first;
    for (const RefLine& l : s.lines) {
      if (l.entry) text.append(l.name).append(u"=");
      text.append(l.value).append(u"\r\n");
      if (!l.entry) continue;
      const String& value = *first.emplace(Folded(l.name), &l.value).first->second;
      if (!ini.ValueExists(s.name, l.name) || ini.ReadString(s.name, l.name, u"\1") != value) __builtin_trap();
    }
    text.append(u"\r\n");
  }
  if (written != text) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const String first = ScratchFile("a"), second = ScratchFile("b");
  static const struct Cleanup {
    ~Cleanup() { platform::DeleteFileAt(first), platform::DeleteFileAt(second); }
  } cleanup;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (platform::WriteFileBytes(first, bytes) != 0) __builtin_trap();
  TMemIniFile ini(first);
  TextEncoding encoding;
  const String decoded = DecodeText(bytes, encoding);
  if (ini.Encoding() != encoding) __builtin_trap();
  const std::vector<RefSection> ref = RefRead(decoded);
  const String text = ini.Text(); // built once, compared as often as needed
  Check(ini, ref, text);

  // Written back whole (in the encoding it was read with) and read again.
  TMemIniFile copy(second);
  copy.SetText(text);
  if (copy.Text() != text) __builtin_trap();
  platform::DeleteFileAt(second);
  {
    const_cast<TMemIniFile&>(ini).WriteString(u"Fuzz", u"Key", u"value");
    ini.UpdateFile();
    TMemIniFile again(first);
    if (again.Encoding() != ini.Encoding() || again.Text() != ini.Text()) __builtin_trap();
    if (again.ReadString(u"fuzz", u"KEY", String()) != u"value") __builtin_trap();
  }
  return 0;
}
