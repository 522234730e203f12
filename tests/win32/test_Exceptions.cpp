// The 32-bit images say NO_SEH: with this toolchain's DWARF exceptions, C++
// exceptions unwind by the tables of the image and put no handler on the
// structured exception chain (its head in the thread's TIB). A handler there
// in an image marked NO_SEH is one Windows refuses to call, so a throw across
// frames must work while the chain stays as it was.
#include "core/WindowsInclude.h"

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// NT_TIB's ExceptionList, the first word of the TIB (read directly: GCC 12
// warns falsely about NtCurrentTeb's segment read).
void* ChainHead() {
  void* head;
  asm volatile("movl %%fs:0, %0" : "=r"(head));
  return head;
}

struct Frames {
  int destroyed = 0;
  void* deepestHead = nullptr;
};

struct CountOnExit {
  Frames& frames;
  ~CountOnExit() { ++frames.destroyed; }
};

// Each level a real frame with a destructor to run on the way out.
__attribute__((noinline)) void Descend(Frames& frames, int level) {
  CountOnExit guard{frames};
  if (level == 0) {
    frames.deepestHead = ChainHead();
    throw std::runtime_error("from the deepest frame");
  }
  Descend(frames, level - 1);
  frames.destroyed += 1000; // never reached
}

__attribute__((noinline)) void Rethrowing(Frames& frames, int level) {
  try {
    Descend(frames, level);
  } catch (...) {
    throw;
  }
}

TEST(Exceptions, ImageSaysItHasNoStructuredHandlers) {
  const auto base = reinterpret_cast<const BYTE*>(::GetModuleHandleW(nullptr));
  const auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  EXPECT_EQ(IMAGE_FILE_MACHINE_I386, nt->FileHeader.Machine);
  EXPECT_TRUE(nt->OptionalHeader.DllCharacteristics & IMAGE_DLLCHARACTERISTICS_NO_SEH);
}

TEST(Exceptions, ThrowAcrossFramesLeavesTheChainAlone) {
  for (int depth : {0, 1, 8, 64}) {
    SCOPED_TRACE(depth);
    Frames frames;
    void* const before = ChainHead();
    std::string caught;
    try {
      Rethrowing(frames, depth);
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
    EXPECT_EQ("from the deepest frame", caught);
    EXPECT_EQ(depth + 1, frames.destroyed);
    EXPECT_EQ(before, frames.deepestHead);
    EXPECT_EQ(before, ChainHead());
  }
}

TEST(Exceptions, CarriedFromAnotherThread) {
  std::exception_ptr carried;
  void* workerHead = nullptr;
  void* workerDeepest = nullptr;
  std::thread worker([&] {
    Frames frames;
    workerHead = ChainHead();
    try {
      Descend(frames, 16);
    } catch (...) {
      carried = std::current_exception();
    }
    workerDeepest = frames.deepestHead;
  });
  worker.join();
  ASSERT_TRUE(carried);
  EXPECT_EQ(workerHead, workerDeepest);
  EXPECT_THROW(std::rethrow_exception(carried), std::runtime_error);
}

} // namespace
