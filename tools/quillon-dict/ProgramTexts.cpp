#include "ProgramTexts.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>

#include "core/Exceptions.h"

namespace quillon::dict {

namespace {

constexpr uint32_t kRtString = 6;
constexpr uint32_t kResourceDirectory = 2;
constexpr uint32_t kMaxSections = 96;

[[noreturn]] void Damaged(const std::string& what) { throw Exception(FromUtf8("not a readable PE image: " + what)); }

// Little-endian reads that refuse to leave the image.
class Image {
public:
  explicit Image(const std::string& bytes) : b_(bytes) {}
  size_t size() const { return b_.size(); }
  uint32_t U16(size_t at) const {
    Need(at, 2);
    return Byte(at) | Byte(at + 1) << 8;
  }
  uint32_t U32(size_t at) const {
    Need(at, 4);
    return Byte(at) | Byte(at + 1) << 8 | Byte(at + 2) << 16 | uint32_t(Byte(at + 3)) << 24;
  }
  std::string Bytes(size_t at, size_t n) const {
    Need(at, n);
    return b_.substr(at, n);
  }
  void Need(size_t at, size_t n) const {
    if (at > b_.size() || n > b_.size() - at) Damaged("a structure reaches past the end of the file");
  }

private:
  uint32_t Byte(size_t at) const { return static_cast<unsigned char>(b_[at]); }
  const std::string& b_;
};

struct Section {
  uint32_t address, virtualSize, rawSize, rawOffset;
};

class PeFile {
public:
  explicit PeFile(const std::string& bytes) : img_(bytes) {
    if (img_.size() < 64 || img_.U16(0) != 0x5A4D) Damaged("no MZ header");
    const size_t pe = img_.U32(0x3C);
    if (img_.U32(pe) != 0x00004550) Damaged("no PE signature");
    const size_t coff = pe + 4;
    const uint32_t sections = img_.U16(coff + 2);
    // The Windows loader's own limit; it also keeps each address lookup short.
    if (sections > kMaxSections) Damaged("more than " + std::to_string(kMaxSections) + " sections");
    const uint32_t optionalSize = img_.U16(coff + 16);
    const size_t opt = coff + 20;
    const uint32_t magic = img_.U16(opt);
    size_t directories;
    if (magic == 0x10B) directories = opt + 96;
    else if (magic == 0x20B) directories = opt + 112;
    else Damaged("unknown optional header");
    const uint32_t count = img_.U32(directories - 4);
    if (count > kResourceDirectory && directories + 8 * (kResourceDirectory + 1) <= opt + optionalSize) {
      resourceRva_ = img_.U32(directories + 8 * kResourceDirectory);
      resourceSize_ = img_.U32(directories + 8 * kResourceDirectory + 4);
    }
    const size_t table = opt + optionalSize;
    for (uint32_t i = 0; i < sections; ++i) {
      const size_t s = table + 40 * size_t(i);
      sections_.push_back({img_.U32(s + 12), img_.U32(s + 8), img_.U32(s + 16), img_.U32(s + 20)});
    }
  }

  const Image& image() const { return img_; }
  bool HasResources() const { return resourceRva_ != 0 && resourceSize_ != 0; }

