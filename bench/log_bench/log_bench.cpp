// Cost of one LogMessage on a full log (10001 lines), against the physical
// floor: writing the same bytes to a file and reading them back with plain
// file I/O, measured in the same run. Prints the medians and their ratio.
//
//   log_bench [messages]     (default 300)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../bench_result.h"
#include "core/Platform.h"
#include "foundation/AppLog.h"

using namespace quillon;
using Clock = std::chrono::steady_clock;

namespace {

double MedianMicros(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Plain stream I/O of the whole content: overwrite the existing file in place
// (the cheapest way to replace it) and read it back.
void WriteAndReadBack(const std::filesystem::path& path, const std::string& bytes, std::string& back) {
  {
    std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
  }
  std::ifstream in(path, std::ios::binary);
  back.resize(bytes.size());
  in.read(back.data(), std::streamsize(back.size()));
}

template <class F>
double TimeMicros(F&& f) {
  const auto t0 = Clock::now();
  f();
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv) {
  const int messages = argc > 1 ? std::max(5, std::atoi(argv[1])) : 300;
  namespace fs = std::filesystem;
  std::random_device rd;
  const fs::path dir = fs::temp_directory_path() / ("quillon-log-bench-" + std::to_string(rd()));
  fs::create_directories(dir);
  const String logPath = (dir / "bench.log").u16string();
  const fs::path floorPath = dir / "floor.bin";

  // A full log of realistic lines.
  const platform::LocalDateTime stamp = platform::Now();
  std::string seed;
  for (int i = 0; i < TAppLog::kMaxKeptLines + 1; ++i)
    seed += platform::WideToCodePage(platform::AnsiCodePage(),
                                     TAppLog::FormatLine(TAppLog::TimeStamp(stamp),
                                                         u"Processed request " + IntToStr(i) + u" for station 42")) +
            "\r\n";
  if (platform::WriteFileBytes(logPath, seed) != 0) {
    std::fprintf(stderr, "cannot write %s\n", ToUtf8(logPath).c_str());
    return 1;
  }

  TAppLog log(logPath, true);
  log.LoadLog();
  for (int i = 0; i < 10; ++i) log.LogMessage(u"warm-up " + IntToStr(i));

  std::vector<double> logTimes, floorTimes, replaceTimes;
  std::string bytes, back;
  platform::ReadFileBytes(logPath, bytes);
  platform::WriteFileBytes(floorPath.u16string(), bytes);
  for (int i = 0; i < messages; ++i) {
    logTimes.push_back(TimeMicros([&] { log.LogMessage(u"Processed request " + IntToStr(i) + u" for station 42"); }));
    // The floor: the same amount of bytes written whole and read back whole.
    floorTimes.push_back(TimeMicros([&] { WriteAndReadBack(floorPath, bytes, back); }));
  }
  // Replacing a file (truncate, then write) costs far more on some file
  // systems; measured apart so that it does not disturb the runs above.
  for (int i = 0; i < std::min(messages, 50); ++i)
    replaceTimes.push_back(TimeMicros([&] {
      platform::WriteFileBytes(floorPath.u16string(), bytes);
      platform::ReadFileBytes(floorPath.u16string(), back);
    }));

  const double logUs = MedianMicros(logTimes), floorUs = MedianMicros(floorTimes),
               replaceUs = MedianMicros(replaceTimes);
  std::printf("log file          %zu bytes, %d lines\n", bytes.size(), log.Lines().Count());
  std::printf("messages          %d\n", messages);
  std::printf("LogMessage median %.1f us\n", logUs);
  std::printf("floor median      %.1f us (overwrite in place + read back the same bytes)\n", floorUs);
  std::printf("replace median    %.1f us (truncate, write + read back; for comparison)\n", replaceUs);
  std::printf("ratio             %.2f (target <= 2.00)\n", logUs / floorUs);
  bench::PrintResult("log: LogMessage on a full log (median)", bench::Format("%.1f us", logUs),
                     bench::Format("%.1f us write+read", floorUs), logUs / floorUs, true, 2.0);

  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
