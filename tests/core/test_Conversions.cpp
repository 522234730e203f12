#include <gtest/gtest.h>

#include "core/Exceptions.h"
#include "core/SysUtils.h"
#include "core/Variant.h"

using namespace quillon;

namespace {

struct IntCase {
  const char16_t* text;
  bool ok;
  int32_t value;
};

TEST(Conversions, IntegerTexts) {
  const IntCase cases[] = {
      {u"0", true, 0},
      {u"42", true, 42},
      {u"  -17", true, -17},
      {u"+5", true, 5},
      {u"$1F", true, 31},
      {u"0x1F", true, 31},
      {u"0X1f", true, 31},
      {u"-$10", true, -16},
      {u"$FFFFFFFF", true, -1},
      {u"2147483647", true, 2147483647},
      {u"-2147483648", true, INT32_MIN},
      {u"2147483648", false, 0},
      {u"", false, 0},
      {u"abc", false, 0},
      {u"1.5", false, 0},
      {u"12 ", false, 0},
      {u"$", false, 0},
      {u"0x", false, 0},
      {u"$100000000", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    int32_t v = -999;
    EXPECT_EQ(TryStrToInt(c.text, v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
    EXPECT_EQ(StrToIntDef(c.text, 7), c.ok ? c.value : 7);
  }
  EXPECT_THROW(StrToInt(u"x"), EConvertError);
}

TEST(Conversions, IntegersToText) {
  EXPECT_EQ(IntToStr(0), u"0");
  EXPECT_EQ(IntToStr(-7), u"-7");
  EXPECT_EQ(IntToStr(INT64_MAX), u"9223372036854775807");
  EXPECT_EQ(IntToStr(INT64_MIN), u"-9223372036854775808");
  EXPECT_EQ(UIntToStr(UINT64_MAX), u"18446744073709551615");
}

TEST(Conversions, FloatTextsFollowTheDecimalSeparator) {
  struct Case {
    Char sep;
    const char16_t* text;
    bool ok;
    double value;
  } cases[] = {
      {u'.', u"1.5", true, 1.5}, {u'.', u"-12.5", true, -12.5}, {u'.', u"2.5E3", true, 2500}, {u'.', u" 7 ", true, 7},
      {u'.', u"1,5", false, 0},  {u'.', u"1.2.3", false, 0},    {u'.', u"", false, 0},        {u'.', u"e5", false, 0},
      {u'.', u"1e", false, 0},   {u',', u"1,5", true, 1.5},     {u',', u"1.5", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    FormatSettings::SetDecimalSeparator(c.sep);
    double v = 0;
    EXPECT_EQ(TryStrToFloat(c.text, v), c.ok);
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value);
    }
  }
  FormatSettings::SetDecimalSeparator(u'.');
}

TEST(Conversions, GeneralFloatTextKeepsFifteenDigits) {
  FormatSettings::SetDecimalSeparator(u'.');
  EXPECT_EQ(FloatToStr(1.5), u"1.5");
  EXPECT_EQ(FloatToStr(0.1 + 0.2), u"0.3");
  EXPECT_EQ(FloatToStr(-2), u"-2");
  EXPECT_EQ(FloatToStr(1e20), u"1E20");
  EXPECT_EQ(FloatToStr(1.25e-7), u"1.25E-7");
  EXPECT_EQ(FloatToStr(123456789012345678.0), u"1.23456789012346E17");
  FormatSettings::SetDecimalSeparator(u',');
  EXPECT_EQ(FloatToStr(1.5), u"1,5");
  FormatSettings::SetDecimalSeparator(u'.');
}

TEST(Conversions, Booleans) {
  bool b = false;
  for (auto t : {u"True", u"true", u"1", u"-3", u"2.5"}) {
    SCOPED_TRACE(ToUtf8(t));
    EXPECT_TRUE(TryStrToBool(t, b));
    EXPECT_TRUE(b);
  }
  for (auto t : {u"False", u"FALSE", u"0"}) {
    SCOPED_TRACE(ToUtf8(t));
    EXPECT_TRUE(TryStrToBool(t, b));
    EXPECT_FALSE(b);
  }
  EXPECT_THROW(StrToBool(u"yes"), EConvertError);
}

TEST(Variant, TextFormsAndBooleans) {
  FormatSettings::SetDecimalSeparator(u'.');
  EXPECT_EQ(Variant(int32_t(-5)).ToString(), u"-5");
  EXPECT_EQ(Variant(2.5).ToString(), u"2.5");
  EXPECT_EQ(Variant(true).ToString(), u"True");
  EXPECT_EQ(Variant(String(u"x")).ToString(), u"x");
  EXPECT_TRUE(Variant(int32_t(7)).ToBool());
  EXPECT_FALSE(Variant(0.0).ToBool());
  EXPECT_TRUE(Variant(String(u"True")).ToBool());
  EXPECT_THROW(Variant(String(u"maybe")).ToBool(), EConvertError);
}

TEST(Format, WidthsAndErrors) {
  EXPECT_EQ(Format(u"%20s: %s", {u"12/05/2026 10:00:00", u"hi"}), u" 12/05/2026 10:00:00: hi");
  EXPECT_EQ(Format(u"%3s|", {u"abcdef"}), u"abcdef|");
  EXPECT_EQ(Format(u"%-4s|%d|%u|%x|%%", {u"a", -3, 7u, 255}), u"a   |-3|7|ff|%");
  EXPECT_THROW(Format(u"%s %s", {u"one"}), EConvertError);
  EXPECT_THROW(Format(u"%d", {u"text"}), EConvertError);
}

} // namespace
