// The interface language follows the system's default language identifier.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/ShellHelpers.h"

using namespace quillon;

#ifdef _WIN32
// Under wine the identifier comes from the session's locale: ctest runs this
// once in the default (English) session and once, with QUILLON_WINE_LANG=pt,
// in the session started under pt_PT, where it is 0x0816.
TEST(LanguageTag, FollowsTheSessionLanguage) {
  const char* lang = std::getenv("QUILLON_WINE_LANG");
  const bool portuguese = lang && std::string(lang) == "pt";
  EXPECT_EQ(GetDefaultLanguageTag(), portuguese ? u"pt-PT" : u"en-GB");
}
#else
TEST(LanguageTag, OnlyPortugueseOfPortugalGivesPtPT) {
  const struct {
    const char* langId;
    const char16_t* tag;
  } cases[] = {
      {"0x0816", u"pt-PT"}, {"0x0416", u"en-GB"}, {"0x0409", u"en-GB"}, {"0x0809", u"en-GB"}, {"0x0016", u"en-GB"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.langId);
    ::setenv("QUILLON_LANGID", c.langId, 1);
    EXPECT_EQ(GetDefaultLanguageTag(), c.tag);
  }
  ::unsetenv("QUILLON_LANGID");
}
#endif
