#pragma once
// Shared pieces of the translation tests: the library's unit sections around
// each test and dictionary files in a scratch folder.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "core/Platform.h"
#include "core/UnitSections.h"
#include "translate/TranslateUnit.h"
#include "translate/ZebDictionary.h"

namespace quillon::testing {

// A folder of its own under the system's temporary folder, removed afterwards.
class ScratchFolder {
public:
  ScratchFolder() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("quillon-tr-" + std::to_string(platform::CurrentThreadId()) + "-" + std::to_string(++counter));
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // Writes `bytes` to a file of that name in the folder and returns its path.
  String Write(const std::string& name, const std::string& bytes) const {
    String file = Path(name);
    EXPECT_EQ(platform::WriteFileBytes(file, bytes), 0u);
    return file;
  }
  String Path(const std::string& name) const { return (path_ / name).u16string(); }

private:
  std::filesystem::path path_;
};

// The ANSI code page in force while it exists (posix only: on Windows it is
// the system's, and only that one may be asked for), Windows-1252 after it.
class AnsiCodePageForTest {
public:
  explicit AnsiCodePageForTest(unsigned codePage) {
#if defined(_WIN32)
    EXPECT_EQ(codePage, platform::AnsiCodePage());
#else
    platform::SetAnsiCodePageForTests(codePage);
#endif
  }
  ~AnsiCodePageForTest() {
#if !defined(_WIN32)
    platform::SetAnsiCodePageForTests(platform::kCpWindows1252);
#endif
  }
  AnsiCodePageForTest(const AnsiCodePageForTest&) = delete;
  AnsiCodePageForTest& operator=(const AnsiCodePageForTest&) = delete;
};

// Start-up and shut-down of the core and the translation library per test.
class TranslateTest : public ::testing::Test {
protected:
  UnitSections units_{kCoreUnit, kTranslateUnit};
  ScratchFolder folder_;
};

// A dictionary component over files in a scratch folder.
class DictionaryTest : public TranslateTest {
protected:
  // A dictionary on `file` in `language`, activated.
  std::unique_ptr<TZebDictionary> Open(const String& file, const String& language) {
    auto d = std::make_unique<TZebDictionary>(nullptr);
    d->SetFileName(file);
    d->SetLanguage(language);
    d->SetActive(true);
    return d;
  }
  // A file of one DICTIONARY holding `entries` (raw XML).
  String WriteEntries(const std::string& entries) {
    return folder_.Write("d.dic", "<DICTIONARY>" + entries + "</DICTIONARY>");
  }
};

// The dictionary of the documentation, as a file would hold it.
inline const char* const kExampleDictionary = R"(<?xml version="1.0" encoding="UTF-8"?>
<DICTIONARY>
  <ENTRY>
    <NATIVE>&amp;Exit</NATIVE>
    <CONTEXT></CONTEXT>
    <TRANS>
      <PT-PT>&amp;Sair</PT-PT>
      <EN-GB>&amp;Exit</EN-GB>
    </TRANS>
  </ENTRY>
  <ENTRY>
    <NATIVE>Restore</NATIVE>
    <TRANS>
      <PT-PT>Restaurar</PT-PT>
      <EN-GB></EN-GB>
    </TRANS>
  </ENTRY>
</DICTIONARY>
)";

} // namespace quillon::testing
