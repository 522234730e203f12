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
// The same lines, as views into `text`.
std::vector<StringView> SplitLineViews(StringView text);

} // namespace quillon
