// A log file in a scratch folder of its own and a clock fixed at 10:11:12,
// shared by the log engine's portable and Windows tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "core/Platform.h"
#include "foundation/AppLog.h"

namespace quillon::testing {

inline const platform::LocalDateTime kTenPast{2024, 2, 1, 10, 11, 12, 0};

class AppLogFixture : public ::testing::Test {
protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() / ("quillon-applog-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
    path_ = Path("agent.log");
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  String Path(const std::string& name) const { return (dir_ / name).u16string(); }

  TAppLog MakeLog(bool active = true) const {
    return TAppLog(path_, active, [] { return kTenPast; });
  }

  std::string Bytes() const {
    std::string out;
    EXPECT_EQ(platform::ReadFileBytes(path_, out), 0u);
    return out;
  }

  static std::string Ansi(StringView s) { return platform::WideToCodePage(platform::AnsiCodePage(), s); }
  // The bytes of one line stamped by the fixed clock.
  static std::string LineBytes(StringView message) {
    return Ansi(TAppLog::FormatLine(TAppLog::TimeStamp(kTenPast), String(message))) + "\r\n";
  }

  std::filesystem::path dir_;
  String path_;
};

} // namespace quillon::testing
