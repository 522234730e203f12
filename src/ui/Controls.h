#pragma once
// The windowed part of forms and controls, and the control base, on raw
// Win32. Sizes are given as designed at 96 dpi and scaled to the screen when
// the form's window is created.
#include <vector>

#include "core/Component.h"
#include "ui/WindowBase.h"

namespace quillon {

enum class TAlign { alNone, alTop, alBottom, alClient };
enum TAnchorKind : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

class TForm;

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
  // This window as a form (null for a control).
  virtual TForm* AsForm() { return nullptr; }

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
  // The dpi the window is shown at changed from `from` to `to`: positions,
  // sizes and the font follow, in this window and its children, as if the
  // layout had been made at `to` (a form's position comes with the change).
  virtual void ChangeDpi(int from, int to);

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
  // Minimised or maximised: the bounds are the restored ones of the window placement.
  bool UsesPlacement() const;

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

} // namespace quillon
