#pragma once
// gettext .po files as translators' editors and the gettext tools write them:
// one message per native text (msgid) and context (msgctxt), UTF-8.
#include <string>
#include <vector>

#include "core/UString.h"

namespace quillon::dict {

struct PoMessage {
  String context;
  bool hasContext = false;
  String id;
  String str;
  bool fuzzy = false;
  // Obsolete messages ("#~") that msgmerge keeps for texts gone from the template.
  bool obsolete = false;
  std::vector<std::string> references; // "#:" lines: where the program uses the text
  // Written only: "#." notes for the translator, "#," flags besides fuzzy.
  std::vector<std::string> notes;
  std::vector<std::string> flags;
  int line = 0; // where the message starts
};

struct PoFile {
  String header; // msgstr of the header entry (msgid "")
  std::vector<PoMessage> messages;

  // The value of a header field ("Language"), trimmed; empty when missing.
  String HeaderField(std::string_view name) const;
};

// Line breaks in the dictionary are CR LF, in .po files "\n": the two
// conversions are each other's inverse on dictionary texts.
String ToPoText(StringView dictionaryText);
String FromPoText(StringView poText);

// Writes the file's bytes. Texts are escaped (\\ \" \n \t \r and other
// control characters as octal); long and multi-line texts are split after
// each "\n" the way msgcat writes them.
std::string WritePo(const PoFile& po);

// Parses a .po file. Raises Exception "NAME:LINE: what is wrong" for anything
// it cannot read, including plural forms (the dictionary has none) and a
// charset other than UTF-8.
PoFile ParsePo(const std::string& bytes, const std::string& name);

} // namespace quillon::dict
