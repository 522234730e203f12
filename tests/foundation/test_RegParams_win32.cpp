// The parameter store against the registry. The key derives from this test
// program's name; every test starts and ends without it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "core/Platform.h"
#include "core/SysUtils.h"
#include "core/UnitSections.h"
#include "core/WinHandles.h"
#include "foundation/RegParams.h"
#include "translate/TranslateUnit.h"
#include "translate/ZebDictionary.h"

namespace quillon {
namespace {

// Added to the access rights of the registry calls below, so that a 64-bit build of the tests
// looks at the same 32-bit tree the store uses. KeyExists alone can be asked for another view.
constexpr REGSAM kView32 = KEY_WOW64_32KEY;

// The helpers reach the registry through the Windows API and not through the store. A write can
// thus be checked byte by byte, and a read can be fed data the store itself would never write.
class RegParamsTest : public ::testing::Test {
protected:
  // The key is deleted before the test as well as after it, since an interrupted run may have left
  // one behind. The separators are fixed because float values pass through their text form on the
  // way to the registry.
  void SetUp() override {
    keyPath_ = RegParamKeyPath(platform::ExecutablePath());
    // Must precede DeleteKey: with an empty name the path would be only the prefix shared by other
    // programs' keys. The fatal assertion leaves SetUp at this point.
    ASSERT_FALSE(ExeKeyName(platform::ExecutablePath()).empty());
    DeleteKey();
    FormatSettings::SetDecimalSeparator(u'.');
    FormatSettings::SetThousandSeparator(u',');
  }
  void TearDown() override { DeleteKey(); }

  // The result is ignored because a missing key is the normal case. The call removes the key with
  // its values, but fails if the key has subkeys.
  void DeleteKey() { ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, W(keyPath_), kView32, 0); }

  // Opens the key without creating it, so asking does not change the answer.
  bool KeyExists(REGSAM view = kView32) const {
    win::unique_hkey k;
    return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(keyPath_), 0, KEY_READ | view, k.put()) == ERROR_SUCCESS;
  }

  // Stores any type with any size, creating the key if needed and replacing an earlier value
  // together with its type. A failed ASSERT leaves only this helper, not the test that called it.
  void SetRaw(const String& name, DWORD type, const void* data, size_t size) {
    win::unique_hkey k;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, W(keyPath_), 0, nullptr, 0, KEY_ALL_ACCESS | kView32, nullptr,
                                k.put(), nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(::RegSetValueExW(k.get(), W(name), 0, type, static_cast<const BYTE*>(data), DWORD(size)), ERROR_SUCCESS);
  }

  // `found` tells a missing value from one that is present with no data.
  struct Raw {
    bool found = false;
    DWORD type = REG_NONE;
    std::string bytes;
  };
  // Returns `found` as false if either the key or the value is missing. Nothing is created on the
  // way.
  Raw GetRaw(const String& name) const {
    Raw r;
    win::unique_hkey k;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(keyPath_), 0, KEY_READ | kView32, k.put()) != ERROR_SUCCESS) return r;
    DWORD size = 0;
    // With no buffer the query reports only type and size. The second query then fills a string of
    // exactly that size.
    if (::RegQueryValueExW(k.get(), W(name), nullptr, &r.type, nullptr, &size) != ERROR_SUCCESS) return r;
    r.bytes.resize(size);
    ::RegQueryValueExW(k.get(), W(name), nullptr, &r.type, reinterpret_cast<BYTE*>(r.bytes.data()), &size);
    r.found = true;
    return r;
  }

  // The memory image of the text, two bytes per character, as REG_SZ data is laid out. Leaving out
  // the NUL produces data that a careless program might store.
  static std::string Utf16Bytes(const String& s, bool withNul) {
    std::string b(reinterpret_cast<const char*>(s.c_str()), s.size() * 2);
    if (withNul) b.append(2, '\0');
    return b;
  }

  String keyPath_;
};

