// Runs the ODBC tests against the test-local registrations. Natively this
// program points unixODBC at the build's own files; under wine the session
// script has exported the same variables before the program started.
#include <gtest/gtest.h>

#include <cstdlib>

#ifdef __SANITIZE_ADDRESS__
// The SQLite3 ODBC driver leaves its configuration cache behind each time the
// driver manager unloads it (a plain C program connecting once shows the same).
// Full unwinding is needed to see the driver's frame under the unloaded code.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:libsqlite3odbc.so\n"; }
#endif

int main(int argc, char** argv) {
#ifdef QUILLON_ODBC_REGISTRATIONS
  ::setenv("ODBCSYSINI", QUILLON_ODBC_REGISTRATIONS, 1);
  ::setenv("ODBCINI", QUILLON_ODBC_REGISTRATIONS "/user-odbc.ini", 1);
#endif
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
