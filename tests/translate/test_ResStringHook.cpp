#include "translate/ResStringHook.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "core/Exceptions.h"
#include "translate/ZebDictionary.h"
#include "translate_test_support.h"

#ifdef _WIN32
#include "core/WindowsInclude.h"
#include "hook_strings.h"
extern "C" IMAGE_DOS_HEADER __ImageBase;
#endif

// ---------------------------------------------------------------- routines to patch

// Each reads a volatile so it is longer than the five patched bytes, and
// `noipa` keeps the calls real calls to the real routine.
volatile int g_bias = 0;
extern "C" __attribute__((noipa)) int HookTarget(int x) { return x + 1 + g_bias; }
extern "C" __attribute__((noipa)) int HookReplacement(int x) { return x * 100 + g_bias; }

// An import-style stub: `jmp [slot]` (FF 25) to HookTarget, in this image's code.
extern "C" {
void* quillon_test_jump_slot = reinterpret_cast<void*>(&HookTarget);
int quillon_test_jump_stub(int);
}
#if defined(__x86_64__)
__asm__(".text\n"
        ".globl quillon_test_jump_stub\n"
        "quillon_test_jump_stub:\n"
        "  jmp *quillon_test_jump_slot(%rip)\n"
        "  int3\n  int3\n");
#elif defined(__i386__) && defined(_WIN32)
__asm__(".text\n"
        ".globl _quillon_test_jump_stub\n"
        "_quillon_test_jump_stub:\n"
        "  jmp *_quillon_test_jump_slot\n"
        "  int3\n  int3\n");
#endif

namespace quillon {
namespace {

TCharArray5 FirstBytes(const void* code) {
  TCharArray5 bytes;
  std::memcpy(bytes.data(), code, bytes.size());
  return bytes;
}

void* Code(int (*routine)(int)) { return reinterpret_cast<void*>(routine); }

// The protection of the page that holds `code`, as the system reports it.
std::string Protection(const void* code) {
#ifdef _WIN32
  MEMORY_BASIC_INFORMATION info{};
  if (!::VirtualQuery(code, &info, sizeof info)) return "unknown";
  return std::to_string(info.Protect);
#else
  std::ifstream maps("/proc/self/maps");
  const auto address = reinterpret_cast<uintptr_t>(code);
  for (std::string line; std::getline(maps, line);) {
    unsigned long long start = 0, end = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%llx-%llx %4s", &start, &end, perms) == 3 && address >= start && address < end)
      return perms;
  }
  return "unknown";
#endif
}

TEST(HookTest, EnableRedirectsAndDisableRestoresTheBytes) {
  const TCharArray5 before = FirstBytes(Code(&HookTarget));
  {
    THook hook(Code(&HookTarget), Code(&HookReplacement), false);
    EXPECT_EQ(hook.Position(), Code(&HookTarget));
    EXPECT_EQ(hook.OriginalBytes(), before);
    EXPECT_EQ(hook.PatchBytes()[0], 0xE9);
    EXPECT_EQ(HookTarget(3), 4); // prepared only

    hook.Enable();
    EXPECT_EQ(FirstBytes(Code(&HookTarget)), hook.PatchBytes());
    EXPECT_EQ(HookTarget(3), 300);

    hook.Disable();
    EXPECT_EQ(FirstBytes(Code(&HookTarget)), before);
    EXPECT_EQ(HookTarget(3), 4);

    hook.Enable();
    hook.Reset(false); // restores, and stays prepared
    EXPECT_EQ(FirstBytes(Code(&HookTarget)), before);
    EXPECT_EQ(hook.Position(), Code(&HookTarget));
    hook.Enable();
    EXPECT_EQ(HookTarget(3), 300);
  } // destroying an enabled hook restores the routine
  EXPECT_EQ(FirstBytes(Code(&HookTarget)), before);
  EXPECT_EQ(HookTarget(3), 4);
}

// Patched code is writable only for the moment of each write.
TEST(HookTest, ThePatchedPageKeepsItsProtection) {
  const std::string before = Protection(Code(&HookTarget));
  ASSERT_NE(before, "unknown");
  {
    THook hook(Code(&HookTarget), Code(&HookReplacement), false);
    EXPECT_EQ(Protection(Code(&HookTarget)), before) << "after Create";
    hook.Enable();
    EXPECT_EQ(Protection(Code(&HookTarget)), before) << "after Enable";
    EXPECT_EQ(HookTarget(3), 300);
    hook.Reset(false);
    EXPECT_EQ(Protection(Code(&HookTarget)), before) << "after Reset";
    hook.Enable();
    hook.Disable();
    EXPECT_EQ(Protection(Code(&HookTarget)), before) << "after Disable";
    hook.Enable();
  }
  EXPECT_EQ(Protection(Code(&HookTarget)), before) << "after destruction";
  EXPECT_EQ(HookTarget(3), 4);
}

TEST(HookTest, DetachedHookRefusesToWrite) {
  const TCharArray5 before = FirstBytes(Code(&HookTarget));
  THook hook(Code(&HookTarget), Code(&HookReplacement), false);
  hook.Enable();
  hook.Detach();
  EXPECT_EQ(hook.Position(), nullptr);
  EXPECT_EQ(FirstBytes(Code(&HookTarget)), before);
  try {
    hook.Enable();
    FAIL() << "Enable on a detached hook";
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Message(), u"Patch position in THook was nil when Enable was called");
  }
  try {
    hook.Disable();
    FAIL() << "Disable on a detached hook";
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Message(), u"Patch position in THook was nil when Disable was called");
  }
  EXPECT_EQ(HookTarget(3), 4);
  // The destructor of a detached hook writes nothing (and raises nothing).
}

