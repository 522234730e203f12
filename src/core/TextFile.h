#pragma once
// Text file encodings: a byte-order mark selects UTF-8 or UTF-16; without one
// the system ANSI code page is used.
#include <string>
#include <vector>

#include "core/UString.h"

namespace quillon {

enum class TextEncoding { Ansi, Utf8, Utf16LE, Utf16BE };

// Decodes `bytes`, dropping a byte-order mark; `encoding` tells which was found.
String DecodeText(std::string_view bytes, TextEncoding& encoding);
// Encodes `text`, with the encoding's byte-order mark when `withBom` (never for Ansi).
std::string EncodeText(StringView text, TextEncoding encoding, bool withBom);

// Splits at CR LF, lone LF and lone CR. A final line break does not make an
// empty last line.
std::vector<String> SplitLines(StringView text);
// Calls `line` with each of those lines, as a view into `text`.
template <class Line>
void ForEachLine(StringView text, Line line) {
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' || text[i] == u'\n') {
      line(text.substr(start, i - start));
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      start = i + 1;
    }
  }
  if (start < text.size()) line(text.substr(start));
}

} // namespace quillon
