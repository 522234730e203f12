// Writes `count` messages "<tag> <n>" to the log file `path`, as one of several
// processes sharing the file. Exit code 0 when every message was written.
#include <cstdio>
#include <cstdlib>

#include "core/Exceptions.h"
#include "foundation/AppLog.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: applog_writer <log path> <tag> <count>\n");
    return 2;
  }
  using namespace quillon;
  TAppLog log(FromUtf8(argv[1]), true);
  const String tag = FromUtf8(argv[2]);
  const int count = std::atoi(argv[3]);
  try {
    for (int i = 0; i < count; ++i) log.LogMessage(tag + u" " + IntToStr(i));
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