TEST(HookTest, FollowJumpPatchesTheJumpTarget) {
  const uint8_t* stub = reinterpret_cast<const uint8_t*>(&quillon_test_jump_stub);
  ASSERT_EQ(stub[0], 0xFF);
  ASSERT_EQ(stub[1], 0x25);
  ASSERT_EQ(quillon_test_jump_stub(3), 4);
  const TCharArray5 stubBytes = FirstBytes(stub);
  const TCharArray5 targetBytes = FirstBytes(Code(&HookTarget));
  {
    THook hook(Code(&quillon_test_jump_stub), Code(&HookReplacement), true);
    EXPECT_EQ(hook.Position(), Code(&HookTarget));
    hook.Enable();
    EXPECT_EQ(HookTarget(3), 300);
    EXPECT_EQ(quillon_test_jump_stub(3), 300);
    EXPECT_EQ(FirstBytes(stub), stubBytes);
  }
  EXPECT_EQ(FirstBytes(Code(&HookTarget)), targetBytes);
  {
    THook hook(Code(&quillon_test_jump_stub), Code(&HookReplacement), false);
    EXPECT_EQ(hook.Position(), Code(&quillon_test_jump_stub));
    hook.Enable();
    EXPECT_EQ(quillon_test_jump_stub(3), 300);
    EXPECT_EQ(HookTarget(3), 4);
  }
  EXPECT_EQ(FirstBytes(stub), stubBytes);
  EXPECT_EQ(quillon_test_jump_stub(3), 4);
}

#if defined(__x86_64__)
TEST(HookTest, ReplacementOutOfReachIsRefused) {
  const TCharArray5 before = FirstBytes(Code(&HookTarget));
  // Never called: only the distance matters.
  void* distant = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(Code(&HookTarget)) + (uintptr_t(1) << 33));
  try {
    THook hook(Code(&HookTarget), distant, false);
    FAIL() << "a 32-bit jump cannot reach 8 GB";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"THook: the replacement routine is out of reach of a 32-bit relative jump");
  }
  EXPECT_EQ(FirstBytes(Code(&HookTarget)), before);
}
#endif

// ---------------------------------------------------------------- the loader's redirection

#ifdef _WIN32
const void* const kModule = &__ImageBase;
constexpr uintptr_t kCancelId = IDS_TEST_CANCEL;
constexpr uintptr_t kAbortId = IDS_TEST_ABORT;
constexpr uintptr_t kMissingId = IDS_TEST_MISSING;
constexpr uintptr_t kLongId = IDS_TEST_LONG;
#else
constexpr uintptr_t kCancelId = 64000;
constexpr uintptr_t kAbortId = 64001;
constexpr uintptr_t kMissingId = 64002;
constexpr uintptr_t kLongId = 64003;
String Repeat(const char16_t* piece, int times) {
  String out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}
const String kLongText = Repeat(u"0123456789", 500);
const ResStringEntry kEntries[] = {{kCancelId, u"Cancel"}, {kAbortId, u"Abort"}, {kLongId, kLongText.c_str()}};
const ResStringTable kTable{kEntries, 3};
const void* const kModule = &kTable;
#endif

