// libFuzzer target: the INI document read from a file's bytes. Checked
// against a reference reader of the format's rules written from its
// description alone, and by a round trip: written back and read again, the
// document and its encoding are the same.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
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
  std::map<String, size_t> byName; // folded name -> index in out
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

// The whole text is compared; the lookups are asked for a bounded number of
// sections and names (the first and the last ones), as each lookup walks the
// document and an input of thousands of lines would otherwise cost millions
// of comparisons.
constexpr size_t kAskedAtEachEnd = 16;
bool Asked(size_t i, size_t n) { return i < kAskedAtEachEnd || i + kAskedAtEachEnd >= n; }

void Check(const TMemIniFile& ini, const std::vector<RefSection>& ref) {
  String text;
  for (size_t si = 0; si < ref.size(); ++si) {
    const RefSection& s = ref[si];
    const bool askSection = Asked(si, ref.size());
    if (askSection && ini.SectionExists(s.name) != !s.lines.empty()) __builtin_trap();
    text += u"[" + s.name + u"]\r\n";
    // The first entry of a name answers, under any spelling of the name.
    std::map<String, const RefLine*> first;
    std::vector<const RefLine*> spellings;
    std::set<String> seen;
    for (const RefLine& l : s.lines) {
      text += (l.entry ? l.name + u"=" + l.value : l.value) + u"\r\n";
      if (!l.entry) continue;
      first.emplace(Folded(l.name), &l);
      if (seen.insert(l.name).second) spellings.push_back(&l);
    }
    text += u"\r\n";
    if (!askSection) continue;
    for (size_t i = 0; i < spellings.size(); ++i) {
      if (!Asked(i, spellings.size())) continue;
      const String& name = spellings[i]->name;
      if (!ini.ValueExists(s.name, name) || ini.ReadString(s.name, name, u"\1") != first.at(Folded(name))->value)
        __builtin_trap();
    }
  }
  if (ini.Text() != text) __builtin_trap();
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
  Check(ini, ref);

  // Written back whole (in the encoding it was read with) and read again.
  TMemIniFile copy(second);
  copy.SetText(ini.Text());
  if (copy.Text() != ini.Text()) __builtin_trap();
  platform::DeleteFileAt(second);
  {
    std::string written;
    const_cast<TMemIniFile&>(ini).WriteString(u"Fuzz", u"Key", u"value");
    ini.UpdateFile();
    TMemIniFile again(first);
    if (again.Encoding() != ini.Encoding() || again.Text() != ini.Text()) __builtin_trap();
    if (again.ReadString(u"fuzz", u"KEY", String()) != u"value") __builtin_trap();
  }
  return 0;
}
