// libFuzzer target: the INI document read from a file's bytes. Checked
// against a reference reader of the format's rules written from its
// description alone, and by a round trip: written back and read again, the
// document and its encoding are the same.
#include <cstddef>
#include <cstdint>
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
bool SameName(const String& a, const String& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    Char x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = Char(x - 32);
    if (y >= u'a' && y <= u'z') y = Char(y - 32);
    if (x != y) return false;
  }
  return true;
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
  RefSection* section = nullptr;
  for (const String& raw : lines) {
    const String l = RefTrim(raw);
    if (l.empty() || l[0] == u';') continue;
    if (l.size() >= 2 && l.front() == u'[' && l.back() == u']') {
      const String name = RefTrim(l.substr(1, l.size() - 2));
      section = nullptr;
      for (RefSection& s : out)
        if (SameName(s.name, name)) section = &s;
      if (!section) section = &out.emplace_back(RefSection{name, {}});
      continue;
    }
    if (!section) continue;
    const size_t eq = l.find(u'=');
    if (eq == String::npos) section->lines.push_back({false, String(), l});
    else section->lines.push_back({true, RefTrim(l.substr(0, eq)), RefTrim(l.substr(eq + 1))});
  }
  return out;
}

void Check(const TMemIniFile& ini, const std::vector<RefSection>& ref) {
  String text;
  for (const RefSection& s : ref) {
    if (ini.SectionExists(s.name) != !s.lines.empty()) __builtin_trap();
    text += u"[" + s.name + u"]\r\n";
    for (const RefLine& l : s.lines) {
      text += (l.entry ? l.name + u"=" + l.value : l.value) + u"\r\n";
      if (!l.entry) continue;
      // The first entry of that name answers.
      const RefLine* first = nullptr;
      for (const RefLine& m : s.lines)
        if (!first && m.entry && SameName(m.name, l.name)) first = &m;
      if (!ini.ValueExists(s.name, l.name) || ini.ReadString(s.name, l.name, u"\1") != first->value) __builtin_trap();
    }
    text += u"\r\n";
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