const TResStringRec SCancel{kModule, kCancelId};
const TResStringRec SAbort{kModule, kAbortId};
const TResStringRec SMissing{kModule, kMissingId};
const char16_t kRetryText[] = u"Retry";
const TResStringRec SRetry{nullptr, reinterpret_cast<uintptr_t>(kRetryText)};

const char* const kButtons = "<DICTIONARY>"
                             "<E><NATIVE>Cancel</NATIVE><TRANS><PT-PT>Cancelar</PT-PT></TRANS></E>"
                             "<E><NATIVE>Retry</NATIVE><TRANS><PT-PT>Repetir</PT-PT></TRANS></E>"
                             "</DICTIONARY>";

class ResStringHookTest : public testing::TranslateTest {
protected:
  TZebDictionary* Make(const char* file, bool active) {
    auto* d = new TZebDictionary(nullptr);
    d->SetFileName(folder_.Write(file, kButtons));
    d->SetLanguage(u"pt-PT");
    d->SetActive(active);
    return d;
  }
};

TEST_F(ResStringHookTest, BuiltInTextsPassThroughTheFirstDictionary) {
  ASSERT_NE(ResStringHook, nullptr);
  EXPECT_EQ(ResStringHook->Position(), reinterpret_cast<void*>(&LoadResString));
  EXPECT_EQ(LoadResString(&SCancel), u"Cancel"); // no dictionary yet

  // The first dictionary is asked whatever its state; the others never.
  TZebDictionary* first = Make("first.dic", false);
  Make("second.dic", true);
  EXPECT_EQ(LoadResString(&SCancel), u"Cancel");
  EXPECT_EQ(LoadResString(&SRetry), u"Retry");

  first->SetActive(true);
  const struct {
    const char* name;
    const TResStringRec* rec;
    const char16_t* text;
  } cases[] = {
      {"string resource", &SCancel, u"Cancelar"},
      {"text address", &SRetry, u"Repetir"},
      {"no entry", &SAbort, u"Abort"},
      {"missing resource", &SMissing, u""},
      {"no record", nullptr, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LoadResString(c.rec), c.text);
    EXPECT_EQ(LoadTranslatedResString(c.rec), c.text);
  }
  // The library's own loader is never redirected.
  EXPECT_EQ(LoadResourceString(&SCancel), u"Cancel");
  EXPECT_EQ(LoadResourceString(&SRetry), u"Retry");
}

// A string resource of 5000 characters ("0123456789" 500 times) comes through
// the patched loader cut to 4095, and that cut text is what the dictionary sees.
TEST_F(ResStringHookTest, LongResourceTextsAreCutTo4095Characters) {
  const TResStringRec longText{kModule, kLongId};
  String cut;
  for (int i = 0; i < 500; ++i) cut += u"0123456789";
  cut.resize(4095);
  auto* d = new TZebDictionary(nullptr);
  d->SetFileName(folder_.Write("long.dic", "<DICTIONARY><E><NATIVE>" + ToUtf8(cut) +
                                               "</NATIVE><TRANS><PT-PT>cut</PT-PT></TRANS></E></DICTIONARY>"));
  d->SetLanguage(u"pt-PT");
  d->SetActive(true);
  EXPECT_EQ(LoadResourceString(&longText), cut);
  EXPECT_EQ(LoadResString(&longText), u"cut");
}

TEST(ResStringHookUnit, StartUpPatchesAndShutDownRestores) {
  void* loader = reinterpret_cast<void*>(&LoadResString);
  const TCharArray5 before = FirstBytes(loader);
  ASSERT_NE(before[0], 0xE9);
  {
    UnitSections units{kCoreUnit, kTranslateUnit};
    EXPECT_EQ(FirstBytes(loader)[0], 0xE9);
    auto* d = new TZebDictionary(nullptr);
    testing::ScratchFolder folder;
    d->SetFileName(folder.Write("d.dic", kButtons));
    d->SetLanguage(u"pt-PT");
    d->SetActive(true);
    EXPECT_EQ(LoadResString(&SCancel), u"Cancelar");
  }
  EXPECT_EQ(ResStringHook, nullptr);
  EXPECT_EQ(FirstBytes(loader), before);
  EXPECT_EQ(LoadResString(&SCancel), u"Cancel");
  // Without the list the replacement answers untranslated.
  EXPECT_EQ(LoadTranslatedResString(&SCancel), u"Cancel");
}

} // namespace
} // namespace quillon
