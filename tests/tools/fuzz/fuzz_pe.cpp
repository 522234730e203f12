// libFuzzer target: the program texts read from a PE image. Any input gives
// texts or an Exception naming the damage, within work linear in its size
// (libFuzzer's time-out catches a walk that is not) and without a read
// outside the bytes (AddressSanitizer; the image is an exact-size copy).
#include <cstddef>
#include <cstdint>
#include <string>

#include "ProgramTexts.h"
#include "core/Exceptions.h"

using namespace quillon;
using namespace quillon::dict;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string image(reinterpret_cast<const char*>(data), size);
  try {
    for (const ProgramText& t : ReadProgramTexts(image)) {
      if (t.where.empty() || t.text.empty()) __builtin_trap(); // empty strings are left out
      (void)IsTranslatable(t.text);
    }
  } catch (const Exception& e) {
    if (e.Message().rfind(u"not a readable PE image: ", 0) != 0) __builtin_trap();
  }
  return 0;
}
