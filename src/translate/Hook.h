#pragma once
// A five-byte code patch: a routine redirected to a replacement by a relative
// jump written over its first bytes. A library class; the program itself
// routes its texts without patching (ResStringHook.h).
#include <array>
#include <cstdint>

namespace quillon {

using TCharArray5 = std::array<uint8_t, 5>;

// Overwrites the first five bytes of a routine with a relative jump (E9 rel32)
// to a replacement, and writes the saved bytes back on request. A hook is
// detached (no patch position), prepared (bytes saved, routine unchanged) or
// enabled (jump written).
class THook {
public:
  // Prepares the hook (see Reset); the routine is not changed yet.
  THook(void* OldProcedure, void* NewProcedure, bool FollowJump);
  // Restores the routine unless the hook is already detached.
  ~THook();
  THook(const THook&) = delete;
  THook& operator=(const THook&) = delete;

  // Restores the routine if the hook is attached, then prepares the patch at
  // OldProcedure or, with FollowJump and a routine starting with an indirect
  // jump (FF 25), at that jump's target. Raises EOSError when the code cannot
  // be made writable and Exception when the replacement is out of reach of a
  // 32-bit displacement; either leaves the hook detached.
  void Reset(bool FollowJump);
  // Write the jump / the saved bytes; the code's page keeps its protection.
  // EAssertionFailed on a detached hook, EOSError when the protection cannot
  // be changed for the write.
  void Enable();
  void Disable();
  // Disable, then forget the patch position.
  void Detach();

  void* Position() const { return PatchPosition; }
  const TCharArray5& PatchBytes() const { return Patch; }
  const TCharArray5& OriginalBytes() const { return Original; }

private:
  void Write(const TCharArray5& bytes);

  void* oldproc;
  void* newproc;
  TCharArray5 Patch{};
  TCharArray5 Original{};
  void* PatchPosition = nullptr;
};

} // namespace quillon
