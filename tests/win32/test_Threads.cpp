// Threads of one 32-bit process calling the system at the same time, each
// checking that it still sees its own thread data. Under the user-mode
// emulator every thread used to see the newest thread's data after its next
// system call, and such a process ended within moments; the session's
// preload gives each thread segments of its own.
#include "core/WindowsInclude.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

namespace {

thread_local int tOwnIndex = -1;
std::atomic<int> gMismatches{0};

DWORD WINAPI ShortLived(void*) { return 7; }

DWORD WINAPI Worker(void* param) {
  const int index = static_cast<int>(reinterpret_cast<INT_PTR>(param));
  tOwnIndex = index;
  const DWORD id = ::GetCurrentThreadId();
  for (int round = 0; round < 2000; ++round) {
    HANDLE event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ::SetEvent(event);
    if (::WaitForSingleObject(event, 0) != WAIT_OBJECT_0) ++gMismatches;
    ::CloseHandle(event);
    if (round % 200 == 0) {
      HANDLE child = ::CreateThread(nullptr, 0, ShortLived, nullptr, 0, nullptr);
      DWORD code = 0;
      if (!child || ::WaitForSingleObject(child, 60000) != WAIT_OBJECT_0 || !::GetExitCodeThread(child, &code) ||
          code != 7)
        ++gMismatches;
      if (child) ::CloseHandle(child);
    }
    if (tOwnIndex != index || ::GetCurrentThreadId() != id) ++gMismatches;
  }
  return 0;
}

TEST(Threads, SeveralThreadsCallTheSystemAtOnceAndKeepTheirOwnData) {
  constexpr int kThreads = 4;
  HANDLE threads[kThreads];
  for (int i = 0; i < kThreads; ++i) {
    threads[i] = ::CreateThread(nullptr, 0, Worker, reinterpret_cast<void*>(static_cast<INT_PTR>(i)), 0, nullptr);
    ASSERT_NE(threads[i], nullptr);
  }
  const DWORD done = ::WaitForMultipleObjects(kThreads, threads, TRUE, 300000);
  for (HANDLE t : threads) ::CloseHandle(t);
  ASSERT_EQ(done, WAIT_OBJECT_0) << "the threads did not finish";
  EXPECT_EQ(gMismatches.load(), 0);
}

} // namespace