  // File offset of an address of the loaded image, with `n` bytes readable there.
  size_t Offset(uint32_t rva, size_t n) const {
    for (const Section& s : sections_) {
      const uint64_t span = std::max(s.virtualSize, s.rawSize);
      if (rva < s.address || rva - uint64_t(s.address) >= span) continue;
      const uint64_t inSection = rva - uint64_t(s.address);
      if (inSection + n > s.rawSize) Damaged("resource data outside its section's file data");
      img_.Need(size_t(s.rawOffset + inSection), n);
      return size_t(s.rawOffset + inSection);
    }
    Damaged("an address that no section holds");
  }
  size_t ResourceBase() const { return Offset(resourceRva_, 16); }
  size_t ResourceEnd() const {
    const size_t base = ResourceBase();
    return std::min(img_.size(), base + size_t(resourceSize_));
  }

private:
  Image img_;
  uint32_t resourceRva_ = 0, resourceSize_ = 0;
  std::vector<Section> sections_;
};

// A resource name or type: a number, or a text when `named`.
struct ResId {
  bool named = false;
  uint32_t id = 0;
  String name;
};

// The resource tree: type, name, language, data. `visit` gets type, name and
// the data's bytes.
//
// The entries of a crafted tree can all point at one directory, which would
// make the walk cubic in the number of entries and the data copied quadratic
// in the file's size. A tree the linker writes reaches each directory and each data
// entry once and holds no more data than the file: anything else is damaged,
// so the work stays linear in the file's size.
void WalkResources(const PeFile& pe, const std::function<void(const ResId&, const ResId&, const std::string&)>& visit) {
  const Image& img = pe.image();
  const size_t base = pe.ResourceBase(), end = pe.ResourceEnd();
  std::set<uint32_t> reached;
  uint64_t dataBytes = 0;
  auto at = [&](uint32_t offset, size_t n) {
    if (offset > end - base || n > end - base - offset) Damaged("resource directory outside the resource section");
    return base + offset;
  };
  auto entries = [&](uint32_t dir, const std::function<void(ResId, uint32_t target, bool isDir)>& each) {
    const size_t d = at(dir, 16);
    if (!reached.insert(dir).second) Damaged("the resource tree reaches one directory twice");
    const uint32_t n = img.U16(d + 12) + img.U16(d + 14);
    for (uint32_t i = 0; i < n; ++i) {
      const size_t e = at(dir + 16 + 8 * i, 8);
      const uint32_t nameField = img.U32(e), target = img.U32(e + 4);
      ResId id;
      if (nameField & 0x80000000u) {
        const size_t s = at(nameField & 0x7FFFFFFFu, 2);
        const uint32_t length = img.U16(s);
        const std::string units = img.Bytes(at((nameField & 0x7FFFFFFFu) + 2, 2 * size_t(length)), 2 * size_t(length));
        id.named = true;
        for (uint32_t k = 0; k < length; ++k)
          id.name.push_back(
              Char(static_cast<unsigned char>(units[2 * k]) | static_cast<unsigned char>(units[2 * k + 1]) << 8));
      } else {
        id.id = nameField & 0xFFFF;
      }
      each(id, target & 0x7FFFFFFFu, (target & 0x80000000u) != 0);
    }
  };
  // Exactly three levels: a tree that nests deeper or shallower is damaged.
  entries(0, [&](ResId type, uint32_t typeDir, bool isDir) {
    if (!isDir) Damaged("resource type without a directory");
    entries(typeDir, [&](ResId name, uint32_t nameDir, bool isDir2) {
      if (!isDir2) Damaged("resource name without a directory");
      entries(nameDir, [&](ResId, uint32_t data, bool isDir3) {
        if (isDir3) Damaged("resource language nests further");
        const size_t d = at(data, 16);
        if (!reached.insert(data).second) Damaged("the resource tree reaches one data entry twice");
        const uint32_t rva = img.U32(d), size = img.U32(d + 4);
        dataBytes += size;
        if (dataBytes > img.size()) Damaged("the resources hold more data than the file");
        visit(type, name, img.Bytes(pe.Offset(rva, size), size));
      });
    });
  });
}

void ReadStringBlock(uint32_t block, const std::string& data, std::vector<ProgramText>& out) {
  // Sixteen strings, each a count of UTF-16 units and the units.
  size_t pos = 0;
  for (uint32_t i = 0; i < 16; ++i) {
    if (pos + 2 > data.size()) Damaged("string table block " + std::to_string(block) + " is cut short");
    const size_t length = static_cast<unsigned char>(data[pos]) | static_cast<unsigned char>(data[pos + 1]) << 8;
    pos += 2;
    if (length > (data.size() - pos) / 2) Damaged("string table block " + std::to_string(block) + " is cut short");
    String text;
    for (size_t k = 0; k < length; ++k, pos += 2)
      text.push_back(Char(static_cast<unsigned char>(data[pos]) | static_cast<unsigned char>(data[pos + 1]) << 8));
    if (!text.empty()) out.push_back({text, String(), "string " + std::to_string((block - 1) * 16 + i)});
  }
}

// Fields each ended by NUL, as the resource compiler writes a list of C
// strings; padding after the last field is dropped. False when the data does
// not end with a NUL or does not make whole rows of `width` after `head`.
bool ReadFields(const std::string& data, size_t head, size_t width, std::vector<std::string>& fields) {
  fields.clear();
  size_t start = 0;
  for (size_t i = 0; i < data.size(); ++i)
    if (data[i] == '\0') fields.push_back(data.substr(start, i - start)), start = i + 1;
  if (start < data.size()) return false;
  while (fields.size() > head && fields.back().empty() && (fields.size() - head) % width != 0) fields.pop_back();
  return fields.size() >= head && (fields.size() - head) % width == 0;
}

// The form's name, then one row per text: component, property, text; every
// field UTF-8 and ended by NUL. Padding NULs after the last row can read as
// rows of empty fields: like every empty text, they give nothing.
void ReadFormTexts(const String& resource, const std::string& data, std::vector<ProgramText>& out) {
  std::vector<std::string> fields;
  if (!ReadFields(data, 1, 3, fields) || fields[0].empty())
    Damaged("the form text resource " + ToUtf8(resource) + " is not a list of component, property and text");
  for (size_t i = 1; i < fields.size(); i += 3)
    if (!fields[i + 2].empty())
      out.push_back({FromUtf8(fields[i + 2]), String(), "form " + fields[0] + "." + fields[i] + "." + fields[i + 1]});
}

// The core runtime's texts: one row per text, its name and the text.
void ReadCoreTexts(const String& resource, const std::string& data, std::vector<ProgramText>& out) {
  std::vector<std::string> fields;
  if (!ReadFields(data, 0, 2, fields))
    Damaged("the core text resource " + ToUtf8(resource) + " is not a list of name and text");
  for (size_t i = 0; i < fields.size(); i += 2)
    if (!fields[i + 1].empty()) out.push_back({FromUtf8(fields[i + 1]), String(), "core " + fields[i]});
}

} // namespace

std::vector<ProgramText> ReadProgramTexts(const std::string& image) {
  const PeFile pe(image);
  std::vector<ProgramText> strings, forms, core;
  if (!pe.HasResources()) return strings;
  struct Named {
    String name;
    std::string data;
  };
  std::vector<std::pair<uint32_t, std::string>> blocks;
  std::vector<Named> formData, coreData;
  WalkResources(pe, [&](const ResId& type, const ResId& name, const std::string& data) {
    if (!type.named && type.id == kRtString && !name.named) blocks.emplace_back(name.id, data);
    else if (type.named && (type.name == u"FORMTEXT" || type.name == u"CORETEXT"))
      (type.name == u"FORMTEXT" ? formData : coreData).push_back({name.named ? name.name : IntToStr(name.id), data});
  });
  // The directory is sorted already; sorting again keeps the order whatever wrote the file.
  std::stable_sort(blocks.begin(), blocks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [block, data] : blocks) {
    if (block == 0) Damaged("string table block 0");
    ReadStringBlock(block, data, strings);
  }
  auto byName = [](const Named& a, const Named& b) { return a.name < b.name; };
  std::stable_sort(formData.begin(), formData.end(), byName);
  for (const Named& f : formData) ReadFormTexts(f.name, f.data, forms);
  std::stable_sort(coreData.begin(), coreData.end(), byName);
  for (const Named& c : coreData) ReadCoreTexts(c.name, c.data, core);
  strings.insert(strings.end(), forms.begin(), forms.end());
  strings.insert(strings.end(), core.begin(), core.end());
  return strings;
}

bool IsTranslatable(StringView text) {
  for (Char c : text)
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c >= 0xC0) return true;
  return false;
}

} // namespace quillon::dict
