// The portable rules of the registry parameter store: number conversion,
// key and value names, defaults and the values a write stores.
#include <gtest/gtest.h>

#include "core/Exceptions.h"
#include "core/SysUtils.h"
#include "foundation/RegParams.h"

namespace quillon {
namespace {

// Restores the process-wide separators the conversions read.
class SeparatorsTest : public ::testing::Test {
protected:
  // Runs before each test body, so the saved pair is what was in force before the test called
  // Use().
  void SetUp() override {
    savedDecimal_ = FormatSettings::DecimalSeparator();
    savedThousand_ = FormatSettings::ThousandSeparator();
  }
  // GoogleTest calls this after a failed assertion as well, so later tests in the process don't
  // inherit changed separators.
  void TearDown() override {
    FormatSettings::SetDecimalSeparator(savedDecimal_);
    FormatSettings::SetThousandSeparator(savedThousand_);
  }
  // Takes the decimal separator first, then the thousand separator. Both may be the same
  // character, which one of the tests relies on.
  static void Use(Char decimal, Char thousand) {
    FormatSettings::SetDecimalSeparator(decimal);
    FormatSettings::SetThousandSeparator(thousand);
  }

private:
  Char savedDecimal_ = u'.';
  Char savedThousand_ = u',';
};

struct FloatCase {
  const char16_t* text;
  double expected;
};

using TolerantStrToFloatTest = SeparatorsTest;

// Text that can't be converted gives 0 instead of an error. A thousand separator in the text sends
// it through a filter that keeps digits but loses the sign, so `-1,234.5` becomes 1234.5 while
// `-12.5`, without a comma, stays negative. `1.2.3` has two decimal points and gives 0.
TEST_F(TolerantStrToFloatTest, CommaGroupsPointDecimals) {
  Use(u'.', u',');
  const FloatCase cases[] = {
      {u"1,234.5", 1234.5},
      {u"-1,234.5", 1234.5}, // grouped: the filter drops the sign
      {u"-12.5", -12.5},
      {u"2.5E3", 2500},
      {u"12 kg", 12},
      {u"abc", 0},
      {u"", 0},
      {u"1.2.3", 0},
      {u"  7.25  ", 7.25},
      {u"12\u20AC", 12},
      {u"\u0661\u0662", 0}, // characters from 256 up are dropped
      {u"1e", 1},
      {u"+3", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    EXPECT_DOUBLE_EQ(TolerantStrToFloat(c.text), c.expected);
  }
}

// With one character in both roles, a point also marks the text as grouped: `-0.25` loses its sign
// just as `-1,234.5` does above. The points themselves stay, so `1.234.5` has two decimal points
// and gives 0.
TEST_F(TolerantStrToFloatTest, PointForGroupsAndDecimals) {
  Use(u'.', u'.');
  const FloatCase cases[] = {{u"0.25", 0.25}, {u"-0.25", 0.25}, {u"1.234.5", 0}, {u"3", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    EXPECT_DOUBLE_EQ(TolerantStrToFloat(c.text), c.expected);
  }
}

// The roles are swapped here, so the point in `2.5` is a group mark and disappears, leaving 25.
// `-2,5` has no group mark and keeps its sign.
TEST_F(TolerantStrToFloatTest, CommaDecimalsPointGroups) {
  Use(u',', u'.');
  const FloatCase cases[] = {{u"1.234,5", 1234.5}, {u"2,5", 2.5}, {u"2.5", 25}, {u"-2,5", -2.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    EXPECT_DOUBLE_EQ(TolerantStrToFloat(c.text), c.expected);
  }
}

// The last four characters go whatever they are, with no look for a dot: `agentexe` gives `AGEN`,
// and a name of four characters gives an empty key. The folder part ends at a slash, a backslash
// or the colon of a drive.
TEST(ExeKeyNameTest, CutsFourCharactersAndUpperCasesAscii) {
  struct Case {
    const char16_t* path;
    const char16_t* key;
  } const cases[] = {
      {u"C:\\Program Files\\Agent\\agent.exe", u"AGENT"},
      {u"D:\\x\\setup.1.exe", u"SETUP.1"},
      {u"agentexe", u"AGEN"},
      {u"C:\\tools\\Mixed.Name.EXE", u"MIXED.NAME"},
      {u"/opt/quillon/quillon.exe", u"QUILLON"},
      {u"C:agent.exe", u"AGENT"},
      {u"C:\\x\\\u00e7edilha.exe", u"\u00e7EDILHA"}, // only a..z change
      {u"C:\\x\\abcde", u"A"},
      {u"C:\\x\\abcd", u""},
      {u"C:\\x\\a.ex", u""},
      {u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.path));
    EXPECT_EQ(ExeKeyName(c.path), c.key);
  }
  // The path is a fixed prefix plus the key name, so an empty name leaves the prefix with its
  // trailing backslash.
  EXPECT_EQ(RegParamKeyPath(u"C:\\x\\agent.exe"), u"SOFTWARE\\OSTREL\\AGENT");
  EXPECT_EQ(RegParamKeyPath(u"C:\\x\\a.ex"), u"SOFTWARE\\OSTREL\\");
}

// Section and key are joined by one underscore, which remains even when both are empty. Accented
// letters and blanks pass through unchanged.
TEST(RegValueNameTest, UpperCasesAsciiLettersOnly) {
  EXPECT_EQ(RegValueName(u"APP", u"DEBUG"), u"APP_DEBUG");
  EXPECT_EQ(RegValueName(u"app", u"debug"), u"APP_DEBUG");
  EXPECT_EQ(RegValueName(u"s\u00e9c", u"k\u00eay 1"), u"S\u00e9C_K\u00eaY 1");
  EXPECT_EQ(RegValueName(u"", u""), u"_");
}

using DefaultTextTest = SeparatorsTest;

// Default texts are converted without errors. A boolean is read as an integer and compared with
// zero, so `7` is true while `True`, being no integer, is false. Strings keep their blanks.
TEST_F(DefaultTextTest, ConvertsByKind) {
  Use(u'.', u',');
  struct Case {
    TParamKind kind;
    const char16_t* text;
    Variant expected;
  } const cases[] = {
      {pkInteger, u"", Variant(int32_t(0))},
      {pkInteger, u"abc", Variant(int32_t(0))},
      {pkInteger, u"1.5", Variant(int32_t(0))},
      {pkInteger, u"$1F", Variant(int32_t(31))},
      {pkInteger, u"0x1F", Variant(int32_t(31))},
      {pkInteger, u" -7", Variant(int32_t(-7))},
      {pkInteger, u"99999999999", Variant(int32_t(0))},
      {pkBoolean, u"True", Variant(false)},
      {pkBoolean, u"1", Variant(true)},
      {pkBoolean, u"0", Variant(false)},
      {pkBoolean, u"7", Variant(true)},
      {pkBoolean, u"", Variant(false)},
      {pkFloat, u"1,234.5", Variant(1234.5)},
      {pkFloat, u"abc", Variant(0.0)},
      {pkFloat, u"2.5", Variant(2.5)},
      {pkString, u"", Variant(String())},
      {pkString, u" as is ", Variant(String(u" as is "))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << int(c.kind) << " text '" << ToUtf8(c.text) << "'");
    // Starting from a text that no row expects shows that the call really assigned a value, even
    // where the result is 0 or empty.
    Variant v(u"untouched");
    ApplyDefaultText(c.kind, c.text, v);
    EXPECT_EQ(v, c.expected);
  }
}

// Codes outside the four kinds must leave the variant as it was, not clear it.
TEST_F(DefaultTextTest, UnknownKindLeavesTheValue) {
  Variant v(int32_t(42));
  ApplyDefaultText(TParamKind(4), u"7", v);
  EXPECT_EQ(v, Variant(int32_t(42)));
  ApplyDefaultText(TParamKind(255), u"7", v);
  EXPECT_EQ(v, Variant(int32_t(42)));
}

using StoredValueTest = SeparatorsTest;

// A value is turned into text first and then into the stored type, so 1.5 written as an integer
// becomes 0 and is not rounded, and a double keeps only the digits its text shows.
TEST_F(StoredValueTest, WritesGoThroughTheTextForm) {
  Use(u'.', u',');
  EXPECT_EQ(RegIntegerOf(Variant(int32_t(-12))), -12);
  EXPECT_EQ(RegIntegerOf(Variant(u"$10")), 16);
  EXPECT_EQ(RegIntegerOf(Variant(u"")), 0);
  EXPECT_EQ(RegIntegerOf(Variant(1.5)), 0);  // "1.5" is no integer
  EXPECT_EQ(RegIntegerOf(Variant(true)), 0); // "True" is no integer

  EXPECT_DOUBLE_EQ(RegFloatOf(Variant(1.0 / 3.0)), 0.333333333333333); // 15 significant digits
  EXPECT_DOUBLE_EQ(RegFloatOf(Variant(int32_t(5))), 5);
  // The comma is the thousand separator set above, so it is removed and `1,5` becomes 15.
  EXPECT_DOUBLE_EQ(RegFloatOf(Variant(u"1,5")), 15);
  EXPECT_DOUBLE_EQ(RegFloatOf(Variant(u"x")), 0);

  // Booleans follow other rules than default texts: the word `true` counts as true here, and a
  // text that is neither a number nor a truth value throws instead of falling back to false.
  EXPECT_TRUE(RegBooleanOf(Variant(int32_t(7))));
  EXPECT_FALSE(RegBooleanOf(Variant(0.0)));
  EXPECT_TRUE(RegBooleanOf(Variant(u"true")));
  EXPECT_FALSE(RegBooleanOf(Variant(u"0")));
  EXPECT_THROW(RegBooleanOf(Variant(u"maybe")), EConvertError);

  EXPECT_EQ(RegStringOf(Variant(2.5)), u"2.5");
  EXPECT_EQ(RegStringOf(Variant(true)), u"True");
  EXPECT_EQ(RegStringOf(Variant(int32_t(-3))), u"-3");
  EXPECT_EQ(RegStringOf(Variant()), u"");
}

} // namespace
} // namespace quillon
