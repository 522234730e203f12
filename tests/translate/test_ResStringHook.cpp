/*
 * Overwrites the first bytes of live routines with a jump, calls them, and compares their bytes
 * and page protection with snapshots taken beforehand. The later tests load strings by record,
 * from string resources on Windows or an in-memory table elsewhere, and check what a dictionary
 * makes of them. The hook tests share HookTarget as their victim, so each has to leave it restored
 * for the next. The fixture tests expect the loader's routing to be in place already, while the
 * last test starts with none and brings it up itself.
 */
#include "translate/ResStringHook.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/CoreStrings.h"
#include "core/Exceptions.h"
#include "core/Platform.h"
#include "core/SysUtils.h"
#include "translate/Hook.h"
#include "translate/ZebDictionary.h"
#include "translate_test_support.h"

#ifdef _WIN32
#include "core/WindowsInclude.h"
#include "hook_strings.h"
// The linker supplies this symbol at the module's load address. Only its address is meaningful
// here, and it serves as the module handle.
extern "C" IMAGE_DOS_HEADER __ImageBase;
#endif

// ---------------------------------------------------------------- routines to patch

// Each reads a volatile so it is longer than the five patched bytes, and
// `noipa` keeps the calls real calls to the real routine.
volatile int g_bias = 0;
// While g_bias is zero, an argument of 3 gives 4 here and 300 from HookReplacement, so the result
// alone tells which body ran.
extern "C" __attribute__((noipa)) int HookTarget(int x) { return x + 1 + g_bias; }
extern "C" __attribute__((noipa)) int HookReplacement(int x) { return x * 100 + g_bias; }

// An import-style stub: `jmp [slot]` (FF 25) to HookTarget, in this image's code.
extern "C" {
// The stub reads this slot at every call, so the address in it decides where the stub lands. C
// linkage keeps the name plain enough for the assembly below to refer to it.
void* quillon_test_jump_slot = reinterpret_cast<void*>(&HookTarget);
int quillon_test_jump_stub(int);
}
#if defined(__x86_64__)
// The jmp takes six bytes, so a five-byte patch stays inside this one instruction. The slot is
// addressed relative to the instruction pointer.
__asm__(".text\n"
        ".globl quillon_test_jump_stub\n"
        "quillon_test_jump_stub:\n"
        "  jmp *quillon_test_jump_slot(%rip)\n"
        "  int3\n  int3\n");
#elif defined(__i386__) && defined(_WIN32)
// C symbols carry a leading underscore on 32-bit Windows, hence the extra one on both names. The
// same FF 25 encoding holds an absolute slot address here.
__asm__(".text\n"
        ".globl _quillon_test_jump_stub\n"
        "_quillon_test_jump_stub:\n"
        "  jmp *_quillon_test_jump_slot\n"
        "  int3\n  int3\n");
#endif

