#include "translate/Hook.h"

#include <cstring>

#include "core/Exceptions.h"
#include "core/Platform.h"

namespace quillon {

namespace {

constexpr size_t kPatchSize = 5;

// Where an indirect jump `FF 25 <operand>` at `ip` goes. On x86-64 the
// operand is a displacement from the next instruction to the pointer; on
// 32-bit x86 it is the pointer's absolute address.
void* IndirectJumpTarget(const uint8_t* ip) {
#if defined(__x86_64__)
  int32_t disp;
  std::memcpy(&disp, ip + 2, sizeof disp);
  void* target;
  std::memcpy(&target, ip + 6 + disp, sizeof target);
  return target;
#elif defined(__i386__)
  uint32_t slot;
  std::memcpy(&slot, ip + 2, sizeof slot);
  void* target;
  std::memcpy(&target, reinterpret_cast<const void*>(uintptr_t(slot)), sizeof target);
  return target;
#else
  (void)ip;
  throw Exception(u"THook: code patching is only available on x86 processors");
#endif
}

} // namespace

THook::THook(void* OldProcedure, void* NewProcedure, bool FollowJump) : oldproc(OldProcedure), newproc(NewProcedure) {
  Reset(FollowJump);
}

THook::~THook() {
  try {
    if (PatchPosition) Detach();
  } catch (...) {
    // The protection could not be changed: the routine stays patched.
  }
}

void THook::Reset(bool FollowJump) {
  if (PatchPosition) Detach();
#if !defined(__x86_64__) && !defined(__i386__)
  throw Exception(u"THook: code patching is only available on x86 processors");
#endif
  auto* position = static_cast<uint8_t*>(oldproc);
  if (FollowJump && position[0] == 0xFF && position[1] == 0x25)
    position = static_cast<uint8_t*>(IndirectJumpTarget(position));

  // A rel32 jump reaches 2 GB either way; on x86-64 both routines must live
  // in one image for that.
  const int64_t disp =
      int64_t(reinterpret_cast<uintptr_t>(newproc) - reinterpret_cast<uintptr_t>(position) - kPatchSize);
  if (sizeof(void*) > 4 && (disp < INT32_MIN || disp > INT32_MAX))
    throw Exception(u"THook: the replacement routine is out of reach of a 32-bit relative jump");
  const uint32_t rel = uint32_t(disp);
  Patch = {0xE9, uint8_t(rel), uint8_t(rel >> 8), uint8_t(rel >> 16), uint8_t(rel >> 24)};
  std::memcpy(Original.data(), position, kPatchSize);

  // Writing the saved bytes over themselves proves now that the code's
  // protection can be changed, without leaving the page writable: every write
  // restores the page's own protection afterwards.
  if (!platform::WriteCode(position, Original.data(), kPatchSize)) RaiseLastOSError();
  PatchPosition = position;
}

void THook::Write(const TCharArray5& bytes) {
  if (!platform::WriteCode(PatchPosition, bytes.data(), kPatchSize)) RaiseLastOSError();
}

void THook::Enable() {
  if (!PatchPosition) throw EAssertionFailed(u"Patch position in THook was nil when Enable was called");
  Write(Patch);
}

void THook::Disable() {
  if (!PatchPosition) throw EAssertionFailed(u"Patch position in THook was nil when Disable was called");
  Write(Original);
}

void THook::Detach() {
  Disable();
  PatchPosition = nullptr;
}

} // namespace quillon
