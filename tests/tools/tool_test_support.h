// What the dictionary tool's tests build: a PE image holding string tables
// and a form, and a dictionary whose texts test every escape of the format.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "DictionaryFile.h"

namespace quillon::dict::test_support {

// Builds test input in memory, from the inside out. A list of resources becomes a resource
// section, whose offsets are all settled before a byte is written; the section is then appended to
// a block of PE headers that points at it. The two stages share one address, 0x1000, which must
// agree or the data addresses inside the section lead nowhere. ProgramImage puts a form and two
// string blocks through that path, while Tricky fills a dictionary directly and touches no image.
struct Res {
  std::u16string type; // empty: typeId
  uint32_t typeId = 0;
  std::u16string name; // empty: nameId
  uint32_t nameId = 0;
  std::string data;
};

// Low byte first. The buffer grows when the write passes its end, so writing at b.size() appends,
// which StringBlock relies on.
inline void Put16(std::string& b, size_t at, uint32_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = char(v & 0xFF), b[at + 1] = char((v >> 8) & 0xFF);
}
inline void Put32(std::string& b, size_t at, uint32_t v) { Put16(b, at, v & 0xFFFF), Put16(b, at + 2, v >> 16); }

// The resource section at address `rva`: one directory per type (in the
// order given), one name and one language per resource.
inline std::string ResourceSection(const std::vector<Res>& rs, uint32_t rva) {
  // Each group holds indices into rs, and its first index stands for the type of the whole group.
  std::vector<std::vector<size_t>> types;
  for (size_t i = 0; i < rs.size(); ++i) {
    bool placed = false;
    for (auto& t : types)
      if (rs[t[0]].type == rs[i].type && rs[t[0]].typeId == rs[i].typeId) t.push_back(i), placed = true;
    if (!placed) types.push_back({i});
  }
  // This pass only assigns offsets, in the order the parts lie in the section. A directory is a
  // 16-byte header plus 8 bytes per entry: two types put the first type directory at 16 + 16 = 32.
  size_t off = 16 + 8 * types.size();
  std::vector<size_t> typeDir(types.size()), typeStr(types.size()), nameDir(rs.size()), entry(rs.size()),
      nameStr(rs.size()), dataAt(rs.size());
  for (size_t t = 0; t < types.size(); ++t) typeDir[t] = off, off += 16 + 8 * types[t].size();
  for (size_t i = 0; i < rs.size(); ++i) nameDir[i] = off, off += 24;
  for (size_t i = 0; i < rs.size(); ++i) entry[i] = off, off += 16;
  for (size_t t = 0; t < types.size(); ++t) typeStr[t] = off, off += 2 + 2 * rs[types[t][0]].type.size();
  for (size_t i = 0; i < rs.size(); ++i) nameStr[i] = off, off += 2 + 2 * rs[i].name.size();
  // Data starts on a multiple of four: an offset of 250 is rounded up to 252.
  for (size_t i = 0; i < rs.size(); ++i) off = (off + 3) & ~size_t(3), dataAt[i] = off, off += rs[i].data.size();

  std::string b(off, '\0');
  // A length in code units comes first and no terminator follows, hence the 2 + 2 * size reserved
  // above.
  auto string = [&](size_t at, const std::u16string& s) {
    Put16(b, at, uint32_t(s.size()));
    for (size_t k = 0; k < s.size(); ++k) Put16(b, at + 2 + 2 * k, s[k]);
  };
  auto directory = [&](size_t at, uint32_t named, uint32_t ids) { Put16(b, at + 12, named), Put16(b, at + 14, ids); };
  directory(0, 0, 0);
  uint32_t namedTypes = 0;
  for (size_t t = 0; t < types.size(); ++t) {
    const Res& first = rs[types[t][0]];
    namedTypes += !first.type.empty();
    if (!first.type.empty()) string(typeStr[t], first.type);
    // The high bit tells a reader that the rest is an offset from the section's start, here to a
    // name string and in the next field to a subdirectory. Without it the value is a plain id.
    Put32(b, 16 + 8 * t, first.type.empty() ? first.typeId : uint32_t(0x80000000u | typeStr[t]));
    Put32(b, 16 + 8 * t + 4, uint32_t(0x80000000u | typeDir[t]));
    uint32_t named = 0;
    for (size_t k = 0; k < types[t].size(); ++k) {
      const size_t i = types[t][k];
      named += !rs[i].name.empty();
      if (!rs[i].name.empty()) string(nameStr[i], rs[i].name);
      Put32(b, typeDir[t] + 16 + 8 * k, rs[i].name.empty() ? rs[i].nameId : uint32_t(0x80000000u | nameStr[i]));
      Put32(b, typeDir[t] + 16 + 8 * k + 4, uint32_t(0x80000000u | nameDir[i]));
      directory(nameDir[i], 0, 1);
      Put32(b, nameDir[i] + 16, 0x409);
      Put32(b, nameDir[i] + 20, uint32_t(entry[i]));
      // Unlike the offsets above, this is an address in the loaded image, so rva has to be where
      // the section is mapped.
      Put32(b, entry[i], rva + uint32_t(dataAt[i]));
      Put32(b, entry[i] + 4, uint32_t(rs[i].data.size()));
      std::copy(rs[i].data.begin(), rs[i].data.end(), b.begin() + long(dataAt[i]));
    }
    // The header gives the named count, then the id count, and readers expect entries in that
    // order. Entries are not reordered here, so callers list named ones first.
    directory(typeDir[t], named, uint32_t(types[t].size()) - named);
  }
  directory(0, namedTypes, uint32_t(types.size()) - namedTypes);
  return b;
}

// A PE32+ image (PE32 for 32-bit programs) with one section, .rsrc, at 0x1000
// (file offset 0x200), holding `rsrc`.
inline std::string ImageAround(const std::string& rsrc, bool pe32 = false) {
  std::string b(0x200, '\0');
  b[0] = 'M', b[1] = 'Z';
  Put32(b, 0x3C, 0x40);
  Put32(b, 0x40, 0x00004550);
  // The optional header's fixed part is 96 or 112 bytes, and sixteen 8-byte directories follow.
  // For PE32+ that puts the section header at 88 + 240 = 328, ending at 368, within the 0x200
  // bytes of headers.
  const size_t coff = 0x44, opt = coff + 20, directories = opt + (pe32 ? 96 : 112);
  const uint32_t optionalSize = uint32_t(directories - opt + 16 * 8);
  Put16(b, coff, pe32 ? 0x14C : 0x8664);
  Put16(b, coff + 2, 1);
  Put16(b, coff + 16, optionalSize);
  Put16(b, opt, pe32 ? 0x10B : 0x20B);
  Put32(b, directories - 4, 16);
  // Directory entry 2, at 2 * 8 bytes, is the resource directory.
  Put32(b, directories + 16, 0x1000);
  Put32(b, directories + 20, uint32_t(rsrc.size()));
  const size_t section = opt + optionalSize;
  std::copy_n(".rsrc", 5, b.begin() + long(section));
  Put32(b, section + 8, uint32_t(rsrc.size()));
  Put32(b, section + 12, 0x1000);
  Put32(b, section + 16, uint32_t(rsrc.size()));
  // Must equal the size of b, because the section is appended right behind the headers.
  Put32(b, section + 20, 0x200);
  return b + rsrc;
}

inline std::string Image(const std::vector<Res>& rs, bool pe32 = false) {
  return ImageAround(ResourceSection(rs, 0x1000), pe32);
}

// A string-table block: sixteen counted UTF-16 strings.
inline std::string StringBlock(const std::vector<std::pair<int, std::u16string>>& strings) {
  // Slot numbers run from 0 to 15, and a repeated slot keeps the last text. Unset slots are still
  // written, as a zero length, so later strings keep their positions.
  std::u16string all[16];
  for (const auto& [i, s] : strings) all[i] = s;
  std::string b;
  for (const auto& s : all) {
    Put16(b, b.size(), uint32_t(s.size()));
    for (Char c : s) Put16(b, b.size(), c);
  }
  return b;
}

// Fields each ended by NUL, as the resource compiler writes a form's rows.
inline std::string Fields(std::initializer_list<std::string> fields) {
  std::string out;
  for (const auto& f : fields) out += f + '\0';
  return out;
}

// Accented letters are UTF-8 bytes here, whereas the string tables hold UTF-16. Each empty field
// at the end adds a lone NUL.
inline const std::string kForm = Fields({"TestForm", "Button1", "Caption", "&Guardar", "TestForm", "Hint",
                                         "J\xC3\xA1 est\xC3\xA1", "N1", "Caption", "-", "", ""});

inline std::string ProgramImage(const std::u16string& extraString = u"", bool pe32 = false) {
  // A string's id is (block - 1) * 16 + slot, so these are 1008 and 1011, extraString is 1012, and
  // slot 5 of block 1 is 5.
  std::vector<std::pair<int, std::u16string>> block64 = {{0, u"A\u00e7\u00e3o %s"}, {3, u"Line\r\nTwo"}};
  if (!extraString.empty()) block64.push_back({4, extraString});
  return Image({{u"FORMTEXT", 0, u"TESTFORM", 0, kForm},
                {u"", 6, u"", 64, StringBlock(block64)},
                {u"", 6, u"", 1, StringBlock({{5, u"first"}})}},
               pe32);
}

inline DictionaryFile Tricky() {
  DictionaryFile d;
  // Each entry's translations follow this order, Portuguese first; an empty text leaves that
  // language untranslated.
  d.languages = {u"PT-PT", u"EN-GB"};
  d.entries = {
      {u"&Open %s", u"menu", {u"&Abrir %s", u"&Open %s"}},
      {u"Say \"hi\" <now> & then", u"", {u"Diz \"ol\u00e1\" <j\u00e1> & depois", u""}},
      {u"Two\r\nlines", u"", {u"Duas\r\nlinhas", u"Two\r\nlines"}},
      {u" spaced ", u"", {u"\u00c7\u00c9\u00d3 \u20ac", u""}},
  };
  return d;
}

} // namespace quillon::dict::test_support
