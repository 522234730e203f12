// Shell and process helpers: version text, MD5 text, hidden runs, copy or move.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/Platform.h"
#include "core/WindowsInclude.h"

#include "foundation/ShellHelpers.h"
#include <commctrl.h>

using namespace quillon;

namespace {

// This test program carries a version resource with file version 2.10.0.7.
TEST(ShellHelpers, ExeVersionIsTheFileVersionUnpadded) { EXPECT_EQ(GetExeVersion(), u"2.10.0.7"); }

TEST(ShellHelpers, MD5HexOfTheRfc1321TestSuite) {
  const struct {
    const char16_t* text;
    const char16_t* digest;
  } cases[] = {
      {u"", u"D41D8CD98F00B204E9800998ECF8427E"},
      {u"a", u"0CC175B9C0F1B6A831C399E269772661"},
      {u"abc", u"900150983CD24FB0D6963F7D28E17F72"},
      {u"message digest", u"F96B697D7CB7938D525A2F31AAF161D0"},
      {u"abcdefghijklmnopqrstuvwxyz", u"C3FCD3D76192E4007DFB496CCA67E13B"},
      {u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", u"D174AB98D277D9F5A5611C2C9F419D9F"},
      {u"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       u"57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    EXPECT_EQ(MD5Hex(c.text), c.digest);
  }
}

TEST(ShellHelpers, MD5HexMapsNonAsciiTextFirst) {
  // No ASCII form: the character becomes '?', so the digest is that of "?".
  EXPECT_EQ(MD5Hex(u"\u4E2D"), MD5Hex(u"?"));
  EXPECT_EQ(MD5Hex(u"\u4E2D"), u"D1457B72C3FB323A2671125AEF3EAB5D");
  // Best fit: an accented letter is taken as its plain letter.
  EXPECT_EQ(MD5Hex(u"caf\u00E9"), MD5Hex(u"cafe"));
}

// The text of the folder selected in a browse dialog's tree.
std::wstring SelectedFolder(HWND dlg) {
  HWND tree = ::FindWindowExW(dlg, nullptr, L"SysTreeView32", nullptr);
  if (!tree) return {};
  auto item = reinterpret_cast<HTREEITEM>(::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  if (!item) return {};
  wchar_t text[MAX_PATH] = {};
  TVITEMW tv{};
  tv.mask = TVIF_TEXT;
  tv.hItem = item;
  tv.pszText = text;
  tv.cchTextMax = MAX_PATH;
  ::SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
  return text;
}

// Answers the browse dialog titled `title` with `command`, once the folder
// named `selected` is selected in it (when given), as a user would only press
// OK on what the dialog shows. A dialog that never gets there is cancelled at
// the bound, so the test fails instead of waiting for ever; the bound
// stretches by QUILLON_E2E_WAIT_SCALE, as emulated runs are slow.
std::thread AnswerBrowser(const wchar_t* title, WPARAM command, std::atomic<bool>& found,
                          const wchar_t* selected = nullptr) {
  return std::thread([title, command, selected, &found] {
    const char* scaleText = std::getenv("QUILLON_E2E_WAIT_SCALE");
    const int scale = scaleText && std::atoi(scaleText) > 1 ? std::atoi(scaleText) : 1;
    HWND shown = nullptr;
    for (int i = 0; i < 200 * scale && !found; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      HWND dlg = nullptr;
      while ((dlg = ::FindWindowExW(nullptr, dlg, L"#32770", nullptr))) {
        if (::IsWindowVisible(dlg) && ::FindWindowExW(dlg, nullptr, L"Static", title)) {
          shown = dlg;
          if (selected && _wcsicmp(SelectedFolder(dlg).c_str(), selected) != 0) break;
          found = true;
          ::PostMessageW(dlg, WM_COMMAND, command, 0);
          break;
        }
      }
    }
    if (!found && shown) ::PostMessageW(shown, WM_COMMAND, IDCANCEL, 0);
  });
}

TEST(ShellHelpers, BrowseFolderPreselectsTheInitialFolder) {
  for (bool newStyle : {false, true}) {
    SCOPED_TRACE(newStyle ? "new style" : "old style");
    std::atomic<bool> found{false};
    std::thread answer = AnswerBrowser(L"Pick one", IDOK, found, L"system32");
    String chosen = BrowseFolder(u"Pick one", nullptr, u"C:\\windows\\system32", newStyle);
    answer.join();
    EXPECT_TRUE(found);
    EXPECT_EQ(chosen, u"C:\\windows\\system32");

    found = false;
    answer = AnswerBrowser(L"Pick another", IDCANCEL, found);
    chosen = BrowseFolder(u"Pick another", nullptr, u"C:\\windows", newStyle);
    answer.join();
    EXPECT_TRUE(found);
    EXPECT_EQ(chosen, u"");
  }
}

// The command interpreter; a 32-bit test program on 64-bit Windows runs the
// 64-bit one (through sysnative): what is tested is the helper, not the
// interpreter, and under an emulator each 32-bit start costs a minute.
String Cmd() {
  BOOL wow64 = FALSE;
  ::IsWow64Process(::GetCurrentProcess(), &wow64);
  return wow64 ? u"C:\\windows\\sysnative\\cmd.exe" : u"C:\\windows\\system32\\cmd.exe";
}

TEST(ShellHelpers, RunAndWaitReturnsTheExitCode) {
  EXPECT_EQ(RunAndWait(Cmd() + u" /c exit 3", u""), 3);
  EXPECT_EQ(RunAndWait(Cmd() + u" /c exit 0", u"C:\\windows"), 0);
  EXPECT_EQ(RunAndWait(u"C:\\no\\such\\program.exe", u""), -1);
  EXPECT_EQ(RunAndWait(Cmd() + u" /c exit 3", u"C:\\no\\such\\folder"), -1);
}

TEST(ShellHelpers, RunAndWaitUsesTheWorkingFolder) {
  const String folder = u"run_and_wait_folder";
  ASSERT_TRUE(platform::ForceDirectories(folder));
  platform::DeleteFileAt(folder + u"\\marker.txt");
  EXPECT_EQ(RunAndWait(Cmd() + u" /c echo x> marker.txt", folder), 0);
  EXPECT_TRUE(platform::FileExists(folder + u"\\marker.txt"));
  platform::DeleteFileAt(folder + u"\\marker.txt");
  ::RemoveDirectoryW(W(folder));
}

class CopyOrMoveTest : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = u"copy_move_" + FromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
    Clean();
    ASSERT_TRUE(platform::ForceDirectories(root_));
  }
  void TearDown() override { Clean(); }
  void Clean() {
    for (const char16_t* f : {u"\\src.txt", u"\\dst\\sub\\t.txt", u"\\dst\\t.txt"}) platform::DeleteFileAt(root_ + f);
    for (const char16_t* d : {u"\\dst\\sub", u"\\dst", u""}) ::RemoveDirectoryW(W(root_ + d));
  }
  void Put(const String& rel, const std::string& text) { ASSERT_EQ(platform::WriteFileBytes(root_ + rel, text), 0u); }
  std::string Get(const String& rel) {
    std::string s;
    return platform::ReadFileBytes(root_ + rel, s) == 0 ? s : std::string("<missing>");
  }
  String root_;
};

TEST_F(CopyOrMoveTest, CopyAndMoveReplaceAnExistingTarget) {
  for (bool move : {false, true}) {
    SCOPED_TRACE(move ? "move" : "copy");
    Put(u"\\src.txt", "new");
    ASSERT_TRUE(platform::ForceDirectories(root_ + u"\\dst"));
    Put(u"\\dst\\t.txt", "old");
    EXPECT_EQ(CopyOrMoveFile(root_ + u"\\src.txt", root_ + u"\\dst\\t.txt", move), 0);
    EXPECT_EQ(Get(u"\\dst\\t.txt"), "new");
    EXPECT_EQ(platform::FileExists(root_ + u"\\src.txt"), !move);
  }
}

TEST_F(CopyOrMoveTest, TargetFolderIsCreatedFirst) {
  Put(u"\\src.txt", "data");
  EXPECT_EQ(CopyOrMoveFile(root_ + u"\\src.txt", root_ + u"\\dst\\sub\\t.txt", false), 0);
  EXPECT_EQ(Get(u"\\dst\\sub\\t.txt"), "data");
}

TEST_F(CopyOrMoveTest, MissingSourceGivesMinusOneButTheFolderIsCreated) {
  for (bool move : {false, true}) {
    SCOPED_TRACE(move ? "move" : "copy");
    ::RemoveDirectoryW(W(root_ + u"\\dst\\sub"));
    EXPECT_EQ(CopyOrMoveFile(root_ + u"\\src.txt", root_ + u"\\dst\\sub\\t.txt", move), -1);
    EXPECT_TRUE(platform::DirectoryExists(root_ + u"\\dst\\sub"));
    // A folder is not a file to copy.
    EXPECT_EQ(CopyOrMoveFile(root_ + u"\\dst", root_ + u"\\dst\\sub\\t.txt", move), -1);
  }
}

TEST_F(CopyOrMoveTest, TargetWithoutFolderGivesMinusOne) {
  Put(u"\\src.txt", "data");
  EXPECT_EQ(CopyOrMoveFile(root_ + u"\\src.txt", u"bare_target.txt", false), -1);
  EXPECT_FALSE(platform::FileExists(u"bare_target.txt"));
  EXPECT_TRUE(platform::FileExists(root_ + u"\\src.txt"));
}

TEST_F(CopyOrMoveTest, FailedCopyGivesTheSystemErrorCode) {
  Put(u"\\src.txt", "data");
  ASSERT_TRUE(platform::ForceDirectories(root_ + u"\\dst\\t.txt\\"));
  // The target is a folder: the copy fails with the system's reason.
  int32_t r = CopyOrMoveFile(root_ + u"\\src.txt", root_ + u"\\dst\\t.txt", false);
  EXPECT_GT(r, 0);
  ::RemoveDirectoryW(W(root_ + u"\\dst\\t.txt"));
}

} // namespace
