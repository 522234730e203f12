// An INI file of the test's own in the current folder, named after the test
// and removed before and after it; shared by the INI and geometry tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/Platform.h"
#include "core/UString.h"

namespace quillon::testing {

class IniFileFixture : public ::testing::Test {
protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = FromUtf8(std::string(info->test_suite_name()) + "_" + info->name() + ".ini");
    platform::DeleteFileAt(path_);
  }
  void TearDown() override { platform::DeleteFileAt(path_); }

  void WriteBytes(const std::string& bytes) { ASSERT_EQ(platform::WriteFileBytes(path_, bytes), 0u); }
  std::string ReadBytes() {
    std::string bytes;
    EXPECT_EQ(platform::ReadFileBytes(path_, bytes), 0u);
    return bytes;
  }

  String path_;
};

} // namespace quillon::testing
