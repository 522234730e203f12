/*
 * Builds a small form in code, lets the translator walk it with a real dictionary, and checks
 * which texts changed and which stayed. The component classes each publish a table of properties;
 * the walk reads a text through that table, looks it up and writes the translation back, so a
 * class's behaviour here lies in its table and accessors. The fixture creates the form, loads the
 * dictionary and assigns the rules, in that order, and each test then changes rules, components or
 * the dictionary before walking. Rule lines have the form "class or name;property;type", where
 * type 0 selects and 1 excludes. The last tests check the parsing and matching of rules without a
 * form.
 */
#include "translate/ZebTranslator.h"

#include <gtest/gtest.h>

#include "core/Collection.h"
#include "core/Exceptions.h"
#include "translate/ZebDictionary.h"
#include "translate_test_support.h"

namespace quillon {
namespace {

// ---------------------------------------------------------------- test components

// A caption and a hint, as most controls publish them.
class TControl : public TComponent {
public:
  // The table is built at the first call and kept for the life of the program. It points to the
  // parent's table, so inherited properties are found through the chain and a descendant lists
  // just what it adds or replaces.
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info{"TControl",
                                 &TComponent::StaticClassInfo(),
                                 {published::UString<TControl>("Caption", &TControl::Caption, &TControl::SetCaption),
                                  published::UString<TControl>("Hint", &TControl::Hint, &TControl::SetHint)}};
    return info;
  }
  // Needed in each class: without this override an object would report its parent's table, and a
  // rule naming the parent's exact class would then reach it.
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  TControl(TComponent* owner, const char16_t* name, const char16_t* caption, const char16_t* hint = u"")
      : TComponent(owner), caption_(caption), hint_(hint) {
    SetName(name);
  }
  String Caption() const { return caption_; }
  void SetCaption(const String& v) { caption_ = v; }
  String Hint() const { return hint_; }
  void SetHint(const String& v) { hint_ = v; }

private:
  String caption_, hint_;
};

// Adds no property of its own; it exists to give rules a class name of its own to match.
class TLabel : public TControl {
public:
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info{"TLabel", &TControl::StaticClassInfo(), {}};
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  using TControl::TControl;
};

// A descendant of TLabel: rules naming TLabel do not reach it.
class TBoldLabel : public TLabel {
public:
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info{"TBoldLabel", &TLabel::StaticClassInfo(), {}};
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  using TLabel::TLabel;
};

// Its caption is a short single-byte string and its accelerator a wide character.
class TButton : public TComponent {
public:
  // Caption goes through narrow strings here, so the walk has to convert in both directions, and a
  // single character is published as a property of its own kind.
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info{
        "TButton",
        &TComponent::StaticClassInfo(),
        {published::LString<TButton>("Caption", &TButton::Caption, &TButton::SetCaption, TTypeKind::tkString),
         published::WChar<TButton>("Accelerator", &TButton::Accelerator, &TButton::SetAccelerator)}};
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  // The default accelerator 'S' has the code 83, which the form's dictionary lists as a native
  // text.
  TButton(TComponent* owner, const char16_t* name, const std::string& caption, char16_t accel = u'S')
      : TComponent(owner), caption_(caption), accel_(accel) {
    SetName(name);
  }
  std::string Caption() const { return caption_; }
  void SetCaption(const std::string& v) { caption_ = v; }
  char16_t Accelerator() const { return accel_; }
  void SetAccelerator(char16_t v) { accel_ = v; }

private:
  std::string caption_;
  char16_t accel_;
};

// A caption plus a wide-string Text that no default rule selects.
class TPanel : public TControl {
public:
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info{
        "TPanel", &TControl::StaticClassInfo(), {published::WString<TPanel>("Text", &TPanel::Text, &TPanel::SetText)}};
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  using TControl::TControl;
  String Text() const { return text_; }
  void SetText(const String& v) { text_ = v; }

private:
  // The dictionary has a translation for this text, so finding it unchanged proves that no rule
  // selected it, not that the lookup failed.
  String text_ = u"Save";
};

// A list control whose selection is its text, as a combo box keeps it:
// replacing the lines loses the selection unless it is set again.
class TComboBox : public TCustomListControl {
public:
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info{"TComboBox",
                                 &TCustomListControl::StaticClassInfo(),
                                 {published::Object<TComboBox>("Items", &TComboBox::Items),
                                  published::UString<TComboBox>("Hint", &TComboBox::Hint, &TComboBox::SetHint)}};
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  TComboBox(TComponent* owner, const char16_t* name) : TCustomListControl(owner) { SetName(name); }
  TStringList* Items() const { return &items_; }
  // The index is worked out from the selected text. With "Green" selected it is 1; once the lines
  // read Vermelho, Verde, Azul the old text is no longer found, until SetItemIndex stores the line
  // at that index again.
  int ItemIndex() const override { return items_.IndexOf(selected_); }
  // Takes the text of an existing line, so the lines have to be added before an index is set.
  void SetItemIndex(int index) override { selected_ = items_.Strings(index); }
  String Hint() const { return hint_; }
  void SetHint(const String& v) { hint_ = v; }

private:
  // Mutable because the const getter hands out a pointer through which the lines are changed.
  mutable TStringList items_;
  String selected_;
  String hint_ = u"Save the file";
};

// An item of a collection, not a component: it has no name, so a rule can reach it by class or by
// an empty first field, but not by name.
class TListColumn : public TCollectionItem {
public:
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info{
        "TListColumn",
        &TCollectionItem::StaticClassInfo(),
        {published::UString<TListColumn>("Caption", &TListColumn::Caption, &TListColumn::SetCaption)}};
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  explicit TListColumn(const char16_t* caption) : caption_(caption) {}
  String Caption() const { return caption_; }
  void SetCaption(const String& v) { caption_ = v; }

private:
  String caption_;
};

class TListView : public TControl {
public:
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info{"TListView",
                                 &TControl::StaticClassInfo(),
                                 {published::Object<TListView>("Columns", &TListView::Columns),
                                  published::Object<TListView>("PopupMenu", &TListView::PopupMenu)}};
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  // The caption and both column titles have entries in the form's dictionary. Column 0 is Name and
  // column 1 is Size, as the tests expect.
  TListView(TComponent* owner, const char16_t* name) : TControl(owner, name, u"Save") {
    columns_.Add<TListColumn>(u"Name");
    columns_.Add<TListColumn>(u"Size");
  }
  TCollection* Columns() const { return &columns_; }
  TObject* PopupMenu() const { return nullptr; } // unassigned: nothing to walk

private:
  mutable TCollection columns_;
};

// Fails when its caption is read.
class TBadButton : public TControl {
public:
  // Publishes Caption again, with a getter that throws and no setter. This entry takes the place
  // of the inherited one, so the failure comes while reading, before any lookup.
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info{
        "TBadButton", &TControl::StaticClassInfo(), {published::UString<TBadButton>("Caption", &TBadButton::Broken)}};
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  using TControl::TControl;
  String Broken() const { throw Exception(u"Broken getter"); }
};

// Refuses every caption written to it.
class TRefusingLabel : public TControl {
public:
  // The getter is the ordinary one, so the lookup finds a translation and the failure comes at the
  // write, the other half of what TBadButton tests.
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info{
        "TRefusingLabel",
        &TControl::StaticClassInfo(),
        {published::UString<TRefusingLabel>("Caption", &TRefusingLabel::Caption, &TRefusingLabel::Refuse)}};
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  using TControl::TControl;
  void Refuse(const String&) { throw EConvertError(u"Refused"); }
};

class TForm1 : public TCustomForm {
public:
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info{"TForm1",
                                 &TCustomForm::StaticClassInfo(),
                                 {published::UString<TForm1>("Caption", &TForm1::Caption, &TForm1::SetCaption),
                                  published::UString<TForm1>("Hint", &TForm1::Hint, &TForm1::SetHint)}};
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  // Has no owner; the name appears in the error texts as the outermost level.
  TForm1() : TCustomForm(nullptr) { SetName(u"Form1"); }
  String Caption() const { return caption_; }
  void SetCaption(const String& v) { caption_ = v; }
  String Hint() const { return hint_; }
  void SetHint(const String& v) { hint_ = v; }

private:
  // Both texts have translations, so the tests can tell whether the form's own properties were
  // walked or just those of its components.
  String caption_ = u"Settings";
  String hint_ = u"Exit";
};

// pt-PT entries for every native text of the form.
const char* const kFormDictionary =
    "<DICTIONARY>"
    "<E><NATIVE>Settings</NATIVE><TRANS><PT-PT>Defini\xC3\xA7\xC3\xB5"
    "es</PT-PT></TRANS></E>"
    "<E><NATIVE>Exit</NATIVE><TRANS><PT-PT>Sair</PT-PT></TRANS></E>"
    "<E><NATIVE>&amp;File</NATIVE><TRANS><PT-PT>&amp;Ficheiro</PT-PT></TRANS></E>"
    "<E><NATIVE>Save</NATIVE><TRANS><PT-PT>Guardar</PT-PT></TRANS></E>"
    "<E><NATIVE>Save the file</NATIVE><TRANS><PT-PT>Guardar o ficheiro</PT-PT></TRANS></E>"
    "<E><NATIVE>Name</NATIVE><TRANS><PT-PT>Nome</PT-PT></TRANS></E>"
    "<E><NATIVE>Size</NATIVE><TRANS><PT-PT>Tamanho</PT-PT></TRANS></E>"
    "<E><NATIVE>Red</NATIVE><TRANS><PT-PT>Vermelho</PT-PT></TRANS></E>"
    "<E><NATIVE>Green</NATIVE><TRANS><PT-PT>Verde</PT-PT></TRANS></E>"
    "<E><NATIVE>Blue</NATIVE><TRANS><PT-PT>Azul</PT-PT></TRANS></E>"
    "<E><NATIVE>pt-PT</NATIVE><TRANS><PT-PT>walked</PT-PT></TRANS></E>"
    "<E><NATIVE>83</NATIVE><TRANS><PT-PT>G</PT-PT></TRANS></E>"
    "</DICTIONARY>";

// A form with two labels (one of a TLabel descendant), a button, a combo box,
// a list view with columns, a panel owning a button, a dictionary and the
// translator; the dictionary is active in pt-PT.
class FormTranslatorTest : public testing::TranslateTest {
protected:
  // The order of creation is the order in which the walk meets the components, and the tests on
  // failures rely on it: the labels come before the panel, and whatever a test adds to the form
  // comes after.
  void SetUp() override {
    form_ = std::make_unique<TForm1>();
    label1_ = new TLabel(form_.get(), u"Label1", u"&File", u"Exit");
    label2_ = new TBoldLabel(form_.get(), u"Label2", u"&File");
    button_ = new TButton(form_.get(), u"Button1", "Save");
    combo_ = new TComboBox(form_.get(), u"ComboBox1");
    for (auto* line : {u"Red", u"Green", u"Blue"}) combo_->Items()->Add(line);
    // Selects "Green", the middle line, so that a selection lost or reset to the first line would
    // show.
    combo_->SetItemIndex(1);
    list_ = new TListView(form_.get(), u"ListView1");
    panel_ = new TPanel(form_.get(), u"Panel1", u"Exit");
    // Owned by the panel and not by the form, so it is reached only if the walk goes into the
    // components of components.
    inner_ = new TButton(panel_, u"Button2", "Exit");
    // The dictionary and the translator belong to the form as well, so the walk meets them and has
    // to pass them over.
    dictionary_ = new TZebDictionary(form_.get());
    dictionary_->SetFileName(folder_.Write("form.dic", kFormDictionary));
    dictionary_->SetLanguage(u"pt-PT");
    dictionary_->SetActive(true);
    translator_ = new TZebTranslator(form_.get());
    translator_->SetDictionary(dictionary_);
    // A translator created in code holds the default lines but has not parsed them. Without this
    // assignment the walk would find no rule and change nothing.
    Rules({u";Hint;0;", u";Caption;0;"});
  }

