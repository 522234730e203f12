// Registry I/O of the parameter store.
#include "foundation/RegParams.h"

#include <cstring>
#include <vector>

#include "core/Platform.h"
#include "core/ResStrings.h"
#include "core/WinHandles.h"
#include "foundation/FoundationStrings.h"

// The linker's symbol for the start of this image: the program's own module,
// whose STRINGTABLE holds the texts.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace quillon {

namespace {

const TResStringRec SRegSetDataFailed{&__ImageBase, IDS_REG_SET_DATA_FAILED};

// Full access, created when missing (also by a read). The 32-bit view in both
// builds: the 64-bit build must see what 32-bit installations stored.
win::unique_hkey OpenParamKey(const String& path, LSTATUS* status = nullptr) {
  win::unique_hkey key;
  LSTATUS rc = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, W(path), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, key.put(), nullptr);
  if (rc != ERROR_SUCCESS) key.release(); // nothing was opened; never close what it holds
  if (status) *status = rc;
  return key;
}

// A fixed-size value of the given type; anything else (missing, other type,
// other size) is not usable.
bool ReadExact(HKEY key, const String& name, DWORD wantType, void* data, DWORD size) {
  if (!key) return false;
  DWORD type = 0, got = size;
  if (::RegQueryValueExW(key, W(name), nullptr, &type, static_cast<BYTE*>(data), &got) != ERROR_SUCCESS) return false;
  return type == wantType && got == size;
}

enum class TextRead { Value, Empty, Unusable };

TextRead ReadText(HKEY key, const String& name, String& out) {
  if (!key) return TextRead::Empty;
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD type = 0, size = 0;
    LSTATUS rc = ::RegQueryValueExW(key, W(name), nullptr, &type, nullptr, &size);
    if (rc == ERROR_FILE_NOT_FOUND) return TextRead::Empty;
    if (rc != ERROR_SUCCESS) return TextRead::Unusable;
    if (size == 0) return TextRead::Empty;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return TextRead::Unusable;
    std::vector<wchar_t> buf(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = size;
    rc = ::RegQueryValueExW(key, W(name), nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &got);
    if (rc == ERROR_MORE_DATA) continue; // grew in between
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return TextRead::Unusable;
    // Up to the first NUL, within the whole characters the data holds.
    const size_t chars = got / sizeof(wchar_t);
    size_t len = 0;
    while (len < chars && buf[len] != L'\0') ++len;
    out = FromW(buf.data(), len);
    return TextRead::Value;
  }
  return TextRead::Unusable;
}

bool ReadStored(TParamKind kind, HKEY key, const String& name, Variant& value) {
  switch (kind) {
  case pkInteger:
  case pkBoolean: {
    int32_t v = 0;
    if (!ReadExact(key, name, REG_DWORD, &v, sizeof v)) return false;
    if (kind == pkInteger) value = v;
    else value = v != 0;
    return true;
  }
  case pkFloat: {
    double d = 0;
    if (!ReadExact(key, name, REG_BINARY, &d, sizeof d)) return false;
    value = d;
    return true;
  }
  case pkString: {
    String s;
    switch (ReadText(key, name, s)) {
    case TextRead::Value: value = std::move(s); return true;
    case TextRead::Empty: value = String(); return true;
    case TextRead::Unusable: return false;
    }
    return false;
  }
  default: return true; // unknown kinds read nothing and leave the value
  }
}

} // namespace

void ReadRegParam(TParamKind kind, const String& section, const String& key, const String& defaultText,
                  Variant& value) {
  const String path = RegParamKeyPath(platform::ExecutablePath());
  bool ok = false;
  try {
    const String name = RegValueName(section, key);
    win::unique_hkey hkey = OpenParamKey(path);
    ok = ReadStored(kind, hkey.get(), name, value);
  } catch (...) {
    ok = false;
  }
  if (!ok) ApplyDefaultText(kind, defaultText, value);
}

bool ReadPolicyParam(TParamKind kind, const String& section, const String& key, Variant& value) {
  if (kind > pkString) return false;
  try {
    // The policy's key is group policy's: never created here. It is opened
    // with the full access the program's own key needs, so that a run
    // without administrator rights sees neither (and switches on no log it
    // could not write). Group policy writes the 64-bit view (SOFTWARE\Policies
    // is shared between the views from Windows 7 on; the flag is ignored on
    // 32-bit Windows).
    win::unique_hkey hkey;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(RegPolicyKeyPath(platform::ExecutablePath())), 0,
                        KEY_ALL_ACCESS | KEY_WOW64_64KEY, hkey.put()) != ERROR_SUCCESS) {
      hkey.release();
      return false;
    }
    const String name = RegValueName(section, key);
    if (::RegQueryValueExW(hkey.get(), W(name), nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) return false;
    Variant read;
    if (!ReadStored(kind, hkey.get(), name, read)) return false;
    value = std::move(read);
    return true;
  } catch (...) {
    return false;
  }
}

void WriteRegParam(TParamKind kind, const String& section, const String& key, const Variant& value) {
  const String path = RegParamKeyPath(platform::ExecutablePath());
  const String name = RegValueName(section, key);
  LSTATUS openError = ERROR_SUCCESS;
  win::unique_hkey hkey = OpenParamKey(path, &openError);

  auto store = [&](DWORD type, const void* data, size_t size) {
    LSTATUS rc = hkey ? ::RegSetValueExW(hkey.get(), W(name), 0, type, static_cast<const BYTE*>(data), DWORD(size))
                      : (openError != ERROR_SUCCESS ? openError : LSTATUS(ERROR_INVALID_HANDLE));
    if (rc != ERROR_SUCCESS) throw ERegistryException(FormatResString(SRegSetDataFailed, {name}), uint32_t(rc));
  };

  switch (kind) {
  case pkString: {
    const String s = RegStringOf(value);
    store(REG_SZ, s.c_str(), (s.size() + 1) * sizeof(Char)); // the NUL counts in the size
    break;
  }
  case pkInteger: {
    const int32_t v = RegIntegerOf(value);
    store(REG_DWORD, &v, sizeof v);
    break;
  }
  case pkFloat: {
    const double d = RegFloatOf(value);
    store(REG_BINARY, &d, sizeof d);
    break;
  }
  case pkBoolean: {
    const DWORD v = RegBooleanOf(value) ? 1 : 0;
    store(REG_DWORD, &v, sizeof v);
    break;
  }
  default: break; // unknown kinds only open (and create) the key
  }
}

} // namespace quillon
