#include "foundation/RegParams.h"

#include "core/SysUtils.h"

namespace quillon {

double TolerantStrToFloat(StringView text) {
  const Char decimal = FormatSettings::DecimalSeparator();
  double v = 0;
  // With ',' for thousands and '.' for decimals, "1,234.5" skips the standard conversion and is
  // filtered to "1234.5" below, while "12 kg" gets here, fails to convert and is filtered to "12".
  if (text.find(FormatSettings::ThousandSeparator()) == StringView::npos && TryStrToFloat(text, v)) return v;

  // Grouped or decorated numbers ("1,234.5", "12 kg"): keep digits and the
  // decimal separator only. The separator is compared on its low byte.
  const Char decimalLow = Char(decimal & 0xFF);
  String kept;
  for (Char c : text)
    if (c < 256 && ((c >= u'0' && c <= u'9') || c == decimalLow)) kept.push_back(c);
  if (Trim(kept).empty()) return 0;
  return TryStrToFloat(kept, v) ? v : 0;
}

String ExeKeyName(StringView exePath) {
  // The colon counts as a separator too, so a drive-relative "C:agent.exe" also yields
  // "agent.exe".
  const size_t slash = exePath.find_last_of(u"\\/:");
  StringView name = slash == StringView::npos ? exePath : exePath.substr(slash + 1);
  // Always four characters, not up to the last dot: "setup.1.exe" -> "SETUP.1".
  name = name.size() > 4 ? name.substr(0, name.size() - 4) : StringView();
  return UpperCaseAscii(name);
}

String RegParamKeyPath(StringView exePath) { return u"SOFTWARE\\OSTREL\\" + ExeKeyName(exePath); }

String RegPolicyKeyPath(StringView exePath) { return u"SOFTWARE\\Policies\\OSTREL\\" + ExeKeyName(exePath); }

String RegValueName(StringView section, StringView key) { return UpperCaseAscii(section) + u"_" + UpperCaseAscii(key); }

void ApplyDefaultText(TParamKind kind, const String& defaultText, Variant& value) {
  switch (kind) {
  case pkString: value = defaultText; break;
  case pkInteger: value = StrToIntDef(defaultText, 0); break;
  case pkFloat: value = TolerantStrToFloat(defaultText); break;
  case pkBoolean: value = StrToIntDef(defaultText, 0) != 0; break;
  default: break;
  }
}

String RegStringOf(const Variant& value) { return value.ToString(); }
int32_t RegIntegerOf(const Variant& value) { return StrToIntDef(value.ToString(), 0); }
double RegFloatOf(const Variant& value) { return TolerantStrToFloat(value.ToString()); }
bool RegBooleanOf(const Variant& value) { return value.ToBool(); }

} // namespace quillon
