// libFuzzer target: the XML reader on wide text and on file bytes, and a
// dictionary loaded from the same bytes and asked for its entries.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/exceptions.h"
#include "core/platform.h"
#include "core/units.h"
#include "translate/ZebDictionary.h"
#include "translate/ZebTransXML.h"
#include "translate/translate_unit.h"

#include <unistd.h>

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static UnitSections* units = new UnitSections{kCoreUnit, kTranslateUnit};
  static const std::string path = std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                  "/quillon-fuzz-" + std::to_string(::getpid()) + ".dic";
  static const String file = FromUtf8(path);
  static const struct Cleanup {
    ~Cleanup() { ::unlink(path.c_str()); }
  } cleanup;
  (void)units;
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  // Wide text: each byte one code unit, so XML-shaped input stays XML-shaped.
  String wide(bytes.begin(), bytes.end());
  for (auto& c : wide) c = Char(static_cast<unsigned char>(c));
  try {
    if (auto root = TXMLNode::XMLParseString(wide)) {
      (void)TXMLNode::GetAsXML(root.get());
      (void)root->ChildByName(u"DICTIONARY");
    }
  } catch (const Exception&) {
  }

  TXMLNode receiver;
  try {
    receiver.XMLParseBytes(bytes);
  } catch (const Exception&) {
  }
  (void)TXMLNode::GetAsXMLBytes(&receiver);

  if (platform::WriteFileBytes(file, bytes) != 0) return 0;
  TZebDictionary d(nullptr);
  d.SetFileName(file);
  d.SetLanguage(size > 0 && data[0] % 3 == 0 ? u"Native" : u"PT-PT");
  if (size > 1 && data[1] % 5 == 0) d.SetLanguageIndex(int(data[1] % 4));
  try {
    d.SetActive(true);
  } catch (const Exception&) {
  }
  for (int i = 0; i < d.EntryCount(); ++i) {
    (void)d.Translate(d.Entry(i).NativeLanguage(), d.Entry(i).ContextTranslation());
    if (i > 0 && CompareEntries(d.Entry(i - 1), d.Entry(i)) > 0) __builtin_trap(); // must stay sorted
  }
  TStringList langs;
  d.GetLanguages(langs);
  return 0;
}
