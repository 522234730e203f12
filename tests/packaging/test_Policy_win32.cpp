// The group-policy template's registry writes reach the value Quillon.exe
// reads. Group policy writes each key as it is named, in the native registry
// view; the program reads its key in the 32-bit view. On 32-bit Windows the
// two are one key; on 64-bit Windows the 32-bit view lies under WOW6432Node.
// The writes come from the shipped ADMX (policy_templates.sh writes).
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/Platform.h"
#include "core/TextFile.h"
#include "e2e.h"
#include "foundation/RegParams.h"

using namespace quillon;
using namespace quillon::e2e;

namespace {

const String kKey = u"QUILLON";

struct Write {
  String state, key, name;
  DWORD value;
};

std::vector<Write> PolicyWrites() {
  String path = u"Z:" + FromUtf8(QUILLON_POLICY_WRITES);
  for (char16_t& c : path)
    if (c == u'/') c = u'\\';
  std::vector<Write> writes;
  for (const String& line : SplitLines(ReadTextFile(path))) {
    std::vector<String> fields;
    for (size_t from = 0;;) {
      size_t tab = line.find(u'\t', from);
      fields.push_back(line.substr(from, tab == String::npos ? String::npos : tab - from));
      if (tab == String::npos) break;
      from = tab + 1;
    }
    if (fields.size() == 4) writes.push_back({fields[0], fields[1], fields[2], DWORD(std::stoul(ToUtf8(fields[3])))});
  }
  return writes;
}

// What a 64-bit group policy client does with one write: the key as named,
// in the 64-bit view.
void WriteAsNamed(const Write& w) {
  win::unique_hkey key;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, W(w.key), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr,
                              key.put(), nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(
      ::RegSetValueExW(key.get(), W(w.name), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&w.value), sizeof w.value),
      ERROR_SUCCESS);
}

void RemoveAsNamed(const Write& w) {
  ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, W(w.key), W(w.name));
  // The 64-bit view's own key, made only by this test (the 32-bit one is the
  // program's and stays).
  if (w.key.find(u"WOW6432Node") == String::npos) ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, W(w.key), KEY_WOW64_64KEY, 0);
}

class PolicyTemplate : public ::testing::Test {
protected:
  void TearDown() override {
    for (const Write& w : PolicyWrites()) RemoveAsNamed(w);
    SetLogSwitch(kKey, -1);
  }
};

TEST_F(PolicyTemplate, EachStateWritesTheProgramsOwnValueAsNamed) {
  // On 32-bit Windows group policy writes the key as named, in the one view
  // there is: it has to be the key and value name the program reads.
  const String key = RegParamKeyPath(u"C:\\Program Files\\Quillon\\Quillon.exe");
  const String name = RegValueName(u"APP", u"DEBUG");
  const std::vector<Write> writes = PolicyWrites();
  for (auto [state, value] : {std::pair{u"enabled", 1u}, std::pair{u"disabled", 0u}}) {
    SCOPED_TRACE(ToUtf8(state));
    bool found = false;
    for (const Write& w : writes)
      if (w.state == state && w.key == key && w.name == name) {
        found = true;
        EXPECT_EQ(w.value, value);
      }
    EXPECT_TRUE(found) << "no write of " << ToUtf8(key) << " " << ToUtf8(name);
  }
}

TEST_F(PolicyTemplate, WrittenAsGroupPolicyOn64BitWindowsWritesItTheProgramFollowsIt) {
  const std::vector<Write> writes = PolicyWrites();
  ASSERT_FALSE(writes.empty());
  for (auto [state, logged] : {std::pair{u"enabled", true}, std::pair{u"disabled", false}}) {
    SCOPED_TRACE(ToUtf8(state));
    // The switch stands the other way before the policy comes.
    SetLogSwitch(kKey, logged ? 0 : 1);
    for (const Write& w : writes)
      if (w.state == state) WriteAsNamed(w);
    ProgramCopy copy(u"policy_log");
    Process p(copy.ExePath());
    HWND form = WaitForMainWindow(p.Id());
    ASSERT_NE(form, nullptr);
    ::PostMessageW(form, WM_CLOSE, 0, 0);
    ASSERT_TRUE(p.WaitExit(15000));
    EXPECT_EQ(platform::FileExists(copy.Beside(u".log")), logged);
  }
}

} // namespace
