#pragma once
// Forms and the controls the program uses, on raw Win32: panels, buttons with
// a glyph, a status bar with panels. Sizes are given as designed at 96 dpi
// and scaled to the screen when the form's window is created.
#include <vector>

#include "core/collection.h"
#include "core/component.h"
#include "foundation/FormGeometry.h"
#include "ui/WindowBase.h"

namespace quillon {

enum class TAlign { alNone, alTop, alBottom, alClient };
enum TAnchorKind : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog };
enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2 };

class TForm;
class TButton;

// The windowed part shared by forms and controls: a window with a parent,
// bounds, alignment, anchors, a caption text, children and a tab order. The
// window is created when first needed (showing the form, or Handle of a
// control whose form is shown); until then the values are only stored.
class TWindowPart : public TMessageTarget {
public:
  ~TWindowPart() override;
  // The component this window belongs to.
  virtual TComponent& Self() = 0;

  TWindowPart* Parent() const { return parent_; }
  // Joins `parent`'s children (last in its tab order); null detaches.
  void SetParent(TWindowPart* parent);
  const std::vector<TWindowPart*>& Children() const { return children_; }
  // The form this window is on (itself for a form; null when unparented).
  TForm* ParentForm();

  // Position relative to the parent's client area (screen for a top-level
  // form), outer size; restored bounds while a form is minimised or maximised.
  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;
  virtual void SetBounds(int left, int top, int width, int height);
  void SetLeft(int v) { SetBounds(v, Top(), Width(), Height()); }
  void SetTop(int v) { SetBounds(Left(), v, Width(), Height()); }
  void SetWidth(int v) { SetBounds(Left(), Top(), v, Height()); }
  void SetHeight(int v) { SetBounds(Left(), Top(), Width(), v); }
  int ClientWidth() const;
  int ClientHeight() const;

  TAlign Align() const { return align_; }
  void SetAlign(TAlign align);
  unsigned Anchors() const { return anchors_; }
  // Anchored edges keep their distance to the parent's edges when its client
  // area changes size (give an aligned container its designed size too).
  void SetAnchors(unsigned anchors) { anchors_ = anchors; }

  virtual bool Visible() const;
  virtual void SetVisible(bool visible);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool on) { tabStop_ = on; }
  // Position among the parent's children in keyboard order.
  int TabOrder() const;
  void SetTabOrder(int order);

  // The caption text of the window.
  const String& Text() const { return text_; }
  void SetText(const String& text);

  // Creates the window (and the parent's, and the children's) when missing.
  void HandleNeeded();
  // Multiplies positions and sizes by m / d (this window and its children).
  virtual void ScaleBy(int m, int d);

protected:
  struct TCreateParams {
    const wchar_t* ClassName = nullptr;
    bool OwnClass = true;
    DWORD Style = 0;
    DWORD ExStyle = 0;
  };
  virtual void CreateParams(TCreateParams& params);
  // Creates the window itself; the default uses CreateParams.
  virtual void CreateWnd();
  // After the window exists, before its children are created.
  virtual void AfterCreateWnd() {}
  // The font of the form this window is on.
  virtual HFONT Font() const;
  // WM_COMMAND, WM_DRAWITEM and WM_NOTIFY of this control, as its parent received them.
  virtual bool HandleParentNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
  TObject* ExceptionSender() override { return &Self(); }
  // Lays aligned children out in the client area.
  void Realign();
  // The client size the children were laid out against (anchors follow its changes).
  void SetDesignClient(int w, int h) { lastClientW_ = w, lastClientH_ = h; }
  void ClientResized(int w, int h);
  void ApplyTabOrder();
  static int NextControlId();

  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  int lastClientW_ = 0, lastClientH_ = 0;
  bool visible_ = true;

private:
  void CreateChildren();
  RECT WindowBounds() const;
  TWindowPart* parent_ = nullptr;
  bool realigning_ = false;
  std::vector<TWindowPart*> children_; // creation order
  std::vector<TWindowPart*> tabList_;  // keyboard order
  TAlign align_ = TAlign::alNone;
  unsigned anchors_ = akLeft | akTop;
  bool enabled_ = true;
  bool tabStop_ = false;
  String text_;
};

// A control: a component with a window part and a hint.
class TWinControl : public TComponent, public TWindowPart {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  explicit TWinControl(TComponent* owner);
  ~TWinControl() override;
  TComponent& Self() override { return *this; }

