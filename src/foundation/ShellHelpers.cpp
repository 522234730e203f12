#include "foundation/ShellHelpers.h"

#include "core/Platform.h"

namespace quillon {

String GetDefaultLanguageTag() {
  // The whole identifier: Brazilian Portuguese (0x0416) is not pt-PT.
  return platform::SystemDefaultLangID() == 0x0816 ? u"pt-PT" : u"en-GB";
}

} // namespace quillon
