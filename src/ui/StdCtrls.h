#pragma once
// The standard controls the program uses: a plain panel and a push button
// with a glyph.
#include "core/WinHandles.h"
#include "ui/Controls.h"

namespace quillon {

// A plain container, aligned to an edge, without bevel.
class TPanel : public TWinControl {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  explicit TPanel(TComponent* owner);
  ~TPanel() override;

  String Caption() const { return Text(); }
  void SetCaption(const String& caption) { SetText(caption); }

protected:
  void CreateParams(TCreateParams& params) override;
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
};

// A push button with an optional glyph (an icon drawn left of the caption).
// Enter clicks the focused button, else the first Default one; Esc clicks the
// first Cancel one. Drawn into an off-screen bitmap first (double-buffered).
class TButton : public TWinControl {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  explicit TButton(TComponent* owner);
  ~TButton() override;

  String Caption() const { return Text(); }
  void SetCaption(const String& caption) { SetText(caption); }
  bool Default() const { return default_; }
  void SetDefault(bool on);
  bool Cancel() const { return cancel_; }
  void SetCancel(bool on) { cancel_ = on; }
  // A fixed picture (empty: no glyph), drawn at the glyph size (16 px at
  // 96 dpi, scaled with the button); an owned icon goes with the button.
  void SetGlyph(win::icon icon);
  // Icon resource `id` of `module` as the glyph: loaded at the size it is
  // drawn, from the best image the resource has, and again whenever that
  // size changes (a new dpi).
  void SetGlyphResource(HINSTANCE module, int id);
  bool HasGlyph() const { return bool(glyph_); }
  HICON Glyph() const { return glyph_.get(); }
  // The glyph's side in pixels, as drawn.
  int GlyphSize() const { return glyphSize_; }

  // Runs OnClick (when enabled); BM_CLICK on the window comes here as well.
  void Click();
  TNotifyEvent OnClick;

protected:
  void CreateParams(TCreateParams& params) override;
  void AfterCreateWnd() override;
  bool HandleParentNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
  void ScaleBy(int m, int d) override;
  void ChangeDpi(int from, int to) override;

private:
  void Draw(const DRAWITEMSTRUCT& dis);
  void LoadGlyph();
  bool ShowsAsDefault() const;
  bool default_ = false;
  bool cancel_ = false;
  bool hot_ = false;
  int glyphSize_ = 16;
  win::icon glyph_;
  HINSTANCE glyphModule_ = nullptr;
  int glyphId_ = 0; // 0: a fixed picture, or none
};

} // namespace quillon
