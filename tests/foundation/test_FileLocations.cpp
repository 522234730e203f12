// Folder paths handed between modules end in a backslash.
#include <gtest/gtest.h>

#include "foundation/FileLocations.h"

using namespace quillon;

TEST(FileLocations, AddTrailingBackslash) {
  const struct {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {{u"", u""},       {u"C:", u"C:\\"}, {u"C:\\", u"C:\\"}, {u"C:\\data", u"C:\\data\\"},
               {u"a/", u"a/\\"}, {u"\\", u"\\"},   {u" ", u" \\"},     {u"x\\\\", u"x\\\\"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.in));
    EXPECT_EQ(AddTrailingBackslash(c.in), c.out);
  }
}
