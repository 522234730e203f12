#include "foundation/IniFile.h"

#include "core/Exceptions.h"
#include "core/Platform.h"
#include "core/SysUtils.h"

namespace quillon {

TMemIniFile::TMemIniFile(String fileName) : fileName_(std::move(fileName)) {
  std::string bytes;
  uint32_t err = platform::ReadFileBytes(fileName_, bytes);
  // A missing file or folder is not an error: the object starts without sections, and UpdateFile
  // can write the file later.
  if (err == platform::kErrorFileNotFound || err == platform::kErrorPathNotFound) return;
  if (err != 0) throw MakeFOpenError(fileName_, err);
  SetText(DecodeText(bytes, encoding_));
}

void TMemIniFile::SetText(StringView text) {
  sections_.clear();
  sectionIndex_ = {};
  Section* current = nullptr;
  // The lines are read as views into `text`: only what is kept is copied.
  ForEachLine(text, [this, &current](StringView raw) {
    const StringView line = TrimView(raw);
    if (line.empty() || line[0] == u';') return;
    if (line.front() == u'[' && line.back() == u']' && line.size() >= 2) {
      String name = Trim(line.substr(1, line.size() - 2));
      current = FindSection(name);
      if (!current) current = &AddSection(std::move(name));
      return;
    }
    if (!current) return;
    size_t eq = line.find(u'=');
    if (eq == StringView::npos) AddLine(*current, Line{{}, String(line), false});
    else AddLine(*current, Line{Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)), true});
  });
}

String TMemIniFile::Text() const {
  // Appended piece by piece: a document of thousands of lines builds no
  // temporary strings per line.
  String out;
  for (const Section& s : sections_) {
    out.append(u"[").append(s.Name).append(u"]\r\n");
    for (const Line& l : s.Lines) {
      if (l.IsEntry) out.append(l.Name).append(u"=");
      out.append(l.Value).append(u"\r\n");
    }
    out.append(u"\r\n");
  }
  return out;
}

void TMemIniFile::UpdateFile() const {
  std::string bytes = EncodeText(Text(), encoding_, encoding_ != TextEncoding::Ansi);
  String kept;
  if (uint32_t err = platform::WriteFileBytes(fileName_, bytes, kept)) throw MakeFCreateError(fileName_, err, kept);
}

namespace {
size_t FoldedHash(StringView s) {
  uint64_t h = 14695981039346656037u; // FNV-1a
  for (char16_t c : s) {
    if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
    h = (h ^ c) * 1099511628211u;
  }
  return size_t(h);
}
} // namespace

template <class NameAt>
size_t TMemIniFile::NameIndex::Find(StringView name, NameAt nameAt) const {
  if (Slots.empty()) return SIZE_MAX;
  const size_t mask = Slots.size() - 1;
  for (size_t i = FoldedHash(name) & mask; Slots[i]; i = (i + 1) & mask)
    if (SameTextAscii(nameAt(Slots[i] - 1), name)) return Slots[i] - 1;
  return SIZE_MAX;
}

template <class NameAt>
void TMemIniFile::NameIndex::Put(uint32_t slot, NameAt nameAt) {
  const size_t mask = Slots.size() - 1;
  size_t i = FoldedHash(nameAt(slot - 1)) & mask;
  while (Slots[i]) i = (i + 1) & mask;
  Slots[i] = slot;
}

template <class NameAt>
void TMemIniFile::NameIndex::Add(size_t place, NameAt nameAt) {
  if ((Count + 1) * 2 > Slots.size()) {
    std::vector<uint32_t> old(Slots.empty() ? 8 : Slots.size() * 2, 0);
    old.swap(Slots);
    for (uint32_t slot : old)
      if (slot) Put(slot, nameAt);
  }
  Put(uint32_t(place + 1), nameAt);
  ++Count;
}

const TMemIniFile::Section* TMemIniFile::FindSection(StringView name) const {
  const size_t at = sectionIndex_.Find(name, [this](size_t i) { return StringView(sections_[i].Name); });
  return at == SIZE_MAX ? nullptr : &sections_[at];
}

TMemIniFile::Section* TMemIniFile::FindSection(StringView name) {
  // Casting const away is sound here because this overload runs on a non-const object.
  return const_cast<Section*>(static_cast<const TMemIniFile*>(this)->FindSection(name));
}

const TMemIniFile::Line* TMemIniFile::FindEntry(const Section& s, StringView ident) {
  const size_t at = s.Entries.Find(ident, [&s](size_t i) { return StringView(s.Lines[i].Name); });
  return at == SIZE_MAX ? nullptr : &s.Lines[at];
}

TMemIniFile::Section& TMemIniFile::AddSection(String name) {
  sections_.push_back(Section{std::move(name), {}, {}});
  sectionIndex_.Add(sections_.size() - 1, [this](size_t i) { return StringView(sections_[i].Name); });
  return sections_.back();
}

void TMemIniFile::AddLine(Section& s, Line line) {
  s.Lines.push_back(std::move(line));
  // A later entry of a name already there is kept but never answers.
  auto nameAt = [&s](size_t i) { return StringView(s.Lines[i].Name); };
  if (s.Lines.back().IsEntry && s.Entries.Find(s.Lines.back().Name, nameAt) == SIZE_MAX)
    s.Entries.Add(s.Lines.size() - 1, nameAt);
}

bool TMemIniFile::SectionExists(StringView section) const {
  const Section* s = FindSection(section);
  // A header with no lines under it counts as absent, although WriteString still finds and fills
  // that section.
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
  if (!s) s = &AddSection(String(section));
  if (const Line* l = FindEntry(*s, ident)) {
    const_cast<Line*>(l)->Value = value;
    return;
  }
  AddLine(*s, Line{String(ident), value, true});
}

void TMemIniFile::WriteInteger(StringView section, StringView ident, int32_t value) {
  WriteString(section, ident, IntToStr(value));
}

} // namespace quillon
