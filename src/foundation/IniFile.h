#pragma once
// An INI document held in memory: read whole from its file when created,
// written back whole by UpdateFile.
//
// Reading: a byte-order mark selects UTF-8 or UTF-16 (LE/BE), otherwise the
// system ANSI code page; lines end at CR, LF or CR LF and are trimmed; empty
// lines, lines starting with ';' and lines before the first section are
// dropped; "[name]" opens a section (a repeated header continues the section
// it names). In a section, "name=value" is an entry (both sides trimmed); a
// line without '=' is kept as it is and written back unchanged.
// Section and entry names match without regard to ASCII letter case.
//
// Writing: "[name]", its lines, one empty line, per section in order; CR LF
// line ends; the encoding and byte-order mark the file was read with (ANSI
// without a mark for a new file).
#include <cstdint>
#include <vector>

#include "core/TextFile.h"
#include "core/UString.h"

namespace quillon {

class TMemIniFile {
public:
  // Reads `fileName`. A missing file (or folder) gives an empty document; any
  // other read failure raises EFOpenError naming the file.
  explicit TMemIniFile(String fileName);

  const String& FileName() const { return fileName_; }
  TextEncoding Encoding() const { return encoding_; }

  // True when the section exists and holds at least one line.
  bool SectionExists(StringView section) const;
  bool ValueExists(StringView section, StringView ident) const;

  // The value, or `def` when the section or entry is missing.
  String ReadString(StringView section, StringView ident, const String& def) const;
  // Decimal, "$hex", or "0x"/"0X" hex; `def` when missing or not an integer.
  int32_t ReadInteger(StringView section, StringView ident, int32_t def) const;

  // Replaces the entry in place, or adds it at the end of its section; a new
  // section is added after the existing ones.
  void WriteString(StringView section, StringView ident, const String& value);
  void WriteInteger(StringView section, StringView ident, int32_t value);

  // The whole document as it would be written (without encoding).
  String Text() const;
  // Replaces the document by the parsed `text`.
  void SetText(StringView text);

  // Writes the whole document to the file; raises EFCreateError naming the
  // file when it cannot be created or written.
  void UpdateFile() const;

private:
  struct Line {
    String Name;  // entry name; empty for a line without '='
    String Value; // entry value, or the whole line when it has no '='
    bool IsEntry = false;
  };
  // The places of names (in sections_, or in a section's Lines), found
  // without regard to ASCII case by a hash of the name in upper case, so that
  // a document of thousands of sections or entries reads and answers without
  // walking every name per lookup. Open addressing, at most half full, that
  // copies no name.
  struct NameIndex {
    std::vector<uint32_t> Slots; // place + 1; 0 is free
    size_t Count = 0;
    // `nameAt(place)` gives the name at a place; Find gives SIZE_MAX when
    // the name is not there, Add takes a place whose name is not there yet.
    template <class NameAt>
    size_t Find(StringView name, NameAt nameAt) const;
    template <class NameAt>
    void Add(size_t place, NameAt nameAt);
    template <class NameAt>
    void Put(uint32_t slot, NameAt nameAt);
  };
  struct Section {
    String Name;
    std::vector<Line> Lines;
    NameIndex Entries; // the first entry of each name, by its place in Lines
  };

  const Section* FindSection(StringView name) const;
  Section* FindSection(StringView name);
  static const Line* FindEntry(const Section& s, StringView ident);
  Section& AddSection(String name);
  static void AddLine(Section& s, Line line);

  String fileName_;
  // Only a byte-order mark tells an encoding apart from ANSI, so every
  // non-ANSI encoding is written back with its mark.
  TextEncoding encoding_ = TextEncoding::Ansi;
  std::vector<Section> sections_;
  NameIndex sectionIndex_; // by place in sections_
};

} // namespace quillon
