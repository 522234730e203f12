#pragma once
// Helpers shared by the ODBC tests: the stand-in driver manager beside the test
// program, and a fixture that leaves the call table unloaded after each test.
#include <gtest/gtest.h>

#include "core/Platform.h"
#include "core/UString.h"
#include "fake/fake_odbc.h"
#include "odbc/ODBCApi.h"

namespace quillon::testing {

// `fileName` in the folder of the running test program.
inline String BesideTestProgram(const char* fileName) {
  String path = platform::ExecutablePath();
  const auto slash = path.find_last_of(u"/\\");
  return path.substr(0, slash == String::npos ? 0 : slash + 1) + FromUtf8(fileName);
}

// Each test starts and ends with nothing loaded and the default library name.
class ODBCTableTest : public ::testing::Test {
protected:
  void TearDown() override {
    odbc::UnloadODBCLibrary();
    odbc::SetODBCLibraryName(u"", true);
  }

  // Points the loader at the stand-in driver manager and loads it.
  FakeODBCState& LoadFake() {
    odbc::SetODBCLibraryName(BesideTestProgram(QUILLON_FAKE_ODBC), /*systemOnly=*/false);
    odbc::CheckODBCLoaded();
    auto stateOf =
        reinterpret_cast<FakeODBCStateFunc>(platform::FindSymbol(odbc::ODBCLibraryHandle(), "FakeODBC_State"));
    if (!stateOf) throw std::runtime_error("the stand-in driver manager has no FakeODBC_State");
    FakeODBCState& state = *stateOf();
    state = FakeODBCState{};
    return state;
  }
};

} // namespace quillon::testing
