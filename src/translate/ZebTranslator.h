#pragma once
// The form translator component and the global translation of single texts.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Component.h"
#include "core/Events.h"
#include "core/StringList.h"
#include "core/UString.h"

namespace quillon {

class TZebDictionary;

// One rule line "class;property;type;": class name (exact class) or component
// name, empty for every object; type 0 translates the property, 1 excludes it,
// anything else has no effect. Single-byte texts of at most 255 characters.
struct TSettingsObj {
  std::string TargetClassName;
  std::string TargetPropertyName;
  int32_t TargetType = 0;
};

// One collected property of the object being walked (TargetObject is not filled).
struct TTargetObj {
  TObject* TargetObject = nullptr;
  std::string TargetPropertyName;
};
using TObjArray = std::vector<TTargetObj>;

// A non-visual component that walks its owner, every component the owner owns
// and every object reachable through their published object properties, and
// replaces the texts of the properties its rules select (by default every
// Hint and Caption) by their translations. It keeps no copy of the native
// texts: a second walk looks the translated texts up as if they were native.
// It is also the first lookup of TranslateString for the thread it is bound to.
class TZebTranslator : public TComponent {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Settings holds the default rules, but the rule table stays empty until
  // Loaded or SetSettings parses the lines.
  explicit TZebTranslator(TComponent* Owner);
  // The rules a translator starts with: ";Hint;0;" and ";Caption;0;" (every
  // Hint and every Caption).
  static const TStringList& DefaultSettings();
  // Clears CurrentTranslator of the calling thread when it names this translator.
  ~TZebTranslator() override;

  TZebDictionary* Dictionary() const { return FZebDictionary; }
  // Also asks the dictionary to tell when it is destroyed (Dictionary then
  // becomes null).
  void SetDictionary(TZebDictionary* value);
  // The rule lines as stored. Editing them in place takes effect at the next
  // Loaded; SetSettings copies the lines and parses them at once.
  TStringList* Settings() const { return FSettings.get(); }
  void SetSettings(const TStringList* value);
  // Both fire around every dictionary lookup of a walk, with the translator as sender.
  TNotifyEvent OnBeforeTranslate() const { return FOnBeforeTranslate; }
  void SetOnBeforeTranslate(TNotifyEvent value) { FOnBeforeTranslate = value; }
  TNotifyEvent OnAfterTranslate() const { return FOnAfterTranslate; }
  void SetOnAfterTranslate(TNotifyEvent value) { FOnAfterTranslate = value; }
  // True once the translator has translated its owner on load.
  bool Translated() const { return FTranslated; }
  // The parsed rules, one per line of Settings.
  const std::vector<TSettingsObj>& Rules() const { return SettingsList; }

  // One rule from one line; a blank line gives an empty rule that matches nothing.
  static TSettingsObj ParseSettings(const String& TheString);
  // Whether property P of an object of class C named N is to be translated:
  // an exclusion naming N or C wins, then an inclusion that is unnamed or
  // names N or C. Case-sensitive.
  bool MatchesSettings(const String& C, const String& N, const String& P) const;

  // The form's own properties, then all its components. Errors name the
  // object and every component level (see TranslateObject, TranslateComponents).
  void TranslateForm(TCustomForm* Form);
  // All components of the owner, not the owner's own properties.
  void Translate();

  // True and str replaced when an assigned, active dictionary translates it
  // (empty context); false otherwise. Fires no events.
  bool GetTranslated(String& str) const;
  // The translation of str, or str. Fires no events.
  String Translate(const String& str) const;

protected:
  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;

  // The properties of Instance (named N) that the walk handles, by name: those
  // the rules select, plus unselected object properties whose object is not a
  // string list (so the walk can descend into them).
  TObjArray GetTargetProperties(TObject* Instance, const String& N) const;
  // Translates the collected properties of Instance once per component walk;
  // a text whose lookup changes nothing is not written back.
  // Errors come back as Exception with "\n\ron object :" N "  Instance :" class.
  void TranslateObject(TObject* Instance, const String& N);
  // Writes a translated text (write errors ignored); string lists line by line
  // (a list control keeps its item index), collections item by item, other
  // objects by descent.
  void SetTargetProperty(TObject* Instance, const TPropInfo& Prop, const String& Value);
  // The components K owns, each one's own components first; translators and
  // dictionaries are skipped. Errors gain "\n\ron component : K.C (TK.TC)".
  void TranslateComponents(TComponent* K);
  // The form, or else the owner's components; used on load.
  void TranslateOwner();
  // The dictionary's translation of Text, with both events around it; Text
  // itself and no events without a dictionary.
  String DoTranslate(const String& Text);

  // Objects handled in the current component walk.
  std::vector<TObject*> ObjectTree;

private:
  void ParseRules();

  bool FTranslated = false;
  TZebDictionary* FZebDictionary = nullptr;
  TNotifyEvent FOnAfterTranslate;
  TNotifyEvent FOnBeforeTranslate;
  std::unique_ptr<TStringList> FSettings;
  std::vector<TSettingsObj> SettingsList;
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
