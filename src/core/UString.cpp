#include "core/UString.h"

#include <cstdint>
#include <cstring>

#include "core/CoreStrings.h"
#include "core/Exceptions.h"

namespace quillon {

String FromUtf8(std::string_view s) {
  String out;
  out.reserve(s.size());
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    int len = (b >= 0xF0 && b <= 0xF4) ? 4 : (b >= 0xE0) && b <= 0xEF ? 3 : (b >= 0xC2 && b <= 0xDF) ? 2 : 0;
    if (len == 0 || i + len > n) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    uint32_t cp = b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      unsigned char c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!ok || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(char16_t(0xD800 + (cp >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
    i += len;
  }
  return out;
}

std::string ToUtf8(StringView s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(char(cp));
    } else if (cp < 0x800) {
      out.push_back(char(0xC0 | (cp >> 6)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(char(0xE0 | (cp >> 12)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (cp >> 18)));
      out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

String UpperCaseAscii(StringView s) {
  String r(s);
  for (auto& c : r)
    if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
  return r;
}

String LowerCaseAscii(StringView s) {
  String r(s);
  for (auto& c : r)
    if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
  return r;
}

std::string UpperCaseAscii(std::string_view s) {
  std::string r(s);
  for (auto& c : r)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return r;
}

bool SameTextAscii(StringView a, StringView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = char16_t(x - 32);
    if (y >= u'a' && y <= u'z') y = char16_t(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Four code units at a time: a key is checked on every lookup.
bool IsAscii(StringView s) {
  const Char* p = s.data();
  size_t n = s.size();
  uint64_t any = 0;
  for (; n >= 4; p += 4, n -= 4) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    any |= w;
  }
  for (; n; ++p, --n) any |= *p;
  return (any & 0xFF80FF80FF80FF80ull) == 0;
}

String TrimLeft(StringView s) {
  size_t i = 0;
  while (i < s.size() && s[i] <= u' ') ++i;
  return String(s.substr(i));
}

String TrimRight(StringView s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] <= u' ') --n;
  return String(s.substr(0, n));
}

StringView TrimView(StringView s) {
  size_t i = 0, n = s.size();
  while (n > 0 && s[n - 1] <= u' ') --n;
  while (i < n && s[i] <= u' ') ++i;
  return s.substr(i, n - i);
}

String Trim(StringView s) { return String(TrimView(s)); }

namespace {
// The sign goes into the same buffer: prepending it to a finished string trips
// a false -Wrestrict in GCC 12 at -O3.
String Decimal(uint64_t v, bool negative) {
  char16_t buf[24];
  int i = 24;
  do {
    buf[--i] = char16_t(u'0' + v % 10);
    v /= 10;
  } while (v);
  if (negative) buf[--i] = u'-';
  return String(buf + i, buf + 24);
}
} // namespace

String UIntToStr(uint64_t v) { return Decimal(v, false); }

String IntToStr(int64_t v) { return v < 0 ? Decimal(uint64_t(0) - uint64_t(v), true) : Decimal(uint64_t(v), false); }

namespace {
String Hex(uint64_t v, bool upper) {
  const char16_t* digits = upper ? u"0123456789ABCDEF" : u"0123456789abcdef";
  char16_t buf[20];
  int i = 20;
  do {
    buf[--i] = digits[v & 15];
    v >>= 4;
  } while (v);
  return String(buf + i, buf + 20);
}
} // namespace

namespace {
// The error for a pattern that does not fit its arguments. Filled by hand:
// Format itself must not be used on the way to its own error.
EConvertError InvalidFormat(StringView fmt) {
  String text = LoadResText(restext::SInvalidFormat);
  const size_t at = text.find(u"%s");
  if (at != String::npos) text.replace(at, 2, fmt);
  return EConvertError(std::move(text));
}

} // namespace

String Format(StringView fmt, std::initializer_list<FormatArg> args) {
  String out;
  auto arg = args.begin();
  for (size_t i = 0; i < fmt.size(); ++i) {
    char16_t c = fmt[i];
    if (c != u'%') {
      out.push_back(c);
      continue;
    }
    if (++i >= fmt.size()) throw InvalidFormat(fmt);
    if (fmt[i] == u'%') {
      out.push_back(u'%');
      continue;
    }
    bool left = false;
    if (fmt[i] == u'-') {
      left = true;
      ++i;
    }
    size_t width = 0;
    while (i < fmt.size() && fmt[i] >= u'0' && fmt[i] <= u'9') width = width * 10 + (fmt[i++] - u'0');
    if (i >= fmt.size() || arg == args.end()) throw InvalidFormat(fmt);
    const auto& v = arg->value();
    ++arg;
    String piece;
    switch (fmt[i]) {
    case u's':
      if (auto p = std::get_if<String>(&v)) piece = *p;
      else throw InvalidFormat(fmt);
      break;
    case u'd':
      if (auto p = std::get_if<int64_t>(&v)) piece = IntToStr(*p);
      else if (auto q = std::get_if<uint64_t>(&v)) piece = UIntToStr(*q);
      else throw InvalidFormat(fmt);
      break;
    case u'u':
      if (auto p = std::get_if<int64_t>(&v)) piece = UIntToStr(uint32_t(*p));
      else if (auto q = std::get_if<uint64_t>(&v)) piece = UIntToStr(*q);
      else throw InvalidFormat(fmt);
      break;
    case u'x':
    case u'X':
      if (auto p = std::get_if<int64_t>(&v)) piece = Hex(uint32_t(*p), fmt[i] == u'X');
      else if (auto q = std::get_if<uint64_t>(&v)) piece = Hex(*q, fmt[i] == u'X');
      else throw InvalidFormat(fmt);
      break;
    default: throw InvalidFormat(fmt);
    }
    if (piece.size() < width) {
      String pad(width - piece.size(), u' ');
      piece = left ? piece + pad : pad + piece;
    }
    out += piece;
  }
  return out;
}

} // namespace quillon
