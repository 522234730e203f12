/*
 * Holds the process-wide folder switch and the application title, which is copied in and out under
 * one mutex.
 */
#include "foundation/FileLocations.h"

#include <mutex>

namespace quillon {

std::atomic<bool> DataInExeFolder{true};

namespace {
std::mutex titleLock;
// Built on the first call, so the title can be set even during static initialisation.
String& TitleStore() {
  static String title;
  return title;
}
} // namespace

void SetApplicationTitle(const String& title) {
  std::lock_guard<std::mutex> g(titleLock);
  TitleStore() = title;
}

String ApplicationTitle() {
  std::lock_guard<std::mutex> g(titleLock);
  return TitleStore();
}

String AddTrailingBackslash(const String& path) {
  if (path.empty() || path.back() == u'\\') return path;
  return path + u'\\';
}

} // namespace quillon
