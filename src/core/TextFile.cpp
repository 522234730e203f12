#include "core/TextFile.h"

#include "core/Platform.h"

namespace quillon {

String DecodeText(std::string_view b, TextEncoding& enc) {
  if (b.size() >= 3 && uint8_t(b[0]) == 0xEF && uint8_t(b[1]) == 0xBB && uint8_t(b[2]) == 0xBF) {
    enc = TextEncoding::Utf8;
    return FromUtf8(b.substr(3));
  }
  if (b.size() >= 2 &&
      ((uint8_t(b[0]) == 0xFF && uint8_t(b[1]) == 0xFE) || (uint8_t(b[0]) == 0xFE && uint8_t(b[1]) == 0xFF))) {
    bool le = uint8_t(b[0]) == 0xFF;
    enc = le ? TextEncoding::Utf16LE : TextEncoding::Utf16BE;
    String out;
    out.reserve((b.size() - 2) / 2);
    for (size_t i = 2; i + 1 < b.size(); i += 2) {
      uint8_t lo = uint8_t(b[le ? i : i + 1]), hi = uint8_t(b[le ? i + 1 : i]);
      out.push_back(char16_t(lo | (hi << 8)));
    }
    return out;
  }
  enc = TextEncoding::Ansi;
  return platform::CodePageToWide(platform::AnsiCodePage(), b);
}

std::string EncodeText(StringView text, TextEncoding enc, bool withBom) {
  switch (enc) {
  case TextEncoding::Ansi: return platform::WideToCodePage(platform::AnsiCodePage(), text);
  case TextEncoding::Utf8: return (withBom ? std::string("\xEF\xBB\xBF") : std::string()) + ToUtf8(text);
  case TextEncoding::Utf16LE:
  case TextEncoding::Utf16BE: {
    bool le = enc == TextEncoding::Utf16LE;
    std::string out;
    out.reserve(text.size() * 2 + 2);
    if (withBom) out += le ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t c : text) {
      char lo = char(c & 0xFF), hi = char(c >> 8);
      out.push_back(le ? lo : hi);
      out.push_back(le ? hi : lo);
    }
    return out;
  }
  }
  return {};
}

std::vector<String> SplitLines(StringView text) {
  std::vector<String> lines;
  ForEachLine(text, [&lines](StringView line) { lines.emplace_back(line); });
  return lines;
}

} // namespace quillon
