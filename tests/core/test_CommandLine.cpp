#include <gtest/gtest.h>

#include "core/CommandLine.h"

using namespace quillon;

namespace {

TEST(SplitCommandLine, QuotesAndBackslashes) {
  struct Case {
    const char16_t* line;
    std::vector<String> args;
  };
  const Case cases[] = {
      {u"", {u""}},
      {u"prog.exe", {u"prog.exe"}},
      {u"prog.exe /INSTALL -silent", {u"prog.exe", u"/INSTALL", u"-silent"}},
      {u"prog.exe \t a  \t b \t ", {u"prog.exe", u"a", u"b"}},
      // The program name keeps its backslashes and ends at the closing quote.
      {u"\"C:\\Program Files\\Q\\Quillon.exe\" /SILENT", {u"C:\\Program Files\\Q\\Quillon.exe", u"/SILENT"}},
      {u"C:\\q\\Quillon.exe\\\" x", {u"C:\\q\\Quillon.exe\\\"", u"x"}},
      {u"\"a b\"c d", {u"a b", u"c", u"d"}},
      {u"p \"a b\" c", {u"p", u"a b", u"c"}},
      {u"p a\"b c\"d e", {u"p", u"ab cd", u"e"}},
      {u"p \"\" x", {u"p", u"", u"x"}},
      {u"p \\\"a\\\"", {u"p", u"\"a\""}},
      {u"p a\\\\\"b c\"", {u"p", u"a\\b c"}},
      {u"p a\\\\\\\"b", {u"p", u"a\\\"b"}},
      {u"p a\\\\b c\\", {u"p", u"a\\\\b", u"c\\"}},
      {u"p \"C:\\dir\\\\\" x", {u"p", u"C:\\dir\\", u"x"}},
      {u"p \"a\"\"b\" c", {u"p", u"a\"b", u"c"}},
      {u"p \"unterminated arg", {u"p", u"unterminated arg"}},
  };
  for (const Case& c : cases) {
    std::vector<String> got = SplitCommandLine(c.line);
    EXPECT_EQ(got, c.args) << ToUtf8(c.line);
  }
}

} // namespace
