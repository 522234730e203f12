#include "odbc/ODBCApi.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "core/Exceptions.h"
#include "odbc/ODBCLibrary.h"

namespace quillon::odbc {

#define QUILLON_ODBC_ENTRY(name) Entry<decltype(::name)> name = nullptr;
#include "odbc/ODBCEntries.h"
#undef QUILLON_ODBC_ENTRY

namespace {

platform::LibraryHandle gLibrary = nullptr;
String gLibraryName; // empty: the platform's default
bool gSystemOnly = true;

// The loader's answer counts as a loaded library only above 32: Windows'
// older loaders answered small numbers for errors.
bool HandleValid(platform::LibraryHandle h) { return reinterpret_cast<uintptr_t>(h) > 32; }

// Visits every entry in binding order with its exported name.
template <class Visitor>
void ForEachEntry(Visitor&& visit) {
#define QUILLON_ODBC_ENTRY(name) visit(name, #name);
#include "odbc/ODBCEntries.h"
#undef QUILLON_ODBC_ENTRY
}

void ClearEntries() {
  ForEachEntry([](auto& entry, const char*) { entry = nullptr; });
}

} // namespace

const String& ODBCLibraryName() {
  static const String defaultName = detail::DefaultODBCLibraryName();
  return gLibraryName.empty() ? defaultName : gLibraryName;
}

void SetODBCLibraryName(const String& name, bool systemOnly) {
  gLibraryName = name;
  gSystemOnly = name.empty() ? detail::DefaultODBCSystemOnly() : systemOnly;
}

bool IsODBCLoaded() {
  if (!HandleValid(gLibrary)) LoadODBCLibrary();
  return HandleValid(gLibrary);
}

void CheckODBCLoaded() {
  if (!IsODBCLoaded()) throw EDatabaseError(Format(u"ODBC library %s not found in the path", {ODBCLibraryName()}));
}

void LoadODBCLibrary() {
  const bool systemOnly = gLibraryName.empty() ? detail::DefaultODBCSystemOnly() : gSystemOnly;
  gLibrary = detail::LoadDriverManager(ODBCLibraryName(), systemOnly);
  if (!HandleValid(gLibrary)) return;
  try {
    ForEachEntry([](auto& entry, const char* name) {
      entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(GetODBCProc(name));
    });
  } catch (...) {
    // A half-bound table must never be used: start over at the next request.
    ClearEntries();
    platform::FreeSharedLibrary(gLibrary);
    gLibrary = nullptr;
    throw;
  }
}

void* GetODBCProc(const char* name) {
  void* proc = platform::FindSymbol(gLibrary, name);
  if (!proc) RaiseLastOSError();
  return proc;
}

void UnloadODBCLibrary() {
  if (HandleValid(gLibrary)) {
    // The entries would point into unmapped code: empty them with the library.
    ClearEntries();
    platform::FreeSharedLibrary(gLibrary);
    gLibrary = nullptr;
  }
}

String AnsiBufferText(const SQLCHAR* buffer, size_t size) {
  const auto* begin = reinterpret_cast<const char*>(buffer);
  const char* end = std::find(begin, begin + size, '\0');
  return platform::CodePageToWide(platform::AnsiCodePage(), std::string_view(begin, size_t(end - begin)));
}

platform::LibraryHandle ODBCLibraryHandle() { return HandleValid(gLibrary) ? gLibrary : nullptr; }

int BoundODBCEntryCount() {
  int count = 0;
  ForEachEntry([&count](auto& entry, const char*) { count += entry != nullptr; });
  return count;
}

std::vector<ODBCEntryInfo> ODBCEntries() {
  std::vector<ODBCEntryInfo> entries;
  entries.reserve(kODBCEntryCount);
  ForEachEntry([&entries](auto& entry, const char* name) {
    entries.push_back({name, reinterpret_cast<void*>(entry)});
  });
  return entries;
}

} // namespace quillon::odbc