// Each row is written through the store, compared with the raw registry data and then read back.
// The names are given in mixed and in lower case, yet both must lead to the value `SEC_KEY`.
TEST_F(RegParamsTest, EachKindRoundTripsWithItsRegistryLayout) {
  // `written` and `read` differ where the store converts: the text `$1F` comes back as the integer
  // 31, and 2.5 stored as a string comes back as text.
  struct Case {
    const char* name;
    TParamKind kind;
    Variant written;
    Variant read;
    DWORD type;
    std::string bytes;
  };
  // These are variables so that their bytes can be copied into the expected data: -5 becomes FB FF
  // FF FF, and a double gives its 8 bytes.
  const int32_t minusFive = -5;
  const double third = 0.333333333333333, decimal = 1234.5678;
  const DWORD one = 1, zero = 0;
  const Case cases[] = {
      {"negative integer", pkInteger, Variant(minusFive), Variant(minusFive), REG_DWORD,
       std::string(reinterpret_cast<const char*>(&minusFive), 4)},
      {"integer from text", pkInteger, Variant(u"$1F"), Variant(int32_t(31)), REG_DWORD, std::string("\x1F\0\0\0", 4)},
      {"float", pkFloat, Variant(decimal), Variant(decimal), REG_BINARY,
       std::string(reinterpret_cast<const char*>(&decimal), 8)},
      {"float rounded to 15 digits", pkFloat, Variant(1.0 / 3.0), Variant(third), REG_BINARY,
       std::string(reinterpret_cast<const char*>(&third), 8)},
      {"true", pkBoolean, Variant(true), Variant(true), REG_DWORD, std::string(reinterpret_cast<const char*>(&one), 4)},
      {"false", pkBoolean, Variant(u"False"), Variant(false), REG_DWORD,
       std::string(reinterpret_cast<const char*>(&zero), 4)},
      {"text", pkString, Variant(u"ol\u00e1 \u4e2d"), Variant(u"ol\u00e1 \u4e2d"), REG_SZ,
       Utf16Bytes(u"ol\u00e1 \u4e2d", true)},
      {"number as text", pkString, Variant(2.5), Variant(u"2.5"), REG_SZ, Utf16Bytes(u"2.5", true)},
      {"empty text", pkString, Variant(u""), Variant(u""), REG_SZ, Utf16Bytes(u"", true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row uses the same value name, so a write also has to replace the previous row's type,
    // such as REG_DWORD by REG_BINARY.
    WriteRegParam(c.kind, u"Sec", u"Key", c.written);
    const Raw raw = GetRaw(u"SEC_KEY");
    ASSERT_TRUE(raw.found);
    EXPECT_EQ(raw.type, c.type);
    EXPECT_EQ(raw.bytes, c.bytes);
    Variant v;
    // For integers and floats, the default 99 matches no row, so falling back to it would not go
    // unnoticed.
    ReadRegParam(c.kind, u"sec", u"key", u"99", v);
    EXPECT_EQ(v, c.read);
  }
}

// A missing string reads as empty and its default text is ignored, unlike the other kinds. The
// default does serve strings when the stored type is wrong, as the next test shows.
TEST_F(RegParamsTest, MissingValuesGiveTheDefaultExceptForText) {
  struct Case {
    TParamKind kind;
    const char16_t* defaultText;
    Variant expected;
  } const cases[] = {
      {pkInteger, u"0x1F", Variant(int32_t(31))}, {pkInteger, u"abc", Variant(int32_t(0))},
      {pkFloat, u"1,234.5", Variant(1234.5)},     {pkBoolean, u"1", Variant(true)},
      {pkBoolean, u"True", Variant(false)},       {pkString, u"the default", Variant(u"")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << int(c.kind) << " default " << ToUtf8(c.defaultText));
    Variant v(u"untouched");
    ReadRegParam(c.kind, u"APP", u"MISSING", c.defaultText, v);
    EXPECT_EQ(v, c.expected);
  }
  // SetUp deleted the key and only reads have run since, so a read must have created it.
  EXPECT_TRUE(KeyExists()) << "a read creates the key";
}

// Numbers need both the right type and the right size, otherwise the default applies. Strings are
// more lenient: a missing NUL, an odd last byte or no data at all still gives a text, and only a
// non-text type such as REG_DWORD leads to the default.
TEST_F(RegParamsTest, WrongTypesAndSizesGiveDefaults) {
  const DWORD seven = 7;
  const uint64_t big = 5;
  const char fourBytes[4] = {1, 2, 3, 4};
  const char twelveBytes[12] = {};
  const String expand = u"%SystemRoot%\\x";
  const String noNul = u"abc";
  // The explicit length carries the text past its inner NUL: a, b, NUL, c, d and the literal's own
  // terminator make 6. The reader must stop at the first NUL and return `ab`.
  const String innerNul(u"ab\0cd", 6);
  // Each default differs from what the stored data would suggest. The REG_SZ text `1` read as a
  // boolean with default `0` must give false, while the REG_DWORD 7 with the same default must
  // give true.
  struct Case {
    const char* name;
    DWORD type;
    std::string data;
    TParamKind kind;
    const char16_t* defaultText;
    Variant expected;
  } const cases[] = {
      {"text stored as REG_DWORD", REG_DWORD, std::string(reinterpret_cast<const char*>(&seven), 4), pkString, u"dflt",
       Variant(u"dflt")},
      {"integer stored as REG_SZ", REG_SZ, Utf16Bytes(u"5", true), pkInteger, u"7", Variant(int32_t(7))},
      {"integer stored as REG_QWORD", REG_QWORD, std::string(reinterpret_cast<const char*>(&big), 8), pkInteger, u"7",
       Variant(int32_t(7))},
      {"integer of two bytes", REG_DWORD, std::string("\x05\x00", 2), pkInteger, u"7", Variant(int32_t(7))},
      {"integer as REG_BINARY", REG_BINARY, std::string(fourBytes, 4), pkInteger, u"7", Variant(int32_t(7))},
      {"float of 4 bytes", REG_BINARY, std::string(fourBytes, 4), pkFloat, u"2.5", Variant(2.5)},
      {"float of 12 bytes", REG_BINARY, std::string(twelveBytes, 12), pkFloat, u"2.5", Variant(2.5)},
      {"float as REG_DWORD", REG_DWORD, std::string(reinterpret_cast<const char*>(&seven), 4), pkFloat, u"2.5",
       Variant(2.5)},
      {"boolean stored as 7", REG_DWORD, std::string(reinterpret_cast<const char*>(&seven), 4), pkBoolean, u"0",
       Variant(true)},
      {"boolean stored as REG_SZ", REG_SZ, Utf16Bytes(u"1", true), pkBoolean, u"0", Variant(false)},
      {"expandable text stays unexpanded", REG_EXPAND_SZ, Utf16Bytes(expand, true), pkString, u"d", Variant(expand)},
      {"text of size zero", REG_SZ, std::string(), pkString, u"d", Variant(u"")},
      {"binary of size zero as text", REG_BINARY, std::string(), pkString, u"d", Variant(u"")},
      {"text without its NUL", REG_SZ, Utf16Bytes(noNul, false), pkString, u"d", Variant(noNul)},
      {"text with an odd byte count", REG_SZ, Utf16Bytes(noNul, false) + "x", pkString, u"d", Variant(noNul)},
      {"text up to the first NUL", REG_SZ, Utf16Bytes(innerNul, true), pkString, u"d", Variant(u"ab")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written under the upper-case name that the reader derives from `app` and `value`. Each row
    // overwrites the last.
    SetRaw(u"APP_VALUE", c.type, c.data.data(), c.data.size());
    Variant v(u"untouched");
    ReadRegParam(c.kind, u"app", u"value", c.defaultText, v);
    EXPECT_EQ(v, c.expected);
  }
}

// With a code that names no kind, both calls still open or create the key, but the read leaves the
// variant alone and the write stores nothing.
TEST_F(RegParamsTest, UnknownKindOnlyCreatesTheKey) {
  for (uint8_t code : {uint8_t(4), uint8_t(200)}) {
    SCOPED_TRACE(int(code));
    DeleteKey();
    Variant v(int32_t(42));
    ReadRegParam(TParamKind(code), u"APP", u"X", u"7", v);
    EXPECT_EQ(v, Variant(int32_t(42)));
    EXPECT_TRUE(KeyExists());
    // Removes the key the read has just created, so that finding it again proves the write creates
    // it too.
    DeleteKey();
    WriteRegParam(TParamKind(code), u"APP", u"X", Variant(int32_t(1)));
    EXPECT_TRUE(KeyExists());
    EXPECT_FALSE(GetRaw(u"APP_X").found);
  }
}

// Two failures are covered: a value that can't be converted, which must leave nothing stored, and
// a registry call that fails, which must name the value and carry the Windows error code.
TEST_F(RegParamsTest, WriteErrorsReachTheCaller) {
  EXPECT_THROW(WriteRegParam(pkBoolean, u"APP", u"FLAG", Variant(u"maybe")), EConvertError);
  EXPECT_FALSE(GetRaw(u"APP_FLAG").found);
  // A value name beyond the registry's limit cannot be stored.
  const String longName(20000, u'N');
  try {
    WriteRegParam(pkInteger, longName, u"K", Variant(int32_t(1)));
    // Skipping leaves the whole test, including the translation rows below, which depend on the
    // same write failing.
    GTEST_SKIP() << "this registry accepts value names of 20000 characters";
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.Message(), u"Failed to set data for '" + longName + u"_K'");
    EXPECT_NE(e.ErrorCode(), 0u);
  }
  // The text is the program's: it follows the dictionary, and a translation
  // that does not fit gives way to it.
  UnitSections units{kCoreUnit, kTranslateUnit};
  // The second translation expects a number where the message supplies a text, so the English
  // wording must appear instead.
  const struct {
    const char* translation;
    String message;
  } cases[] = {
      {"Falha ao gravar os dados de '%s'", u"Falha ao gravar os dados de '" + longName + u"_K'"},
      {"Falha ao gravar %d", u"Failed to set data for '" + longName + u"_K'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.translation);
    // The process number in the name keeps test processes running at the same time from sharing a
    // file.
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("quillon-regparams-" + std::to_string(::GetCurrentProcessId()) + ".dic");
    // The stream is a temporary that ends with this statement, so the file is flushed and closed
    // before the dictionary opens it.
    std::ofstream(file, std::ios::binary) << "<DICTIONARY><E><NATIVE>Failed to set data for '%s'</NATIVE><TRANS><PT-PT>"
                                          << c.translation << "</PT-PT></TRANS></E></DICTIONARY>";
    // Lives until the end of the loop body, so it is still active during the failing write below.
    std::unique_ptr<TZebDictionary> d(new TZebDictionary(nullptr));
    d->SetFileName(file.u16string());
    d->SetLanguage(u"pt-PT");
    // Activated only after file name and language are set. The file is deleted right afterwards,
    // so its content must have been loaded by then.
    d->SetActive(true);
    ::DeleteFileW(file.c_str());
    try {
      WriteRegParam(pkInteger, longName, u"K", Variant(int32_t(1)));
      ADD_FAILURE() << "the value was stored";
    } catch (const ERegistryException& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

// Runs C:\windows\system32\reg.exe with `args`; returns its exit code and output.
int RunReg(const String& args, std::string& output) {
  // TRUE makes both pipe ends inheritable. The read end is then taken out again, so the child
  // receives only the end it writes to.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE readRaw = nullptr, writeRaw = nullptr;
  if (!::CreatePipe(&readRaw, &writeRaw, &sa, 0)) return -1;
  win::unique_handle readEnd(readRaw), writeEnd(writeRaw);
  ::SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  // Makes the child use the handles set below. Errors share the pipe with normal output, so a
  // failed command explains itself in `output`.
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = writeEnd.get();
  si.hStdError = writeEnd.get();
  si.hStdInput = nullptr;
  // A 32-bit process on 64-bit Windows asks the 64-bit reg.exe (through
  // sysnative), so the view is chosen by /reg:32 alone, as an administrator's is.
  BOOL wow64 = FALSE;
  ::IsWow64Process(::GetCurrentProcess(), &wow64);
  // Kept in a String of its own because CreateProcessW may modify the command line buffer and so
  // can't be given a literal.
  String cmd = wow64 ? u"\"C:\\windows\\sysnative\\reg.exe\" " + args : u"\"C:\\windows\\system32\\reg.exe\" " + args;
  PROCESS_INFORMATION pi{};
  // A loaded machine has been seen to refuse a start now and then: try a few
  // times, and say why when it keeps failing.
  bool started = false;
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    // Handle inheritance must be on, or the child could not use the pipe as its output.
    started = ::CreateProcessW(nullptr, reinterpret_cast<wchar_t*>(cmd.data()), nullptr, nullptr, TRUE,
                               CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi) != 0;
    if (!started) {
      // The reason goes into `output`, which the callers print when their assertion on the exit
      // code fails.
      output += "CreateProcess failed with error " + std::to_string(::GetLastError()) + "\n";
      ::Sleep(200);
    }
  }
  // -1 stands for every failure to run the command, so a caller expecting 0 fails on it.
  if (!started) return -1;
  win::unique_handle process(pi.hProcess), thread(pi.hThread);
  // This process must give up its own write end. While it stays open the pipe never reports its
  // end, and the loop below would wait forever after the child has finished.
  writeEnd.reset();
  char buf[4096];
  DWORD got = 0;
  while (::ReadFile(readEnd.get(), buf, sizeof buf, &got, nullptr) && got > 0) output.append(buf, got);
  // The wait comes after the pipe is drained. In the other order, a child with more output than
  // the pipe holds would block on writing while this process waits for it to end.
  if (::WaitForSingleObject(process.get(), 60000) != WAIT_OBJECT_0) {
    output += "reg.exe did not end within 60 s\n";
    return -1;
  }
  DWORD code = 0;
  ::GetExitCodeProcess(process.get(), &code);
  return int(code);
}

// Both directions are checked against reg.exe: a value it adds must be visible to the store, and a
// value the store writes must be visible to it.
TEST_F(RegParamsTest, UsesTheThirtyTwoBitView) {
  const String regKey = u"\"HKLM\\" + keyPath_ + u"\"";
  std::string out;
  // `/f` keeps reg.exe from asking before it overwrites. The name is already in the upper-case
  // form the store builds from `view` and `theirs`.
  ASSERT_EQ(RunReg(u"add " + regKey + u" /v VIEW_THEIRS /t REG_DWORD /d 77 /f /reg:32", out), 0) << out;
  Variant v;
  ReadRegParam(pkInteger, u"view", u"theirs", u"0", v);
  EXPECT_EQ(v, Variant(int32_t(77)));

  WriteRegParam(pkString, u"view", u"ours", Variant(u"from-quillon"));
  // Drops the output of the first command, so the search below sees only the query's answer.
  out.clear();
  ASSERT_EQ(RunReg(u"query " + regKey + u" /v VIEW_OURS /reg:32", out), 0) << out;
  EXPECT_NE(out.find("from-quillon"), std::string::npos) << out;
  EXPECT_FALSE(KeyExists(KEY_WOW64_64KEY)) << "nothing lands in the 64-bit view";
}

} // namespace
} // namespace quillon