  // Replaces the whole set of rules. The list is a local, so the translator has to take what it
  // needs from it before the call returns.
  void Rules(std::initializer_list<const char16_t*> lines) {
    TStringList settings;
    for (auto* line : lines) settings.Add(line);
    translator_->SetSettings(&settings);
  }

  // Owns the components the pointers below refer to, directly or through the panel; they must not
  // be deleted apart from it unless a test means to, as the one that removes the dictionary does.
  std::unique_ptr<TForm1> form_;
  TLabel* label1_ = nullptr;
  TBoldLabel* label2_ = nullptr;
  TButton* button_ = nullptr;
  TComboBox* combo_ = nullptr;
  TListView* list_ = nullptr;
  TPanel* panel_ = nullptr;
  TButton* inner_ = nullptr;
  TZebDictionary* dictionary_ = nullptr;
  TZebTranslator* translator_ = nullptr;
};

// The cast is unchecked: it holds for lists whose items are TListColumn or descend from it.
String Column(TListView* list, int i) { return static_cast<TListColumn*>(list->Columns()->Items(i))->Caption(); }

TEST_F(FormTranslatorTest, DefaultRulesTranslateEveryCaptionAndHint) {
  translator_->TranslateForm(form_.get());
  EXPECT_EQ(form_->Caption(), u"Defini\u00e7\u00f5es");
  EXPECT_EQ(form_->Hint(), u"Sair");
  EXPECT_EQ(label1_->Caption(), u"&Ficheiro");
  EXPECT_EQ(label1_->Hint(), u"Sair");
  EXPECT_EQ(label2_->Caption(), u"&Ficheiro");
  // A narrow literal, as this caption is a single-byte string.
  EXPECT_EQ(button_->Caption(), "Guardar");
  EXPECT_EQ(button_->Accelerator(), u'S'); // no rule for it
  EXPECT_EQ(combo_->Hint(), u"Guardar o ficheiro");
  EXPECT_EQ(list_->Caption(), u"Guardar");
  EXPECT_EQ(Column(list_, 0), u"Nome"); // collection items are reached too
  EXPECT_EQ(Column(list_, 1), u"Tamanho");
  EXPECT_EQ(panel_->Caption(), u"Sair");
  EXPECT_EQ(panel_->Text(), u"Save");   // only Caption and Hint by default
  EXPECT_EQ(inner_->Caption(), "Sair"); // a component the panel owns
  // A string list is translated only when a rule selects it.
  EXPECT_EQ(combo_->Items()->CommaText(), u"Red,Green,Blue");
  EXPECT_EQ(dictionary_->Language(), u"pt-PT");

  // A second walk finds no translation of the translated texts.
  translator_->TranslateForm(form_.get());
  // The translated texts are not natives in this dictionary, so a repeated walk leaves them as
  // they are. A translation that was also a native would be translated again.
  EXPECT_EQ(form_->Caption(), u"Defini\u00e7\u00f5es");
  EXPECT_EQ(label1_->Caption(), u"&Ficheiro");
  EXPECT_EQ(Column(list_, 0), u"Nome");
}

// Translate starts from the translator's owner but walks its components alone, while TranslateForm
// also covers the properties of the form it is given.
TEST_F(FormTranslatorTest, TranslateLeavesTheOwnersOwnProperties) {
  translator_->Translate();
  EXPECT_EQ(form_->Caption(), u"Settings");
  EXPECT_EQ(label1_->Caption(), u"&Ficheiro");
  EXPECT_EQ(inner_->Caption(), "Sair");
}

// The label matches both the general Caption rule and the exclusion, and the exclusion wins. Its
// Hint is still translated, as the exclusion names one property.
TEST_F(FormTranslatorTest, ExclusionNamesTheExactClass) {
  Rules({u";Hint;0;", u";Caption;0;", u"TLabel;Caption;1;"});
  translator_->TranslateForm(form_.get());
  EXPECT_EQ(label1_->Caption(), u"&File");
  EXPECT_EQ(label1_->Hint(), u"Sair");
  EXPECT_EQ(label2_->Caption(), u"&Ficheiro"); // a TLabel descendant
  EXPECT_EQ(button_->Caption(), "Guardar");
}

// The first field is compared with the component's name as well as its class. With an empty field
// gone from the rules, anything not named is left alone, the form included.
TEST_F(FormTranslatorTest, RuleNamingAComponentAppliesToItAlone) {
  Rules({u"ListView1;Caption;0;", u"Label1;Hint;0;"});
  translator_->TranslateForm(form_.get());
  EXPECT_EQ(list_->Caption(), u"Guardar");
  EXPECT_EQ(Column(list_, 0), u"Name"); // objects reached through it have no name
  EXPECT_EQ(label1_->Caption(), u"&File");
  EXPECT_EQ(label1_->Hint(), u"Sair");
  EXPECT_EQ(form_->Hint(), u"Exit");

  // The same field used to exclude: one label is held back while the general rule goes on serving
  // the other.
  Rules({u";Caption;0;", u"Label1;Caption;1;"});
  translator_->TranslateForm(form_.get());
  EXPECT_EQ(label1_->Caption(), u"&File");
  EXPECT_EQ(label2_->Caption(), u"&Ficheiro");
}

// Replacing the lines would lose the selection, since TComboBox finds its index by text; the walk
// has to remember index 1 and set it again after the translation.
TEST_F(FormTranslatorTest, SelectedStringListKeepsTheItemIndex) {
  Rules({u";Items;0;"});
  ASSERT_EQ(combo_->ItemIndex(), 1);
  translator_->TranslateForm(form_.get());
  EXPECT_EQ(combo_->Items()->CommaText(), u"Vermelho,Verde,Azul");
  EXPECT_EQ(combo_->ItemIndex(), 1);
  EXPECT_EQ(combo_->Hint(), u"Save the file");
}

TEST_F(FormTranslatorTest, OtherTextKindsFollowTheirRules) {
  // The wide character reads as its code: "83" ('S') becomes "G"; a
  // translation of more than one character would be refused and ignored.
  // A character without translation stays, #0 included (it reads as "0").
  Rules({u";Accelerator;0;", u";Text;0;", u"Button2;Caption;0;"});
  // The character 0 reads as "0", which the dictionary lacks, so it has to survive the walk and
  // not be taken for an empty text.
  inner_->SetAccelerator(u'\0');
  translator_->TranslateForm(form_.get());
  EXPECT_EQ(button_->Accelerator(), u'G');
  EXPECT_EQ(inner_->Accelerator(), u'\0');
  EXPECT_EQ(panel_->Text(), u"Guardar");
  EXPECT_EQ(inner_->Caption(), "Sair");
  // The other button has the same class but not the name in the rule, so its caption stays.
  EXPECT_EQ(button_->Caption(), "Save");
}

// The dictionary holds an entry for "pt-PT" itself, so a walk that went into it would change its
// Language to "walked".
TEST_F(FormTranslatorTest, TranslatorsAndDictionariesAreSkipped) {
  // If the walk reached the dictionary, its Language "pt-PT" would be translated.
  Rules({u";Language;0;", u";Caption;0;"});
  translator_->TranslateForm(form_.get());
  EXPECT_EQ(dictionary_->Language(), u"pt-PT");
  EXPECT_EQ(label1_->Caption(), u"&Ficheiro");
}

// Counts the events and checks the sender.
struct EventCounter {
  // The object that both events must name as their sender; a mismatch is counted and not asserted
  // at once, so that the test can check it after the walk.
  TObject* expected = nullptr;
  int before = 0, after = 0, wrongSender = 0;
  void Before(TObject* sender) {
    ++before;
    if (sender != expected) ++wrongSender;
  }
  void After(TObject* sender) {
    ++after;
    if (sender != expected) ++wrongSender;
  }
};

TEST_F(FormTranslatorTest, EventsFireOnlyWithADictionary) {
  EventCounter counter{translator_};
  // The events keep the address of a local counter while the translator lives on with the fixture,
  // so no walk may run once the test body has ended.
  translator_->SetOnBeforeTranslate(TNotifyEvent::Bind<&EventCounter::Before>(&counter));
  translator_->SetOnAfterTranslate(TNotifyEvent::Bind<&EventCounter::After>(&counter));

  translator_->SetDictionary(nullptr);
  translator_->TranslateForm(form_.get());
  EXPECT_EQ(counter.before, 0);
  EXPECT_EQ(label1_->Caption(), u"&File");

  dictionary_->SetActive(false); // inactive: every lookup still fires both events
  translator_->SetDictionary(dictionary_);
  translator_->TranslateForm(form_.get());
  EXPECT_EQ(label1_->Caption(), u"&File");
  // Form: Caption, Hint. Label1, Label2: Caption, Hint. Button1: Caption.
  // ComboBox1: Hint (its unselected Items are skipped). ListView1: Caption,
  // Columns (the object), PopupMenu (empty), Hint, and each column's Caption.
  // Button2, then Panel1: Caption, Hint. Nothing for the dictionary and the translator.
  EXPECT_EQ(counter.before, 2 + 4 + 1 + 1 + 6 + 1 + 2);
  EXPECT_EQ(counter.after, counter.before);
  EXPECT_EQ(counter.wrongSender, 0);
}

// A getter that throws stops the walk. Each level the error passes on its way out adds its own
// line, so the message reads from the innermost object to the form.
TEST_F(FormTranslatorTest, FailingComponentNamesEveryLevel) {
  // Added after Button2, so the panel's first button is already translated when the failure comes.
  new TBadButton(panel_, u"Bad1", u"Save");
  try {
    translator_->TranslateForm(form_.get());
    FAIL() << "no error";
  } catch (const Exception& e) {
    // The object line comes first, then one component line for each owner, as owner and component
    // names followed by their classes. The line break is a line feed before a carriage return, and
    // the comparison is exact.
    EXPECT_EQ(e.Message(), u"Broken getter\n\ron object :Bad1  Instance :TBadButton"
                           u"\n\ron component : Panel1.Bad1 (TPanel.TBadButton)"
                           u"\n\ron component : Form1.Panel1 (TForm1.TPanel)");
  }
  // What came before the failure stays translated.
  EXPECT_EQ(label1_->Caption(), u"&Ficheiro");
  EXPECT_EQ(inner_->Caption(), "Sair");
  // The panel's own caption is still native: the components it owns are walked before its
  // properties, and the failure came among them.
  EXPECT_EQ(panel_->Caption(), u"Exit");
}

TEST_F(FormTranslatorTest, FailingCollectionItemNamesTheObjects) {
  // Inherits a readable Caption and adds a Hint that throws, so the error arises in an object the
  // walk reaches through a property, not through ownership.
  class TBadColumn : public TListColumn {
  public:
    static const TClassInfo& StaticClassInfo() {
      static const TClassInfo info{
          "TBadColumn", &TListColumn::StaticClassInfo(), {published::UString<TBadColumn>("Hint", &TBadColumn::Hint)}};
      return info;
    }
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
    TBadColumn() : TListColumn(u"Bad") {}
    String Hint() const { throw Exception(u"Broken column"); }
  };
  list_->Columns()->Add<TBadColumn>();
  try {
    translator_->TranslateForm(form_.get());
    FAIL() << "no error";
  } catch (const Exception& e) {
    // Two object lines but one component line: the column is an object held by the list view and
    // has no owner to name, and its name is empty because collection items have none.
    EXPECT_EQ(e.Message(), u"Broken column\n\ron object :  Instance :TBadColumn"
                           u"\n\ron object :ListView1  Instance :TListView"
                           u"\n\ron component : Form1.ListView1 (TForm1.TListView)");
  }
}

// Unlike a failed read, a failed write must not stop the walk. The checks cover what follows it at
// three distances: the next property, the owner and a later component.
TEST_F(FormTranslatorTest, AFailedWriteIsIgnoredAndTheWalkGoesOn) {
  auto* refusing = new TRefusingLabel(panel_, u"Refusing1", u"Save", u"Exit");
  auto* later = new TLabel(form_.get(), u"Label3", u"Save");
  EXPECT_NO_THROW(translator_->TranslateForm(form_.get()));
  EXPECT_EQ(refusing->Caption(), u"Save");
  EXPECT_EQ(refusing->Hint(), u"Sair");  // its next property
  EXPECT_EQ(panel_->Caption(), u"Sair"); // its owner, after it
  EXPECT_EQ(later->Caption(), u"Guardar");
}

TEST_F(FormTranslatorTest, CreatedInCodeHasNoRulesUntilAssigned) {
  // A second translator on the same form; the fixture's own one is not asked to translate here, so
  // its rules play no part.
  auto* fresh = new TZebTranslator(form_.get());
  fresh->SetDictionary(dictionary_);
  EXPECT_EQ(fresh->Settings()->CommaText(), u";Hint;0;,;Caption;0;");
  // The lines are there but no rule has been parsed from them, so the walk that follows selects
  // nothing.
  EXPECT_TRUE(fresh->Rules().empty());
  fresh->TranslateForm(form_.get());
  EXPECT_EQ(form_->Caption(), u"Settings");
  EXPECT_EQ(label1_->Caption(), u"&File");

  // The list assigned is the translator's own, so SetSettings has to cope with source and target
  // being the same object and still end up with both lines parsed.
  fresh->SetSettings(fresh->Settings());
  EXPECT_EQ(fresh->Rules().size(), 2u);
  fresh->TranslateForm(form_.get());
  EXPECT_EQ(form_->Caption(), u"Defini\u00e7\u00f5es");
}

TEST_F(FormTranslatorTest, LoadedTranslatesTheOwnerWithAnActiveDictionary) {
  translator_->SetDictionary(nullptr); // only the loaded one translates
  auto* loaded = new TZebTranslator(form_.get());
  // Stored settings: the rule lines, then the dictionary link.
  LoadStoredSettings(*form_, [&] {
    // The list is changed directly, which parses nothing by itself; the single rule found below
    // comes from the end of loading.
    loaded->Settings()->Clear();
    loaded->Settings()->Add(u";Caption;0;");
    loaded->SetDictionary(dictionary_);
  });
  EXPECT_TRUE(loaded->Translated());
  EXPECT_EQ(loaded->Rules().size(), 1u);
  // The walk started by loading covers the form's own properties too, as TranslateForm does and
  // Translate does not. The Hint stays, since the stored rule names Caption alone.
  EXPECT_EQ(form_->Caption(), u"Defini\u00e7\u00f5es");
  EXPECT_EQ(form_->Hint(), u"Exit");
  EXPECT_EQ(label1_->Caption(), u"&Ficheiro");
}

TEST_F(FormTranslatorTest, LoadedWithoutAnActiveDictionaryTranslatesNothing) {
  dictionary_->SetActive(false);
  auto* loaded = new TZebTranslator(form_.get());
  LoadStoredSettings(*form_, [&] { loaded->SetDictionary(dictionary_); });
  EXPECT_FALSE(loaded->Translated());
  // The two default lines are parsed when loading ends, whether or not a translation follows, so a
  // later call can use them.
  EXPECT_EQ(loaded->Rules().size(), 2u); // parsed all the same
  EXPECT_EQ(form_->Caption(), u"Settings");

  auto* designing = new TZebTranslator(form_.get());
  dictionary_->SetActive(true);
  // The dictionary is active again here, so design mode is the one thing left to hold the
  // translation back. It has to be set before loading ends, as that is when the decision falls.
  designing->SetDesigning(true);
  LoadStoredSettings(*form_, [&] { designing->SetDictionary(dictionary_); });
  EXPECT_FALSE(designing->Translated());
}

TEST_F(FormTranslatorTest, DictionaryGoneLeavesTextsAlone) {
  // Deleted directly, ahead of its owner. The translator has to learn of it and clear its link, or
  // the next walk would use a dangling pointer.
  delete dictionary_;
  EXPECT_EQ(translator_->Dictionary(), nullptr);
  translator_->TranslateForm(form_.get());
  EXPECT_EQ(label1_->Caption(), u"&File");
}

TEST(FormTranslatorReflection, PublishedProperties) {
  TZebTranslator translator(nullptr);
  std::vector<std::string> names;
  for (const TPropInfo& p : translator.ClassInfo().Properties) names.push_back(p.Name);
  // The order counts as well as the names: the table lists the dictionary link ahead of the
  // settings.
  EXPECT_EQ(names, (std::vector<std::string>{"Dictionary", "Settings", "OnBeforeTranslate", "OnAfterTranslate"}));
  const TPropInfo* settings = FindPropInfo(translator, "Settings");
  ASSERT_NE(settings, nullptr);
  // The same pointer, not a copy: changes made through the published property reach the
  // translator's own list.
  EXPECT_EQ(GetObjectProp(translator, *settings), translator.Settings());
  EXPECT_EQ(FindPropInfo(translator, "OnAfterTranslate")->Kind, TTypeKind::tkMethod);
}

TEST(FormTranslatorRules, ParseSettings) {
  // Fields missing or unreadable fall back to empty or 0, and a fourth one is ignored, so
  // ";Hint;7;1;" has type 7. Spaces in names are kept. The last row, 4294967297, is 2 to the power
  // 32 plus 1: cut to 32 bits it would become 1, an exclusion, so it must be refused and give 0.
  const struct {
    const char16_t* line;
    const char* cls;
    const char* prop;
    int type;
  } cases[] = {
      {u"", "", "", 0},
      {u"  \t ", "", "", 0},
      {u";Caption;0;", "", "Caption", 0},
      {u"TLabel;Caption;1", "TLabel", "Caption", 1},
      {u"TLabel;Caption", "TLabel", "Caption", 0},
      {u"TLabel", "TLabel", "", 0},
      {u";Hint;x;", "", "Hint", 0},
      {u";Hint;7;1;", "", "Hint", 7},
      {u" TLabel ;caption ;1;", " TLabel ", "caption ", 1},
      // The type is decimal digits only: no other integer form becomes an exclusion.
      {u";Caption;$1;", "", "Caption", 0},
      {u";Caption;0x1;", "", "Caption", 0},
      {u";Caption; 1;", "", "Caption", 0},
      {u";Caption;1 ;", "", "Caption", 0},
      {u";Caption;+1;", "", "Caption", 0},
      {u";Caption;-;", "", "Caption", 0},
      {u";Caption;-1;", "", "Caption", -1},
      {u";Caption;01;", "", "Caption", 1},
      {u";Caption;2147483647;", "", "Caption", 2147483647},
      {u";Caption;-2147483648;", "", "Caption", -2147483647 - 1},
      {u";Caption;4294967297;", "", "Caption", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.line));
    TSettingsObj rule = TZebTranslator::ParseSettings(c.line);
    EXPECT_EQ(rule.TargetClassName, c.cls);
    EXPECT_EQ(rule.TargetPropertyName, c.prop);
    EXPECT_EQ(rule.TargetType, c.type);
  }
  // Names are cut to 255 characters: of the 300 here, the first 255 remain, and the fields after
  // it must not disturb that.
  TSettingsObj longRule = TZebTranslator::ParseSettings(String(300, u'A') + u";Caption;0;");
  EXPECT_EQ(longRule.TargetClassName, std::string(255, 'A'));
}