namespace quillon {
namespace {

// Returns a copy, not a view, so a snapshot taken before patching still holds the old bytes
// afterwards.
TCharArray5 FirstBytes(const void* code) {
  TCharArray5 bytes;
  std::memcpy(bytes.data(), code, bytes.size());
  return bytes;
}

void* Code(int (*routine)(int)) { return reinterpret_cast<void*>(routine); }

// The protection of the page that holds `code`, as the system reports it.
std::string Protection(const void* code) {
#ifdef _WIN32
  // VirtualQuery returns zero on failure. The protection flags are turned into decimal text only
  // so that two readings can be compared for equality.
  MEMORY_BASIC_INFORMATION info{};
  if (!::VirtualQuery(code, &info, sizeof info)) return "unknown";
  return std::to_string(info.Protect);
#else
  // The map is read afresh on every call, so a change of protection shows up at once. The end of a
  // range is exclusive: for 1000-2000, address 1fff matches and 2000 belongs to a later line.
  std::ifstream maps("/proc/self/maps");
  const auto address = reinterpret_cast<uintptr_t>(code);
  for (std::string line; std::getline(maps, line);) {
    unsigned long long start = 0, end = 0;
    // Four permission characters such as r-xp plus the terminator that %4s writes.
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
    // The last argument decides whether a jump found at the target is followed. Construction only
    // prepares the patch; the routine changes at Enable.
    THook hook(Code(&HookTarget), Code(&HookReplacement), false);
    EXPECT_EQ(hook.Position(), Code(&HookTarget));
    EXPECT_EQ(hook.OriginalBytes(), before);
    // E9 is the near relative jump: one opcode byte and a four-byte displacement, which makes up
    // the five patched bytes.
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
  // Two failed lookups would both read "unknown" and compare equal, so every check below would
  // pass without testing anything.
  ASSERT_NE(before, "unknown");
  {
    THook hook(Code(&HookTarget), Code(&HookReplacement), false);
    EXPECT_EQ(Protection(Code(&HookTarget)), before) << "after Create";
    hook.Enable();
    EXPECT_EQ(Protection(Code(&HookTarget)), before) << "after Enable";
    EXPECT_EQ(HookTarget(3), 300);
    // The hook is still enabled here, so Reset has bytes to put back and the check after it covers
    // a real write.
    hook.Reset(false);
    EXPECT_EQ(Protection(Code(&HookTarget)), before) << "after Reset";
    hook.Enable();
    hook.Disable();
    EXPECT_EQ(Protection(Code(&HookTarget)), before) << "after Disable";
    // Left enabled on purpose, so that the destructor has to write to the page as well.
    hook.Enable();
  }
  EXPECT_EQ(Protection(Code(&HookTarget)), before) << "after destruction";
  EXPECT_EQ(HookTarget(3), 4);
}

TEST(HookTest, DetachedHookRefusesToWrite) {
  const TCharArray5 before = FirstBytes(Code(&HookTarget));
  THook hook(Code(&HookTarget), Code(&HookReplacement), false);
  hook.Enable();
  // Detach puts the original bytes back before it forgets the position, as the next two checks
  // show. After it, Enable and Disable raise instead of writing through a null address.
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
  // Following is tried on exactly this encoding, FF 25. If the stub began differently, the checks
  // below would say nothing about it, so the test stops here.
  ASSERT_EQ(stub[0], 0xFF);
  ASSERT_EQ(stub[1], 0x25);
  ASSERT_EQ(quillon_test_jump_stub(3), 4);
  const TCharArray5 stubBytes = FirstBytes(stub);
  const TCharArray5 targetBytes = FirstBytes(Code(&HookTarget));
  {
    // Following the jump goes from the stub through the slot to HookTarget. The patch lands there,
    // so direct calls and calls through the stub both give 300 while the stub's own bytes stay as
    // they were.
    THook hook(Code(&quillon_test_jump_stub), Code(&HookReplacement), true);
    EXPECT_EQ(hook.Position(), Code(&HookTarget));
    hook.Enable();
    EXPECT_EQ(HookTarget(3), 300);
    EXPECT_EQ(quillon_test_jump_stub(3), 300);
    EXPECT_EQ(FirstBytes(stub), stubBytes);
  }
  EXPECT_EQ(FirstBytes(Code(&HookTarget)), targetBytes);
  {
    // Without following, the stub itself is patched: calls through it give 300, but a direct call
    // to HookTarget still gives 4.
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
// The displacement is a signed 32-bit number, good for about 2 GB either way, and the address used
// here lies 8 GB ahead. The refusal is expected from the constructor, before a byte of HookTarget
// changes.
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
// Has no entry in kEntries, which is what makes it the missing string.
constexpr uintptr_t kMissingId = 64002;
constexpr uintptr_t kLongId = 64003;
String Repeat(const char16_t* piece, int times) {
  String out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}
// Must be defined before kEntries, which keeps a pointer into this string's buffer.
// Namespace-scope objects in one source file are initialised in the order they are defined.
const String kLongText = Repeat(u"0123456789", 500);
const ResStringEntry kEntries[] = {{kCancelId, u"Cancel"}, {kAbortId, u"Abort"}, {kLongId, kLongText.c_str()}};
// The count has to follow the number of entries in kEntries.
const ResStringTable kTable{kEntries, 3};
const void* const kModule = &kTable;
#endif

const TResStringRec SCancel{kModule, kCancelId};
const TResStringRec SAbort{kModule, kAbortId};
const TResStringRec SMissing{kModule, kMissingId};
const char16_t kRetryText[] = u"Retry";
// With a null module the second field is the address of the text itself, not a resource number.
const TResStringRec SRetry{nullptr, reinterpret_cast<uintptr_t>(kRetryText)};

// Abort is left out so that a text without an entry can be seen to come back unchanged.
const char* const kButtons = "<DICTIONARY>"
                             "<E><NATIVE>Cancel</NATIVE><TRANS><PT-PT>Cancelar</PT-PT></TRANS></E>"
                             "<E><NATIVE>Retry</NATIVE><TRANS><PT-PT>Repetir</PT-PT></TRANS></E>"
                             "</DICTIONARY>";

class ResStringHookTest : public testing::TranslateTest {
protected:
  // File and language are set before the active state. Passing false gives a dictionary that is
  // fully set up but not translating, which the test below switches on later.
  TZebDictionary* Make(const char* file, bool active) {
    auto* d = new TZebDictionary(nullptr);
    d->SetFileName(folder_.Write(file, kButtons));
    d->SetLanguage(u"pt-PT");
    d->SetActive(active);
    return d;
  }
};

TEST_F(ResStringHookTest, BuiltInTextsPassThroughTheFirstDictionary) {
  ASSERT_EQ(GetResStringRouting(), &LoadTranslatedResString);
  EXPECT_EQ(LoadResString(&SCancel), u"Cancel"); // no dictionary yet

  // The first dictionary is asked whatever its state; the others never.
  TZebDictionary* first = Make("first.dic", false);
  // This one is active and knows both texts, so the untranslated results below show that it was
  // not consulted.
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
  // The public loader and the translating routine behind it must agree on each record, including
  // the null one, which gives an empty text.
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
  // 4095 characters are 409 whole repeats and then "01234", so the cut falls in the middle of a
  // repeat.
  cut.resize(4095);
  auto* d = new TZebDictionary(nullptr);
  d->SetFileName(folder_.Write("long.dic", "<DICTIONARY><E><NATIVE>" + ToUtf8(cut) +
                                               "</NATIVE><TRANS><PT-PT>cut</PT-PT></TRANS></E></DICTIONARY>"));
  d->SetLanguage(u"pt-PT");
  d->SetActive(true);
  EXPECT_EQ(LoadResourceString(&longText), cut);
  EXPECT_EQ(LoadResString(&longText), u"cut");
}

// The runtime's errors keep their own type and say what went wrong whatever
// the dictionary makes of their texts: a translation whose placeholders do not
// fit the arguments gives way to the built-in text, and the system's text for
// an error code never raises at all.
TEST_F(ResStringHookTest, BrokenTranslationsOfTheRuntimesTextsKeepTheirOwnErrors) {
  const uint32_t unknownCode = 0x1FFFFFFF; // a code the system has no text for
  // Taken from the system at run time, since these texts vary with its language, and before the
  // test creates a dictionary of its own.
  const String denied = platform::SysErrorMessage(5), notFound = platform::SysErrorMessage(2);
  const struct {
    const char* name;
    const char16_t* text;
    std::function<String()> act; // raises, or gives the text it made
    const std::type_info* raises;
    String message; // from the built-in text
  } cases[] = {
      {"MakeOSError", restext::SOSError, []() -> String { RaiseOSError(5); }, &typeid(EOSError),
       u"System Error.  Code: 5.\r\n" + denied},
      {"MakeFOpenError", restext::SFOpenError, []() -> String { throw MakeFOpenError(u"a.txt", 2); },
       &typeid(EFOpenError), u"Cannot open file \"a.txt\". " + notFound},
      {"MakeFCreateError", restext::SFCreateError, []() -> String { throw MakeFCreateError(u"b.txt", 5); },
       &typeid(EFCreateError), u"Cannot create file \"b.txt\". " + denied},
      {"list index", restext::SListIndexError, []() -> String { RaiseListIndexError(-3); }, &typeid(EListError),
       u"List index out of bounds (-3)"},
      {"SysErrorMessage", restext::SUnknownOSError, [=] { return platform::SysErrorMessage(unknownCode); }, nullptr,
       u"System error " + UIntToStr(unknownCode)},
      {"StrToInt", restext::SInvalidInteger, [] { return IntToStr(StrToInt(u"x1")); }, &typeid(EConvertError),
       u"'x1' is not a valid integer value"},
      {"StrToFloat", restext::SInvalidFloat, [] { return IntToStr(int64_t(StrToFloat(u"x2.5"))); },
       &typeid(EConvertError), u"'x2.5' is not a valid floating point value"},
  };
  // Each way a translation can break, applied to every text: placeholders
  // swapped, one too many, one left out, none at all, a lone '%'.
  const struct {
    const char* name;
    std::function<String(String)> translate;
  } broken[] = {
      {"swapped",
       [](String t) {
         // Stopping one short of the end keeps t[++i] in range when the text ends in '%'. A text
         // holding "(%d)" becomes "(%s)", and other letters after '%' stay as they are.
         for (size_t i = 0; i + 1 < t.size(); ++i)
           if (t[i] == u'%') {
             Char& kind = t[++i];
             kind = kind == u'd' ? u's' : kind == u's' ? u'd' : kind;
           }
         return u"[pt] " + t;
       }},
      {"extra", [](String t) { return u"[pt] " + t + u" %s"; }},
      {"missing", [](String t) { return u"[pt] " + t.substr(0, t.rfind(u'%')); }},
      {"none", [](String) { return String(u"[pt] erro"); }},
      {"lone percent", [](String t) { return u"[pt] " + t + u" 100%"; }},
  };
  // Returns the type of what was raised, or null when act returned normally; message receives the
  // error's text or the returned one. typeid on the caught reference gives the derived class, not
  // Exception.
  const auto run = [](const std::function<String()>& act, String& message) -> const std::type_info* {
    try {
      message = act();
    } catch (const Exception& e) {
      message = e.Message();
      return &typeid(e);
    }
    return nullptr;
  };
  // Builds one dictionary with an entry for each case, overwriting the same file each time. The
  // texts go into the markup unescaped, so a new case must not use one containing '&' or '<'.
  const auto dictionaryOf = [&](const std::function<String(String)>& translate) {
    std::string entries;
    for (const auto& c : cases)
      entries += "<E><NATIVE>" + ToUtf8(c.text) + "</NATIVE><TRANS><PT-PT>" + ToUtf8(translate(c.text)) +
                 "</PT-PT></TRANS></E>";
    auto* d = new TZebDictionary(nullptr);
    d->SetFileName(folder_.Write("broken.dic", "<DICTIONARY>" + entries + "</DICTIONARY>"));
    d->SetLanguage(u"pt-PT");
    d->SetActive(true);
    return std::unique_ptr<TZebDictionary>(d);
  };
  for (const auto& b : broken) {
    // Destroyed at the end of each round, before the next is made. A survivor would still be the
    // first dictionary and would answer in place of the new one.
    auto d = dictionaryOf(b.translate);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(b.name) + " translation of the text of " + c.name);
      // Without this check, a dictionary that failed to load would yield the built-in texts and
      // the expectations below would pass for the wrong reason.
      ASSERT_EQ(LoadResText(c.text), b.translate(c.text)); // the dictionary answers
      String message;
      const std::type_info* raised = run(c.act, message);
      // Names are compared instead of type_info objects because either side may be null, which
      // stands for no exception.
      EXPECT_EQ(raised ? raised->name() : "nothing", c.raises ? c.raises->name() : "nothing");
      EXPECT_EQ(message, c.message);
    }
  }
  // A translation that fits is what the error says.
  auto d = dictionaryOf([](String t) { return u"[pt] " + t; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    String message;
    const std::type_info* raised = run(c.act, message);
    EXPECT_EQ(raised ? raised->name() : "nothing", c.raises ? c.raises->name() : "nothing");
    // The arguments are filled into the translated text, so the list case reads "[pt] List index
    // out of bounds (-3)".
    EXPECT_EQ(message, u"[pt] " + c.message);
  }
}

// The start-up routes the loader without writing a byte of its code, so the
// program runs where its code pages must not change.
TEST(ResStringHookUnit, StartUpRoutesWithoutPatchingAndShutDownClears) {
  void* loader = reinterpret_cast<void*>(&LoadResString);
  const TCharArray5 before = FirstBytes(loader);
  const std::string protection = Protection(loader);
  ASSERT_EQ(GetResStringRouting(), nullptr);
  {
    // The units are up for as long as this object lives. Leaving the block shuts them down, and
    // the checks after it look at the state that remains.
    UnitSections units{kCoreUnit, kTranslateUnit};
    EXPECT_EQ(GetResStringRouting(), &LoadTranslatedResString);
    EXPECT_EQ(FirstBytes(loader), before);
    EXPECT_EQ(Protection(loader), protection);
    auto* d = new TZebDictionary(nullptr);
    testing::ScratchFolder folder;
    d->SetFileName(folder.Write("d.dic", kButtons));
    d->SetLanguage(u"pt-PT");
    d->SetActive(true);
    EXPECT_EQ(LoadResString(&SCancel), u"Cancelar");
    // A plain text pointer takes the same dictionary path as a record does.
    EXPECT_EQ(LoadResText(kRetryText), u"Repetir");
  }
  EXPECT_EQ(GetResStringRouting(), nullptr);
  EXPECT_EQ(FirstBytes(loader), before);
  EXPECT_EQ(LoadResString(&SCancel), u"Cancel");
  // Without the list the translation answers untranslated.
  EXPECT_EQ(LoadTranslatedResString(&SCancel), u"Cancel");
}

} // namespace
} // namespace quillon
