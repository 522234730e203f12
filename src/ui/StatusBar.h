#pragma once
// The common status bar with its panels.
#include <memory>

#include "core/Collection.h"
#include "ui/Controls.h"

namespace quillon {

class TStatusBar;

// One panel of a status bar: its text and width. The text is not a Caption.
class TStatusPanel : public TCollectionItem {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  String Text() const { return text_; }
  void SetText(const String& text);
  int32_t Width() const { return width_; }
  void SetWidth(int32_t width);

private:
  String text_;
  int32_t width_ = 50;
};

class TStatusPanels : public TCollection {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  explicit TStatusPanels(TStatusBar* bar) : bar_(bar) {}
  TStatusPanel* Add() { return TCollection::Add<TStatusPanel>(); }
  TStatusPanel* Items(int index) const { return static_cast<TStatusPanel*>(TCollection::Items(index)); }
  TStatusBar* StatusBar() const { return bar_; }

private:
  TStatusBar* bar_;
};

// The common status bar, aligned to the bottom, 19 high by default.
class TStatusBar : public TWinControl {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  explicit TStatusBar(TComponent* owner);
  ~TStatusBar() override;

  TStatusPanels* Panels() const { return panels_.get(); }
  // Sends the panels' widths and texts to the window.
  void UpdatePanels();

protected:
  void CreateParams(TCreateParams& params) override;
  void AfterCreateWnd() override;
  void ScaleBy(int m, int d) override;
  void ChangeDpi(int from, int to) override;

private:
  std::unique_ptr<TStatusPanels> panels_;
  // The panels' widths are as designed at 96 dpi; the bar is laid out at this one.
  int dpi_ = 96;
};

} // namespace quillon
