#include "app/ConfigFRM.h"

#include "app/AppStrings.h"
#include "app/ConfigFRMTexts.h"
#include "app/DM.h"
#include "app/Product.h"
#include "core/Platform.h"
#include "foundation/FormGeometry.h"
#include "foundation/ShellHelpers.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace quillon::app {

TConfigFRM* ConfigFRM = nullptr;

namespace texts = configfrm_texts;

namespace {
// Set the first time the application becomes active after the window was created.
bool gFirstActive = false;

const String kGeometryName = u"QUILLON_CONFIG";
} // namespace

const TClassInfo& TConfigFRM::StaticClassInfo() {
  static const TClassInfo info{"TConfigFRM", &TForm::StaticClassInfo(), {}};
  return info;
}

TConfigFRM::TConfigFRM(TComponent* owner) : TForm(owner) {
  SetName(u"ConfigFRM");
  StatusBar1 = new TStatusBar(this);
  PTop = new TPanel(this);
  PBottom = new TPanel(this);
  BTNExit = new TButton(this);
  BTNOk = new TButton(this);
  BTNApply = new TButton(this);
  ZebTranslator = new TZebTranslator(this);
  TrayIcon = new TTrayIcon(this);
  ApplicationEvents1 = new TApplicationEvents(this);
  PM_Tray = new TPopupMenu(this);
  MIRestore = new TMenuItem(this);
  N1 = new TMenuItem(this);
  MIExit = new TMenuItem(this);

  LoadStoredSettings(*this, [this] {
    SetBorderStyle(TFormBorderStyle::bsSingle);
    SetBorderIcons(biSystemMenu | biMinimize);
    SetClientSize(514, 224);
    SetConstraints(520, 250, 520, 250);
    SetCaption(texts::ConfigFRM_Caption);
    OnCreate = TNotifyEvent::Bind<&TConfigFRM::FormCreate>(this);
    OnShow = TNotifyEvent::Bind<&TConfigFRM::FormShow>(this);

    StatusBar1->SetName(u"StatusBar1");
    StatusBar1->SetParent(this);
    StatusBar1->SetAlign(TAlign::alBottom);
    StatusBar1->SetBounds(0, 205, 514, 19);
    auto* panel = StatusBar1->Panels()->Add();
    panel->SetWidth(50);
    // A fixed line that needs no translation: the program's version.
    panel->SetText(u"v" + GetExeVersion());

    PTop->SetName(u"PTop");
    PTop->SetParent(this);
    PTop->SetAlign(TAlign::alTop);
    PTop->SetBounds(0, 0, 514, 10);

    PBottom->SetName(u"PBottom");
    PBottom->SetParent(this);
    PBottom->SetAlign(TAlign::alBottom);
    // Its designed bounds: the anchored buttons keep their distance to its edges.
    PBottom->SetBounds(0, 153, 514, 52);

    struct ButtonSpec {
      TButton* button;
      const char16_t* name;
      const char16_t* caption;
      int left;
      int glyph;
      TNotifyEvent click;
    } buttons[] = {
        {BTNExit, u"BTNExit", texts::BTNExit_Caption, 218, IDI_GLYPH_EXIT,
         TNotifyEvent::Bind<&TConfigFRM::BTNExitClick>(this)},
        {BTNOk, u"BTNOk", texts::BTNOk_Caption, 314, IDI_GLYPH_OK, TNotifyEvent::Bind<&TConfigFRM::BTNOkClick>(this)},
        {BTNApply, u"BTNApply", texts::BTNApply_Caption, 409, IDI_GLYPH_APPLY,
         TNotifyEvent::Bind<&TConfigFRM::BTNApplyClick>(this)},
    };
    for (auto& b : buttons) {
      b.button->SetName(b.name);
      b.button->SetParent(PBottom);
      b.button->SetBounds(b.left, 17, 90, 25);
      b.button->SetAnchors(akRight | akBottom);
      b.button->SetCaption(b.caption);
      b.button->SetGlyphResource(reinterpret_cast<HINSTANCE>(&__ImageBase), b.glyph);
      b.button->OnClick = b.click;
    }
    BTNExit->SetCancel(true);
    BTNOk->SetDefault(true);
    BTNApply->SetDefault(true);
    BTNApply->SetTabOrder(0);
    BTNOk->SetTabOrder(1);
    BTNExit->SetTabOrder(2);

    ZebTranslator->SetName(u"ZebTranslator");
    if (DM) ZebTranslator->SetDictionary(DM->Dictionary);
    ZebTranslator->SetSettings(&TZebTranslator::DefaultSettings());

    PM_Tray->SetName(u"PM_Tray");
    MIRestore->SetName(u"MIRestore");
    MIRestore->SetCaption(texts::MIRestore_Caption);
    MIRestore->OnClick = TNotifyEvent::Bind<&TConfigFRM::MIRestoreClick>(this);
    N1->SetName(u"N1");
    N1->SetCaption(u"-");
    MIExit->SetName(u"MIExit");
    MIExit->SetCaption(texts::MIExit_Caption);
    MIExit->OnClick = TNotifyEvent::Bind<&TConfigFRM::MIExitClick>(this);
    PM_Tray->Items()->Add(MIRestore);
    PM_Tray->Items()->Add(N1);
    PM_Tray->Items()->Add(MIExit);

    TrayIcon->SetName(u"TrayIcon");
    TrayIcon->SetPopupMenu(PM_Tray);
    TrayIcon->OnDblClick = TNotifyEvent::Bind<&TConfigFRM::TrayIconDblClick>(this);
    TrayIcon->OnLost = TNotifyEvent::Bind<&TConfigFRM::TrayIconLost>(this);

    ApplicationEvents1->SetName(u"ApplicationEvents1");
    ApplicationEvents1->OnActivate = TNotifyEvent::Bind<&TConfigFRM::ApplicationEvents1Activate>(this);
    ApplicationEvents1->OnMinimize = TNotifyEvent::Bind<&TConfigFRM::ApplicationEvents1Minimize>(this);
  });
  ConfigFRM = this;
}

