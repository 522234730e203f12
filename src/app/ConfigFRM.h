#pragma once
// The program's only window: shown at the start of a desktop run, hidden in
// the notification area the first time the application becomes active, back
// on a double-click of the tray icon. Translated every time it is shown.
#include "translate/ZebTranslator.h"
#include "ui/Dialogs.h"
#include "ui/Forms.h"
#include "ui/Menus.h"
#include "ui/StatusBar.h"
#include "ui/StdCtrls.h"
#include "ui/TrayIcon.h"

namespace quillon::app {

class TConfigFRM : public TForm {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  explicit TConfigFRM(TComponent* owner);
  ~TConfigFRM() override;

  TStatusBar* StatusBar1 = nullptr;
  TPanel* PTop = nullptr;
  TPanel* PBottom = nullptr;
  TButton* BTNExit = nullptr;
  TButton* BTNOk = nullptr;
  TButton* BTNApply = nullptr;
  TZebTranslator* ZebTranslator = nullptr;
  TTrayIcon* TrayIcon = nullptr;
  TApplicationEvents* ApplicationEvents1 = nullptr;
  TPopupMenu* PM_Tray = nullptr;
  TMenuItem* MIRestore = nullptr;
  TMenuItem* N1 = nullptr;
  TMenuItem* MIExit = nullptr;

  void FormCreate(TObject* Sender);
  void FormShow(TObject* Sender);
  void ApplicationEvents1Activate(TObject* Sender);
  void ApplicationEvents1Minimize(TObject* Sender);
  void TrayIconDblClick(TObject* Sender);
  // The tray icon could not come back after Explorer restarted: the window
  // comes back instead, as on a double-click.
  void TrayIconLost(TObject* Sender);
  void MIRestoreClick(TObject* Sender);
  void MIExitClick(TObject* Sender);
  void BTNExitClick(TObject* Sender);
  void BTNOkClick(TObject* Sender);
  void BTNApplyClick(TObject* Sender);

  void LoadVisualParams();
  void SaveVisualParams();
  // A general open-file dialog starting in `defdir` (or "C:\" when that
  // folder does not exist); false when cancelled.
  bool ChooseFile(const String& defdir, const String& filter, String& chosenfile);

  // For the service's modal display: becoming active does not hide the window.
  void KeepShownOnActivate();
  // Hides the window and removes the tray icon, once the run is over.
  void LeaveScreen();
};

// The process's main window while it exists (null otherwise).
extern TConfigFRM* ConfigFRM;

} // namespace quillon::app
