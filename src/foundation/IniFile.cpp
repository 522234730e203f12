#include "foundation/IniFile.h"

#include "core/Exceptions.h"
#include "core/Platform.h"
#include "core/SysUtils.h"

namespace quillon {

TMemIniFile::TMemIniFile(String fileName) : fileName_(std::move(fileName)) {
  std::string bytes;
  uint32_t err = platform::ReadFileBytes(fileName_, bytes);
  if (err == platform::kErrorFileNotFound || err == platform::kErrorPathNotFound) return;
  if (err != 0) throw MakeFOpenError(fileName_, err);
  SetText(DecodeText(bytes, encoding_));
}

void TMemIniFile::SetText(StringView text) {
  sections_.clear();
  Section* current = nullptr;
  for (const String& raw : SplitLines(text)) {
    String line = Trim(raw);
    if (line.empty() || line[0] == u';') continue;
    if (line.front() == u'[' && line.back() == u']' && line.size() >= 2) {
      String name = Trim(StringView(line).substr(1, line.size() - 2));
      current = FindSection(name);
      if (!current) current = &sections_.emplace_back(Section{name, {}});
      continue;
    }
    if (!current) continue;
    size_t eq = line.find(u'=');
    if (eq == String::npos) current->Lines.push_back(Line{{}, line, false});
    else
      current->Lines.push_back(Line{Trim(StringView(line).substr(0, eq)), Trim(StringView(line).substr(eq + 1)), true});
  }
}

String TMemIniFile::Text() const {
  String out;
  for (const Section& s : sections_) {
    out += u"[" + s.Name + u"]\r\n";
    for (const Line& l : s.Lines) out += (l.IsEntry ? l.Name + u"=" + l.Value : l.Value) + u"\r\n";
    out += u"\r\n";
  }
  return out;
}

void TMemIniFile::UpdateFile() const {
  std::string bytes = EncodeText(Text(), encoding_, encoding_ != TextEncoding::Ansi);
  String kept;
  if (uint32_t err = platform::WriteFileBytes(fileName_, bytes, kept)) throw MakeFCreateError(fileName_, err, kept);
}

const TMemIniFile::Section* TMemIniFile::FindSection(StringView name) const {
  for (const Section& s : sections_)
    if (SameTextAscii(s.Name, name)) return &s;
  return nullptr;
}

TMemIniFile::Section* TMemIniFile::FindSection(StringView name) {
  return const_cast<Section*>(static_cast<const TMemIniFile*>(this)->FindSection(name));
}

const TMemIniFile::Line* TMemIniFile::FindEntry(const Section& s, StringView ident) {
  for (const Line& l : s.Lines)
    if (l.IsEntry && SameTextAscii(l.Name, ident)) return &l;
  return nullptr;
}

bool TMemIniFile::SectionExists(StringView section) const {
  const Section* s = FindSection(section);
  return s && !s->Lines.empty();
}

bool TMemIniFile::ValueExists(StringView section, StringView ident) const {
  const Section* s = FindSection(section);
  return s && FindEntry(*s, ident);
}

String TMemIniFile::ReadString(StringView section, StringView ident, const String& def) const {
  const Section* s = FindSection(section);
  const Line* l = s ? FindEntry(*s, ident) : nullptr;
  return l ? l->Value : def;
}

int32_t TMemIniFile::ReadInteger(StringView section, StringView ident, int32_t def) const {
  // TryStrToInt takes "0x1F" as well as "$1F"; "0x" alone is not a number.
  int32_t v;
  return TryStrToInt(ReadString(section, ident, String()), v) ? v : def;
}

void TMemIniFile::WriteString(StringView section, StringView ident, const String& value) {
  Section* s = FindSection(section);
  if (!s) s = &sections_.emplace_back(Section{String(section), {}});
  if (const Line* l = FindEntry(*s, ident)) {
    const_cast<Line*>(l)->Value = value;
    return;
  }
  s->Lines.push_back(Line{String(ident), value, true});
}

void TMemIniFile::WriteInteger(StringView section, StringView ident, int32_t value) {
  WriteString(section, ident, IntToStr(value));
}

} // namespace quillon