TConfigFRM::~TConfigFRM() {
  // Cleared only if it still points here, since a form constructed later has replaced it with its
  // own address.
  if (ConfigFRM == this) ConfigFRM = nullptr;
}

void TConfigFRM::FormCreate(TObject*) { gFirstActive = false; }

void TConfigFRM::FormShow(TObject*) {
  LoadVisualParams();
  CurrentTranslator = ZebTranslator;
  ZebTranslator->TranslateForm(this);
  // Set after TranslateForm so that the name with the version is the caption that stays. The
  // startup benchmark waits for the text "  (v", with both spaces, to tell that the window is
  // ready; another format would make its runs time out.
  SetCaption(TranslateString(product::kName) + u"  (v" + GetExeVersion() + u")");
  TrayIcon->SetHint(TranslateString(product::kName));
  TrayIcon->SetAnimateInterval(200);
}

void TConfigFRM::ApplicationEvents1Activate(TObject* Sender) {
  if (gFirstActive) return;
  // Set before hiding, so if the tray icon is refused and raises, the window stays and later
  // activations do not try again.
  gFirstActive = true;
  ApplicationEvents1Minimize(Sender);
}

// Takes effect only if called after FormCreate, which clears the flag, and before the first
// activation.
void TConfigFRM::KeepShownOnActivate() { gFirstActive = true; }

// The window is hidden only while its icon is in the notification area, the
// user's one way back to it: the icon goes in before the window hides (a
// refusal raises and the window stays), and an icon that cannot come back
// after Explorer restarts brings the window back.
void TConfigFRM::ApplicationEvents1Minimize(TObject*) {
  TrayIcon->SetVisible(true);
  Hide();
  SetWindowState(TWindowState::wsMinimized);
  TrayIcon->SetAnimate(true);
}

void TConfigFRM::TrayIconLost(TObject* Sender) { TrayIconDblClick(Sender); }

// Unlike minimizing, this hides the window first and leaves no icon behind. Standard exceptions
// from removing the icon are swallowed, so they do not disturb the end of the run.
void TConfigFRM::LeaveScreen() {
  Hide();
  try {
    TrayIcon->SetVisible(false);
  } catch (const std::exception&) {
    // The run is over; an icon the shell keeps goes with the window.
  }
}

void TConfigFRM::TrayIconDblClick(TObject*) {
  TrayIcon->SetVisible(false);
  Show();
  SetWindowState(TWindowState::wsNormal);
  Application->Restore();
  Application->BringToFront();
}

void TConfigFRM::MIRestoreClick(TObject* Sender) { TrayIconDblClick(Sender); }

void TConfigFRM::MIExitClick(TObject* Sender) { BTNExitClick(Sender); }

void TConfigFRM::BTNExitClick(TObject*) { Close(); }

void TConfigFRM::BTNOkClick(TObject* Sender) {
  // Saved before hiding, while the window still has its on-screen state rather than wsMinimized.
  SaveVisualParams();
  ApplicationEvents1Minimize(Sender);
}

void TConfigFRM::BTNApplyClick(TObject*) {
  SaveVisualParams();
  LoadVisualParams();
}

void TConfigFRM::LoadVisualParams() { LoadFormGeometry(*this, kGeometryName, String()); }

void TConfigFRM::SaveVisualParams() { SaveFormGeometry(*this, kGeometryName, String()); }

bool TConfigFRM::ChooseFile(const String& defdir, const String& filter, String& chosenfile) {
  // Cleared up front, so a cancelled dialog leaves it empty rather than holding an earlier choice.
  // It must not be the same string object as defdir or filter, which are read afterwards.
  chosenfile.clear();
  TOpenDialog dialog(this);
  dialog.SetInitialDir(platform::DirectoryExists(defdir) ? defdir : String(u"C:\\"));
  dialog.SetFilter(filter);
  dialog.SetOptions(ofHideReadOnly | ofFileMustExist | ofEnableSizing);
  if (!dialog.Execute()) return false;
  chosenfile = dialog.FileName();
  return true;
}

} // namespace quillon::app