  String Hint() const { return hint_; }
  void SetHint(const String& hint) { hint_ = hint; }

private:
  String hint_;
};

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
  // The button takes ownership of `icon` (null: no glyph); drawn at 16 px at 96 dpi.
  void SetGlyph(HICON icon);
  bool HasGlyph() const { return bool(glyph_); }

  // Runs OnClick (when enabled); BM_CLICK on the window comes here as well.
  void Click();
  TNotifyEvent OnClick;

protected:
  void CreateParams(TCreateParams& params) override;
  void AfterCreateWnd() override;
  bool HandleParentNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
  void ScaleBy(int m, int d) override;

private:
  void Draw(const DRAWITEMSTRUCT& dis);
  bool ShowsAsDefault() const;
  bool default_ = false;
  bool cancel_ = false;
  bool hot_ = false;
  int glyphSize_ = 16;
  win::unique_hicon glyph_;
};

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

private:
  std::unique_ptr<TStatusPanels> panels_;
  int scaleM_ = 1, scaleD_ = 1;
};

// A form: a top-level window (or a child of `Parent`) with a caption,
// border style, client size, size constraints, button-face background and
// Tahoma 8 pt as designed at 96 dpi. Closing the application's main form
// ends Application->Run; closing a modal form ends ShowModal; closing any
// other form hides it.
class TForm : public TCustomForm, public TWindowPart, public TGeometryWindow {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  explicit TForm(TComponent* owner);
  ~TForm() override;
  TComponent& Self() override { return *this; }
  static TForm* FromWindow(HWND wnd);

  String Caption() const { return Text(); }
  void SetCaption(const String& caption) { SetText(caption); }
  String Hint() const { return hint_; }
  void SetHint(const String& hint) { hint_ = hint; }

  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle style) { borderStyle_ = style; }
  unsigned BorderIcons() const { return borderIcons_; }
  void SetBorderIcons(unsigned icons) { borderIcons_ = icons; }
  // The client size as designed; the outer size follows from the border.
  void SetClientSize(int width, int height);
  // Outer size limits (0: none), as designed.
  void SetConstraints(int minWidth, int minHeight, int maxWidth, int maxHeight);

  // The state as shown; while hidden, the state it will be shown in.
  TWindowState WindowState() const;
  void SetWindowState(TWindowState state) override;

  bool Visible() const override;
  // Showing runs OnShow first, then shows the window in its WindowState.
  void SetVisible(bool visible) override;
  void Show();
  void Hide() { SetVisible(false); }
  void Close();
  // Shows the form, disables the thread's other windows and runs a message
  // loop until the form is closed or ModalResult is set; returns it.
  int ShowModal();
  int ModalResult() const { return modalResult_; }
  void SetModalResult(int result) { modalResult_ = result; }
  void SetBounds(int left, int top, int width, int height) override;
  void ScaleBy(int m, int d) override;

  // Runs OnCreate, sending an exception to the application's handler
  // (the application object calls this after constructing the form).
  virtual void AfterConstruction();

  TNotifyEvent OnShow;

  // TGeometryWindow
  TWindowState GetWindowState() const override { return WindowState(); }
  int GetLeft() const override { return Left(); }
  int GetTop() const override { return Top(); }
  int GetWidth() const override { return Width(); }
  int GetHeight() const override { return Height(); }
  void SetLeft(int v) override { TWindowPart::SetLeft(v); }
  void SetTop(int v) override { TWindowPart::SetTop(v); }
  void SetWidth(int v) override { TWindowPart::SetWidth(v); }
  void SetHeight(int v) override { TWindowPart::SetHeight(v); }
  bool GetParentSize(int& width, int& height) const override;

protected:
  void CreateParams(TCreateParams& params) override;
  void CreateWnd() override;
  void AfterCreateWnd() override;
  HFONT Font() const override { return static_cast<HFONT>(font_.get()); }
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

private:
  friend class TApplication;
  void ClickDialogButton(bool cancel);
  TButton* FindDialogButton(TWindowPart& in, bool cancel);
  void Constrain(int& width, int& height) const;

  String hint_;
  TFormBorderStyle borderStyle_ = TFormBorderStyle::bsSizeable;
  unsigned borderIcons_ = biSystemMenu | biMinimize | biMaximize;
  int clientWidth_ = 0, clientHeight_ = 0;
  int minWidth_ = 0, minHeight_ = 0, maxWidth_ = 0, maxHeight_ = 0;
  TWindowState windowState_ = TWindowState::wsNormal;
  bool scaled_ = false;
  bool modal_ = false;
  int modalResult_ = mrNone;
  win::unique_hgdiobj font_;
};

} // namespace quillon
