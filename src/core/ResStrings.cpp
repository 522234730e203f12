#include "core/ResStrings.h"

#include <atomic>

namespace quillon {

namespace {
// Atomic: texts are fetched on any thread, also while the routing is cleared.
std::atomic<ResStringRouting> g_routing{nullptr};
} // namespace

void SetResStringRouting(ResStringRouting routing) { g_routing.store(routing); }
ResStringRouting GetResStringRouting() { return g_routing.load(); }

String LoadResString(const TResStringRec* rec) {
  if (ResStringRouting routing = g_routing.load()) return routing(rec);
  return LoadResourceStringUntranslated(rec);
}

String LoadResText(const char16_t* text) {
  const TResStringRec rec{nullptr, reinterpret_cast<uintptr_t>(text)};
  return LoadResString(&rec);
}

namespace {
// The conversions of a pattern ("%%" is none).
size_t ConversionCount(StringView pattern) {
  size_t n = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != u'%') continue;
    if (i + 1 < pattern.size() && pattern[i + 1] == u'%') ++i;
    else ++n;
  }
  return n;
}
} // namespace

String FormatResString(const TResStringRec& rec, std::initializer_list<FormatArg> args) {
  // The translation is the dictionary's, not the program's: anything wrong
  // with it falls back.
  try {
    const String translated = LoadResString(&rec);
    if (ConversionCount(translated) == args.size()) return Format(translated, args);
  } catch (...) {
  }
  String builtIn = LoadResourceStringUntranslated(&rec);
  try {
    return Format(builtIn, args);
  } catch (...) {
    return builtIn;
  }
}

String FormatResText(const char16_t* text, std::initializer_list<FormatArg> args) {
  const TResStringRec rec{nullptr, reinterpret_cast<uintptr_t>(text)};
  return FormatResString(rec, args);
}

} // namespace quillon
