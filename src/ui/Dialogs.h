#pragma once
// The system's open-file dialog.
#include "core/Component.h"
#include "core/WindowsInclude.h"

namespace quillon {

enum TOpenOption : unsigned { ofHideReadOnly = 1, ofFileMustExist = 2, ofEnableSizing = 4 };

class TOpenDialog : public TComponent {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  explicit TOpenDialog(TComponent* owner);

  String InitialDir() const { return initialDir_; }
  void SetInitialDir(const String& dir) { initialDir_ = dir; }
  // Pairs of description and pattern separated by '|': "Text files|*.txt|All|*.*".
  String Filter() const { return filter_; }
  void SetFilter(const String& filter) { filter_ = filter; }
  String Title() const { return title_; }
  void SetTitle(const String& title) { title_ = title; }
  unsigned Options() const { return options_; }
  void SetOptions(unsigned options) { options_ = options; }
  // The chosen file's full path (also the name proposed when the dialog opens).
  String FileName() const { return fileName_; }
  void SetFileName(const String& name) { fileName_ = name; }

  // Shows the dialog, owned by the owner form's window (or the active
  // window); true when a file was chosen, false when cancelled.
  bool Execute();

private:
  String initialDir_, filter_, title_, fileName_;
  unsigned options_ = ofHideReadOnly | ofEnableSizing;
};

} // namespace quillon
