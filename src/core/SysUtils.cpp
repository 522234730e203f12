#include "core/SysUtils.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/CoreStrings.h"
#include "core/Exceptions.h"
#include "core/Platform.h"

namespace quillon {

namespace {
std::atomic<Char> gDecimal{u'.'};
std::atomic<Char> gThousand{u','};
} // namespace

Char FormatSettings::DecimalSeparator() { return gDecimal.load(std::memory_order_relaxed); }
Char FormatSettings::ThousandSeparator() { return gThousand.load(std::memory_order_relaxed); }
void FormatSettings::SetDecimalSeparator(Char c) { gDecimal.store(c, std::memory_order_relaxed); }
void FormatSettings::SetThousandSeparator(Char c) { gThousand.store(c, std::memory_order_relaxed); }

void InitFormatSettings() {
  gDecimal = platform::RegionalDecimalSeparator();
  gThousand = platform::RegionalThousandSeparator();
}

bool TryStrToInt(StringView s, int32_t& value) {
  size_t i = 0;
  while (i < s.size() && s[i] == u' ') ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) neg = s[i++] == u'-';
  bool hex = false;
  if (i < s.size() && s[i] == u'$') {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
    hex = true;
    i += 2;
  }
  if (i >= s.size()) return false;
  uint64_t acc = 0;
  for (; i < s.size(); ++i) {
    Char c = s[i];
    unsigned d;
    if (c >= u'0' && c <= u'9') d = c - u'0';
    else if (hex && c >= u'a' && c <= u'f') d = c - u'a' + 10;
    else if (hex && c >= u'A' && c <= u'F') d = c - u'A' + 10;
    else return false;
    acc = acc * (hex ? 16 : 10) + d;
    if (acc > 0xFFFFFFFFull) return false;
  }
  if (hex) {
    // Hexadecimal texts give the 32-bit pattern ($FFFFFFFF is -1).
    uint32_t bits = uint32_t(acc);
    value = int32_t(neg ? uint32_t(0) - bits : bits);
    return true;
  }
  if (neg ? acc > 0x80000000ull : acc > 0x7FFFFFFFull) return false;
  value = neg ? int32_t(-int64_t(acc)) : int32_t(acc);
  return true;
}

int32_t StrToIntDef(StringView s, int32_t def) {
  int32_t v;
  return TryStrToInt(s, v) ? v : def;
}

int32_t StrToInt(StringView s) {
  int32_t v;
  if (!TryStrToInt(s, v)) throw EConvertError(FormatResText(restext::SInvalidInteger, {String(s)}));
  return v;
}

bool TryStrToFloat(StringView s, double& value) {
  const Char sep = FormatSettings::DecimalSeparator();
  std::string ascii;
  size_t i = 0, n = s.size();
  while (i < n && s[i] <= u' ') ++i;
  while (n > i && s[n - 1] <= u' ') --n;
  if (i < n && (s[i] == u'+' || s[i] == u'-')) ascii.push_back(char(s[i++]));
  size_t digits = 0;
  bool seenSep = false;
  for (; i < n; ++i) {
    Char c = s[i];
    if (c >= u'0' && c <= u'9') {
      ascii.push_back(char(c));
      ++digits;
    } else if (c == sep && !seenSep) {
      seenSep = true;
      ascii.push_back('.');
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  if (i < n && (s[i] == u'e' || s[i] == u'E')) {
    ascii.push_back('e');
    ++i;
    if (i < n && (s[i] == u'+' || s[i] == u'-')) ascii.push_back(char(s[i++]));
    size_t expDigits = 0;
    for (; i < n && s[i] >= u'0' && s[i] <= u'9'; ++i, ++expDigits) ascii.push_back(char(s[i]));
    if (expDigits == 0) return false;
  }
  if (i != n) return false;
  // strtod reads the C locale's '.', which the text now uses.
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(ascii.c_str(), &end);
  if (end != ascii.c_str() + ascii.size() || std::isinf(v)) return false;
  value = v;
  return true;
}

double StrToFloat(StringView s) {
  double v;
  if (!TryStrToFloat(s, v)) throw EConvertError(FormatResText(restext::SInvalidFloat, {String(s)}));
  return v;
}

String FloatToStr(double v) {
  if (std::isnan(v)) return u"NAN";
  if (std::isinf(v)) return v > 0 ? u"INF" : u"-INF";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15G", v);
  std::string t(buf);
  // %G writes exponents as E+20 / E-05; the general form writes E20 / E-5.
  size_t e = t.find('E');
  std::string mant = e == std::string::npos ? t : t.substr(0, e);
  std::string exp = e == std::string::npos ? "" : t.substr(e + 1);
  if (mant.find('.') != std::string::npos) {
    while (!mant.empty() && mant.back() == '0') mant.pop_back();
    if (!mant.empty() && mant.back() == '.') mant.pop_back();
  }
  String out;
  for (char c : mant) out.push_back(c == '.' ? FormatSettings::DecimalSeparator() : Char(c));
  if (!exp.empty()) {
    bool neg = exp[0] == '-';
    size_t k = (exp[0] == '+' || exp[0] == '-') ? 1 : 0;
    while (k + 1 < exp.size() && exp[k] == '0') ++k;
    out += neg ? u"E-" : u"E";
    out += FromUtf8(exp.substr(k));
  }
  return out;
}

bool TryStrToBool(StringView s, bool& value) {
  if (SameTextAscii(s, u"True")) {
    value = true;
    return true;
  }
  if (SameTextAscii(s, u"False")) {
    value = false;
    return true;
  }
  double d;
  if (TryStrToFloat(s, d)) {
    value = d != 0;
    return true;
  }
  return false;
}

bool StrToBool(StringView s) {
  bool b;
  if (!TryStrToBool(s, b)) throw EConvertError(FormatResText(restext::SInvalidBoolean, {String(s)}));
  return b;
}

String BoolToStr(bool b) { return b ? u"True" : u"False"; }

String ChangeFileExt(const String& path, const String& extension) {
  const size_t dot = path.find_last_of(u".\\/:");
  if (dot == String::npos || path[dot] != u'.') return path + extension;
  return path.substr(0, dot) + extension;
}

} // namespace quillon