TEST(FormTranslatorRules, MatchesSettings) {
  // Matching needs neither an owner nor a dictionary, just the parsed rules.
  TZebTranslator translator(nullptr);
  TStringList lines;
  for (auto* line : {u";Caption;0;", u";Hint;0;", u"TLabel;Caption;1;", u"Edit1;Text;0;", u";Hint;1;",
                     u"TPanel;Text;0;", u"Label9;Hint;2;"})
    lines.Add(line);
  translator.SetSettings(&lines);
  // Worked through: TLabel with Caption is selected by the first rule and barred by the third, so
  // false. TBoldLabel is not that exact class, so true. For Hint, the exclusion with an empty
  // first field matches an object whose name is empty, which bars the unnamed column, while
  // Button1 keeps the general selection.
  const struct {
    const char16_t *cls, *name, *prop;
    bool expected;
  } cases[] = {
      {u"TButton", u"Button1", u"Caption", true},   {u"TLabel", u"Label1", u"Caption", false}, // excluded by class
      {u"TBoldLabel", u"Label1", u"Caption", true},                                            // exact class only
      {u"TEdit", u"Edit1", u"Text", true},                                                     // by name
      {u"TEdit", u"Edit2", u"Text", false},         {u"TPanel", u"", u"Text", true},           // by class
      {u"TButton", u"Button1", u"Hint", true},     // the empty exclusion spares named objects
      {u"TListColumn", u"", u"Hint", false},       // ...but not unnamed ones
      {u"TButton", u"Button1", u"caption", false}, // case-sensitive
      {u"TButton", u"Button1", u"Name", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(String(c.cls) + u"/" + c.name + u"/" + c.prop));
    EXPECT_EQ(translator.MatchesSettings(c.cls, c.name, c.prop), c.expected);
  }
}

} // namespace
} // namespace quillon
