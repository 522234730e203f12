// The log engine where Windows differs: processes sharing the file, files
// held or protected by others, and the system's ANSI code page.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "applog_test_support.h"
#include "core/Exceptions.h"
#include "core/Platform.h"
#include "core/TextFile.h"
#include "core/WinHandles.h"
#include "foundation/AppLog.h"

namespace quillon {
namespace {

class AppLogWin32Test : public testing::AppLogFixture {
protected:
  void TearDown() override {
    // A test may leave the file read-only.
    ::SetFileAttributesW(W(path_), FILE_ATTRIBUTE_NORMAL);
    AppLogFixture::TearDown();
  }
};

// Starts the writer helper that sits beside this test program.
win::unique_handle StartWriter(const String& logPath, const char16_t* tag, int count) {
  String exe = platform::ExecutablePath();
  exe = exe.substr(0, exe.find_last_of(u'\\') + 1) + u"foundation_applog_writer.exe";
  String cmd = u"\"" + exe + u"\" \"" + logPath + u"\" " + tag + u" " + IntToStr(count);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(W(exe), reinterpret_cast<wchar_t*>(cmd.data()), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &si, &pi))
    return win::unique_handle();
  ::CloseHandle(pi.hThread);
  return win::unique_handle(pi.hProcess);
}

TEST_F(AppLogWin32Test, TwoProcessesWritingTheSameFileLoseNoLine) {
  constexpr int kEach = 500;
  win::unique_handle a = StartWriter(path_, u"A", kEach);
  win::unique_handle b = StartWriter(path_, u"B", kEach);
  ASSERT_TRUE(a) << ::GetLastError();
  ASSERT_TRUE(b) << ::GetLastError();
  HANDLE both[2] = {a.get(), b.get()};
  ASSERT_EQ(::WaitForMultipleObjects(2, both, TRUE, 100000), WAIT_OBJECT_0) << "writers did not finish in time";
  for (HANDLE h : both) {
    DWORD code = 99;
    ::GetExitCodeProcess(h, &code);
    EXPECT_EQ(code, 0u);
  }

  TextEncoding encoding;
  const std::vector<String> lines = SplitLines(DecodeText(Bytes(), encoding));
  ASSERT_EQ(lines.size(), size_t(2 * kEach));
  std::map<String, int> next{{u"A", 0}, {u"B", 0}};
  for (const String& line : lines) {
    const size_t colon = line.rfind(u": ");
    ASSERT_NE(colon, String::npos) << ToUtf8(line);
    const String message = line.substr(colon + 2);
    const String tag = message.substr(0, 1);
    ASSERT_TRUE(next.count(tag)) << ToUtf8(line);
    // Each writer's lines appear once each and in the order written.
    EXPECT_EQ(message, tag + u" " + IntToStr(next[tag]));
    ++next[tag];
  }
  EXPECT_EQ(next[u"A"], kEach);
  EXPECT_EQ(next[u"B"], kEach);
}

TEST_F(AppLogWin32Test, MarkedFilesAreWrittenBackInTheAnsiCodePage) {
  ASSERT_EQ(::GetACP(), 1252u) << "this test expects a Western European system";
  const String old = u"caf\u00e9 \u20ac";
  for (TextEncoding encoding : {TextEncoding::Utf8, TextEncoding::Utf16LE}) {
    SCOPED_TRACE(int(encoding));
    ASSERT_EQ(platform::WriteFileBytes(path_, EncodeText(old + u"\r\n", encoding, true)), 0u);
    TAppLog log = MakeLog();
    log.LoadLog();
    ASSERT_EQ(log.Lines().Count(), 1);
    EXPECT_EQ(log.Lines()[0], old);
    log.LogMessage(u"\u00e7");
    EXPECT_EQ(Bytes(), "caf\xe9 \x80\r\n" + LineBytes(u"\u00e7"));
    EXPECT_EQ(LineBytes(u"\u00e7").substr(LineBytes(u"\u00e7").size() - 3), "\xe7\r\n");
  }
}

TEST_F(AppLogWin32Test, ReadOnlyFileIsReadButNotWritten) {
  TAppLog log = MakeLog();
  log.LogMessage(u"first");
  ASSERT_TRUE(::SetFileAttributesW(W(path_), FILE_ATTRIBUTE_READONLY));
  if (win::unique_hfile probe(::CreateFileW(W(path_), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
      probe)
    GTEST_SKIP() << "this system lets the file be written anyway (wine run by root ignores the attribute)";
  try {
    log.LogMessage(u"second");
    FAIL() << "no error";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.ErrorCode(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(e.Message(), u"Cannot create file \"" + path_ + u"\". " + platform::SysErrorMessage(ERROR_ACCESS_DENIED));
  }
  TAppLog reader = MakeLog();
  reader.LoadLog();
  EXPECT_EQ(reader.Lines().Count(), 1);

  ASSERT_TRUE(::SetFileAttributesW(W(path_), FILE_ATTRIBUTE_NORMAL));
  log.LogMessage(u"third");
  EXPECT_EQ(Bytes(), LineBytes(u"first") + LineBytes(u"second") + LineBytes(u"third"));
}

TEST_F(AppLogWin32Test, FileHeldWithoutSharingTimesOutWithTheFileErrors) {
  TAppLog log = MakeLog();
  log.SetLockTimeout(100);
  log.LogMessage(u"first");
  {
    win::unique_hfile held(::CreateFileW(W(path_), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    const DWORD start = ::GetTickCount();
    try {
      log.LogMessage(u"second");
      FAIL() << "no error";
    } catch (const EFCreateError& e) {
      EXPECT_EQ(e.ErrorCode(), DWORD(ERROR_SHARING_VIOLATION));
    }
    EXPECT_LT(::GetTickCount() - start, 5000u) << "the wait is bounded";
    EXPECT_THROW(log.LoadLog(), EFOpenError);
  }
  log.LogMessage(u"third");
  EXPECT_EQ(Bytes(), LineBytes(u"first") + LineBytes(u"second") + LineBytes(u"third"));
}

} // namespace
} // namespace quillon
