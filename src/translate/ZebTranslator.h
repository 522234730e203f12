#pragma once
// The translator component and the global translation of single texts.
#include "core/classes.h"
#include "core/ustring.h"

namespace quillon {

class TZebDictionary;

// A non-visual component that translates through its dictionary. It is also
// the first lookup of TranslateString for the thread it is bound to.
class TZebTranslator : public TComponent {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  explicit TZebTranslator(TComponent* Owner);
  // Clears CurrentTranslator of the calling thread when it names this translator.
  ~TZebTranslator() override;

  TZebDictionary* Dictionary() const { return FZebDictionary; }
  // Also asks the dictionary to tell when it is destroyed (Dictionary then
  // becomes null).
  void SetDictionary(TZebDictionary* value);

  // True and str replaced when an assigned, active dictionary translates it
  // (empty context); false otherwise.
  bool GetTranslated(String& str) const;
  // The translation of str, or str.
  String Translate(const String& str) const;

protected:
  void Notification(TComponent* component, TOperation operation) override;

private:
  TZebDictionary* FZebDictionary = nullptr;
};

// The translator whose dictionary TranslateString asks first on this thread;
// empty on every new thread. Not owning. Spelt __thread (thread-local storage
// with constant initialisation): a C++17 thread_local seen from other files
// goes through an access wrapper that g++ 12's ASan+UBSan build misreports as
// a null pointer once a thread has run.
extern __thread TZebTranslator* CurrentTranslator;

// S translated by the thread's CurrentTranslator, else by the first other
// active registered dictionary that knows it (in creation order), else S.
// Without a CurrentTranslator no dictionary is asked. Holds the lock of
// `Dictionaries` while walking it.
String TranslateString(const String& S);

} // namespace quillon
