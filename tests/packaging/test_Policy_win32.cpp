// The group-policy template's registry writes and the program that follows
// them. The template sets APP_DEBUG under SOFTWARE\Policies, the one key group
// policy takes back when the policy is not configured (outside it a value
// stays behind); the program reads that value before its own parameter, and
// the policy's value wins where it exists. Group policy writes the key in the
// native registry view; SOFTWARE\Policies is shared between the views, and
// the program reads it in the 64-bit view where there is one. The writes come
// from the shipped ADMX (policy_templates.sh writes).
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

// What it does once the policy is not configured: the value goes (and here
// the keys this test made).
void RemovePolicy() {
  ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Policies\\OSTREL\\QUILLON", KEY_WOW64_64KEY, 0);
  ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Policies\\OSTREL", KEY_WOW64_64KEY, 0);
}

class PolicyTemplate : public ::testing::Test {
protected:
  void TearDown() override {
    RemovePolicy();
    SetLogSwitch(kKey, -1);
  }
};

TEST_F(PolicyTemplate, EachStateWritesOnlyThePolicyValueTheProgramReads) {
  const String key = RegPolicyKeyPath(u"C:\\Program Files\\Quillon\\Quillon.exe");
  const String name = RegValueName(u"APP", u"DEBUG");
  const std::vector<Write> writes = PolicyWrites();
  for (const Write& w : writes) {
    SCOPED_TRACE(ToUtf8(w.state));
    EXPECT_EQ(w.key, key);
    EXPECT_EQ(w.name, name);
  }
  for (auto [state, value] : {std::pair{u"enabled", 1u}, std::pair{u"disabled", 0u}}) {
    SCOPED_TRACE(ToUtf8(state));
    size_t found = 0;
    for (const Write& w : writes)
      if (w.state == state) {
        ++found;
        EXPECT_EQ(w.value, value);
      }
    EXPECT_EQ(found, 1u);
  }
}

TEST_F(PolicyTemplate, TheLogFollowsThePolicyWhereItIsSetAndTheOwnSwitchWhereNot) {
  const std::vector<Write> writes = PolicyWrites();
  ASSERT_FALSE(writes.empty());
  struct Case {
    const char16_t* policy; // the template's state, or "not configured"
    int own;
    bool logged;
  };
  const Case cases[] = {
      {u"not configured", 0, false}, {u"not configured", 1, true}, {u"enabled", 0, true},
      {u"enabled", 1, true},         {u"disabled", 0, false},      {u"disabled", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.policy) + ", own switch " + std::to_string(c.own));
    RemovePolicy();
    for (const Write& w : writes)
      if (w.state == c.policy) WriteAsNamed(w);
    SetLogSwitch(kKey, c.own);
    ProgramCopy copy(u"policy_log");
    platform::DeleteFileAt(copy.Beside(u".log"));
    Process p(copy.ExePath());
    HWND form = WaitForMainWindow(p.Id());
    ASSERT_NE(form, nullptr);
    ::PostMessageW(form, WM_CLOSE, 0, 0);
    ASSERT_TRUE(p.WaitExit(15000));
    EXPECT_EQ(platform::FileExists(copy.Beside(u".log")), c.logged);
  }
}

} // namespace
