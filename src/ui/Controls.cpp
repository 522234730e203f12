#include "ui/Controls.h"

#include <algorithm>

#include <commctrl.h>
#include <uxtheme.h>
#include <vssym32.h>

#include "core/exceptions.h"
#include "core/win_lazy.h"
#include "ui/Application.h"
#include "ui/CommonControls.h"
#include "ui/ui_strings.h"

namespace quillon {

namespace {

bool IsChildStyle(HWND wnd) { return (::GetWindowLongPtrW(wnd, GWL_STYLE) & WS_CHILD) != 0; }

// Restored bounds of a top-level window are kept in workspace coordinates,
// which differ from the screen's when the taskbar sits at the top or left.
POINT WorkspaceOffset(HWND wnd) {
  POINT off{0, 0};
  if (IsChildStyle(wnd) || (::GetWindowLongPtrW(wnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW)) return off;
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  if (::GetMonitorInfoW(::MonitorFromWindow(wnd, MONITOR_DEFAULTTONEAREST), &mi)) {
    off.x = mi.rcWork.left - mi.rcMonitor.left;
    off.y = mi.rcWork.top - mi.rcMonitor.top;
  }
  return off;
}

bool UsesPlacement(HWND wnd) { return ::IsIconic(wnd) || ::IsZoomed(wnd); }

BOOL CALLBACK InvalidateButton(HWND wnd, LPARAM) {
  if (dynamic_cast<TButton*>(TMessageTarget::FromHandle(wnd))) ::InvalidateRect(wnd, nullptr, FALSE);
  return TRUE;
}

struct EnabledWindows {
  HWND except;
  std::vector<HWND> windows;
};

BOOL CALLBACK CollectEnabledWindow(HWND wnd, LPARAM lp) {
  auto* c = reinterpret_cast<EnabledWindows*>(lp);
  if (wnd != c->except && ::IsWindowVisible(wnd) && ::IsWindowEnabled(wnd)) c->windows.push_back(wnd);
  return TRUE;
}

} // namespace

// ============================================================ TWindowPart

TWindowPart::~TWindowPart() {
  for (TWindowPart* c : children_) c->parent_ = nullptr;
  if (parent_) {
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    auto& order = parent_->tabList_;
    order.erase(std::remove(order.begin(), order.end(), this), order.end());
  }
}

void TWindowPart::SetParent(TWindowPart* parent) {
  if (parent == parent_) return;
  if (parent_) {
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    auto& order = parent_->tabList_;
    order.erase(std::remove(order.begin(), order.end(), this), order.end());
    if (!parent) DestroyHandle();
  }
  TWindowPart* old = parent_;
  parent_ = parent;
  if (!parent) {
    if (old) old->Realign();
    return;
  }
  parent->children_.push_back(this);
  parent->tabList_.push_back(this);
  if (HandleAllocated() && parent->HandleAllocated()) ::SetParent(Handle(), parent->Handle());
  if (parent->HandleAllocated()) {
    parent->Realign();
    HandleNeeded();
    parent->ApplyTabOrder();
  }
  if (old) old->Realign();
}

TForm* TWindowPart::ParentForm() {
  for (TWindowPart* p = this; p; p = p->parent_)
    if (auto* f = dynamic_cast<TForm*>(p)) return f;
  return nullptr;
}

RECT TWindowPart::WindowBounds() const {
  HWND wnd = Handle();
  RECT r{};
  if (UsesPlacement(wnd)) {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    ::GetWindowPlacement(wnd, &wp);
    r = wp.rcNormalPosition;
    POINT off = WorkspaceOffset(wnd);
    ::OffsetRect(&r, off.x, off.y);
    return r;
  }
  ::GetWindowRect(wnd, &r);
  if (IsChildStyle(wnd)) ::MapWindowPoints(nullptr, ::GetAncestor(wnd, GA_PARENT), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

int TWindowPart::Left() const { return HandleAllocated() ? int(WindowBounds().left) : left_; }
int TWindowPart::Top() const { return HandleAllocated() ? int(WindowBounds().top) : top_; }
int TWindowPart::Width() const {
  if (!HandleAllocated()) return width_;
  RECT r = WindowBounds();
  return r.right - r.left;
}
int TWindowPart::Height() const {
  if (!HandleAllocated()) return height_;
  RECT r = WindowBounds();
  return r.bottom - r.top;
}

int TWindowPart::ClientWidth() const {
  if (!HandleAllocated()) return lastClientW_;
  RECT r{};
  ::GetClientRect(Handle(), &r);
  return r.right;
}

int TWindowPart::ClientHeight() const {
  if (!HandleAllocated()) return lastClientH_;
  RECT r{};
  ::GetClientRect(Handle(), &r);
  return r.bottom;
}

void TWindowPart::SetBounds(int left, int top, int width, int height) {
  left_ = left, top_ = top, width_ = width, height_ = height;
  if (HWND wnd = Handle()) {
    if (UsesPlacement(wnd)) {
      WINDOWPLACEMENT wp{};
      wp.length = sizeof wp;
      ::GetWindowPlacement(wnd, &wp);
      POINT off = WorkspaceOffset(wnd);
      wp.rcNormalPosition = RECT{left - off.x, top - off.y, left - off.x + width, top - off.y + height};
      ::SetWindowPlacement(wnd, &wp);
    } else {
      // WM_SIZE follows and lays the children out again.
      ::SetWindowPos(wnd, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
  } else if (!dynamic_cast<TForm*>(this)) {
    ClientResized(width, height);
  }
  if (parent_ && align_ != TAlign::alNone) parent_->Realign();
}

void TWindowPart::ClientResized(int w, int h) {
  const int dw = w - lastClientW_, dh = h - lastClientH_;
  lastClientW_ = w, lastClientH_ = h;
  // While stored settings are read, sizes are the designed ones: nothing moves.
  if ((dw || dh) && !Self().IsLoading()) {
    for (TWindowPart* c : children_) {
      if (c->align_ != TAlign::alNone) continue;
      int l = c->Left(), t = c->Top(), cw = c->Width(), ch = c->Height();
      if (c->anchors_ & akRight) (c->anchors_ & akLeft) ? cw += dw : l += dw;
      if (c->anchors_ & akBottom) (c->anchors_ & akTop) ? ch += dh : t += dh;
      if (l != c->Left() || t != c->Top() || cw != c->Width() || ch != c->Height()) c->SetBounds(l, t, cw, ch);
    }
  }
  Realign();
}

void TWindowPart::SetAlign(TAlign align) {
  align_ = align;
  if (parent_) parent_->Realign();
}

void TWindowPart::Realign() {
  if (realigning_) return;
  realigning_ = true;
  std::vector<TWindowPart*> tops, bottoms, clients;
  for (TWindowPart* c : children_) {
    if (!c->visible_) continue;
    if (c->align_ == TAlign::alTop) tops.push_back(c);
    else if (c->align_ == TAlign::alBottom) bottoms.push_back(c);
    else if (c->align_ == TAlign::alClient) clients.push_back(c);
  }
  // Edge order follows the current positions, then creation order.
  std::stable_sort(tops.begin(), tops.end(), [](TWindowPart* a, TWindowPart* b) { return a->Top() < b->Top(); });
  std::stable_sort(bottoms.begin(), bottoms.end(), [](TWindowPart* a, TWindowPart* b) {
    return a->Top() + a->Height() > b->Top() + b->Height();
  });
  const int cw = ClientWidth();
  int top = 0, bottom = ClientHeight();
  for (TWindowPart* c : tops) {
    int h = c->Height();
    c->SetBounds(0, top, cw, h);
    top += h;
  }
  for (TWindowPart* c : bottoms) {
    int h = c->Height();
    bottom -= h;
    c->SetBounds(0, bottom, cw, h);
  }
  for (TWindowPart* c : clients) c->SetBounds(0, top, cw, std::max(0, bottom - top));
  realigning_ = false;
}

bool TWindowPart::Visible() const { return visible_; }

void TWindowPart::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  if (HandleAllocated()) ::ShowWindow(Handle(), visible ? SW_SHOWNA : SW_HIDE);
  if (parent_ && align_ != TAlign::alNone) parent_->Realign();
}

void TWindowPart::SetEnabled(bool enabled) {
  enabled_ = enabled;
  if (HandleAllocated()) ::EnableWindow(Handle(), enabled);
}

int TWindowPart::TabOrder() const {
  if (!parent_) return -1;
  auto& order = parent_->tabList_;
  return int(std::find(order.begin(), order.end(), this) - order.begin());
}

void TWindowPart::SetTabOrder(int order) {
  if (!parent_) return;
  auto& list = parent_->tabList_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  order = std::clamp(order, 0, int(list.size()));
  list.insert(list.begin() + order, this);
  parent_->ApplyTabOrder();
}

void TWindowPart::ApplyTabOrder() {
  if (!HandleAllocated()) return;
  HWND prev = HWND_TOP;
  for (TWindowPart* c : tabList_) {
    if (!c->HandleAllocated()) continue;
    ::SetWindowPos(c->Handle(), prev, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    prev = c->Handle();
  }
}

void TWindowPart::SetText(const String& text) {
  text_ = text;
  if (HandleAllocated()) {
    ::SetWindowTextW(Handle(), W(text_));
    ::InvalidateRect(Handle(), nullptr, TRUE);
  }
}

void TWindowPart::HandleNeeded() {
  if (HandleAllocated()) return;
  if (parent_) {
    parent_->HandleNeeded();
    if (HandleAllocated()) return;
  }
  CreateWnd();
  AfterCreateWnd();
  CreateChildren();
}

void TWindowPart::CreateChildren() {
  Realign();
  for (TWindowPart* c : children_) {
    if (c->HandleAllocated()) continue;
    c->CreateWnd();
    c->AfterCreateWnd();
    c->CreateChildren();
  }
  ApplyTabOrder();
}

void TWindowPart::CreateParams(TCreateParams& params) { params.ClassName = L"QuillonWindow"; }

void TWindowPart::CreateWnd() {
  TCreateParams p;
  CreateParams(p);
  DWORD style = p.Style | WS_CLIPSIBLINGS;
  if (parent_) style |= WS_CHILD;
  if (visible_) style |= WS_VISIBLE;
  if (tabStop_) style |= WS_TABSTOP;
  if (!enabled_) style |= WS_DISABLED;
  HWND parentWnd = parent_ ? parent_->Handle() : nullptr;
  HMENU id = parent_ ? reinterpret_cast<HMENU>(static_cast<INT_PTR>(NextControlId())) : nullptr;
  if (p.OwnClass) CreateOwnWindow(p.ClassName, p.ExStyle, style, text_, left_, top_, width_, height_, parentWnd, id);
  else CreateSubclassedWindow(p.ClassName, p.ExStyle, style, text_, left_, top_, width_, height_, parentWnd, id);
  if (HFONT font = Font()) ::SendMessageW(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

HFONT TWindowPart::Font() const { return parent_ ? parent_->Font() : nullptr; }

void TWindowPart::ScaleBy(int m, int d) {
  left_ = ::MulDiv(left_, m, d), top_ = ::MulDiv(top_, m, d);
  width_ = ::MulDiv(width_, m, d), height_ = ::MulDiv(height_, m, d);
  lastClientW_ = ::MulDiv(lastClientW_, m, d), lastClientH_ = ::MulDiv(lastClientH_, m, d);
  for (TWindowPart* c : children_) c->ScaleBy(m, d);
}

int TWindowPart::NextControlId() {
  // Above IDOK/IDCANCEL, so that dialog keys never name a control.
  static int next = 100;
  if (next >= 0x7FFF) next = 100;
  return next++;
}

bool TWindowPart::HandleParentNotify(UINT, WPARAM, LPARAM, LRESULT&) { return false; }

LRESULT TWindowPart::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  HWND from = nullptr;
  switch (msg) {
  case WM_COMMAND: from = reinterpret_cast<HWND>(lp); break;
  case WM_DRAWITEM: {
    auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
    if (dis->CtlType != ODT_MENU) from = dis->hwndItem;
    break;
  }
  case WM_NOTIFY: from = reinterpret_cast<NMHDR*>(lp)->hwndFrom; break;
  case WM_SIZE:
    if (wp != SIZE_MINIMIZED) ClientResized(LOWORD(lp), HIWORD(lp));
    break;
  default: break;
  }
  if (from && from != Handle()) {
    if (auto* part = dynamic_cast<TWindowPart*>(FromHandle(from))) {
      LRESULT result = 0;
      if (part->HandleParentNotify(msg, wp, lp, result)) return result;
    }
  }
  return DefaultHandler(msg, wp, lp);
}

// ============================================================ TWinControl

const TClassInfo& TWinControl::StaticClassInfo() {
  static const TClassInfo info{"TWinControl",
                               &TComponent::StaticClassInfo(),
                               {published::UString<TWinControl>("Hint", &TWinControl::Hint, &TWinControl::SetHint)}};
  return info;
}

TWinControl::TWinControl(TComponent* owner) : TComponent(owner) {}
TWinControl::~TWinControl() = default;

// ============================================================ TPanel

const TClassInfo& TPanel::StaticClassInfo() {
  static const TClassInfo info{"TPanel",
                               &TWinControl::StaticClassInfo(),
                               {published::UString<TPanel>("Caption", &TPanel::Caption, &TPanel::SetCaption)}};
  return info;
}

TPanel::TPanel(TComponent* owner) : TWinControl(owner) { SetBounds(0, 0, 185, 41); }
TPanel::~TPanel() { DestroyHandle(); }

void TPanel::CreateParams(TCreateParams& params) {
  params.ClassName = L"QuillonPanel";
  params.Style = WS_CLIPCHILDREN;
  params.ExStyle = WS_EX_CONTROLPARENT;
}

LRESULT TPanel::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(Handle(), &ps);
    if (!Text().empty()) {
      RECT r;
      ::GetClientRect(Handle(), &r);
      HGDIOBJ old = ::SelectObject(dc, Font() ? Font() : ::GetStockObject(DEFAULT_GUI_FONT));
      ::SetBkMode(dc, TRANSPARENT);
      ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
      ::DrawTextW(dc, W(Text()), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      ::SelectObject(dc, old);
    }
    ::EndPaint(Handle(), &ps);
    return 0;
  }
  return TWinControl::HandleMessage(msg, wp, lp);
}

// ============================================================ TButton

const TClassInfo& TButton::StaticClassInfo() {
  static const TClassInfo info{"TButton",
                               &TWinControl::StaticClassInfo(),
                               {published::UString<TButton>("Caption", &TButton::Caption, &TButton::SetCaption)}};
  return info;
}

TButton::TButton(TComponent* owner) : TWinControl(owner) {
  SetTabStop(true);
  SetBounds(0, 0, 75, 25);
}

TButton::~TButton() { DestroyHandle(); }

void TButton::SetDefault(bool on) {
  default_ = on;
  if (HandleAllocated()) ::InvalidateRect(Handle(), nullptr, FALSE);
}

void TButton::SetGlyph(HICON icon) {
  glyph_.reset(icon);
  if (HandleAllocated()) ::InvalidateRect(Handle(), nullptr, FALSE);
}

void TButton::Click() {
  if (Enabled()) OnClick(this);
}

void TButton::CreateParams(TCreateParams& params) {
  params.ClassName = L"BUTTON";
  params.OwnClass = false;
  // Owner-drawn: the system button cannot show a glyph beside its caption
  // without version 6 of the common controls.
  params.Style = BS_OWNERDRAW;
}

void TButton::AfterCreateWnd() { ::SetWindowTextW(Handle(), W(Text())); }

void TButton::ScaleBy(int m, int d) {
  TWinControl::ScaleBy(m, d);
  glyphSize_ = ::MulDiv(glyphSize_, m, d);
}

bool TButton::ShowsAsDefault() const {
  HWND focus = ::GetFocus();
  if (focus == Handle()) return true;
  if (dynamic_cast<TButton*>(FromHandle(focus))) return false;
  return default_;
}

bool TButton::HandleParentNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
  if (msg == WM_COMMAND && HIWORD(wp) == BN_CLICKED) {
    Click();
    result = 0;
    return true;
  }
  if (msg == WM_DRAWITEM) {
    Draw(*reinterpret_cast<DRAWITEMSTRUCT*>(lp));
    result = TRUE;
    return true;
  }
  return false;
}

LRESULT TButton::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
  case BM_SETSTYLE:
    // The dialog manager marks the focused button as default this way; the
    // style must stay owner-drawn, so only the drawing follows.
    ::InvalidateRect(Handle(), nullptr, FALSE);
    return 0;
  case WM_GETDLGCODE: return DLGC_BUTTON | (ShowsAsDefault() ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
  case WM_SETFOCUS:
  case WM_KILLFOCUS: {
    LRESULT r = DefaultHandler(msg, wp, lp);
    // The default look moves with the focus: repaint the form's buttons.
    if (HWND root = ::GetAncestor(Handle(), GA_ROOT)) ::EnumChildWindows(root, &InvalidateButton, 0);
    return r;
  }
  case WM_MOUSEMOVE:
    if (!hot_) {
      hot_ = true;
      TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, Handle(), 0};
      ::TrackMouseEvent(&tme);
      ::InvalidateRect(Handle(), nullptr, FALSE);
    }
    break;
  case WM_MOUSELEAVE:
    hot_ = false;
    ::InvalidateRect(Handle(), nullptr, FALSE);
    break;
  case WM_ERASEBKGND: return 1;
  default: break;
  }
  return TWinControl::HandleMessage(msg, wp, lp);
}

void TButton::Draw(const DRAWITEMSTRUCT& dis) {
  const RECT rc = dis.rcItem;
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  if (w <= 0 || h <= 0) return;
  // Everything is drawn off screen first and copied in one go (no flicker).
  HDC mem = ::CreateCompatibleDC(dis.hDC);
  win::unique_hgdiobj bitmap(::CreateCompatibleBitmap(dis.hDC, w, h));
  HGDIOBJ oldBitmap = ::SelectObject(mem, bitmap.get());
  RECT r{0, 0, w, h};
  ::FillRect(mem, &r, ::GetSysColorBrush(COLOR_BTNFACE));

  const bool pressed = dis.itemState & ODS_SELECTED;
  const bool disabled = dis.itemState & ODS_DISABLED;
  const bool focused = dis.itemState & ODS_FOCUS;
  const bool asDefault = ShowsAsDefault();
  HTHEME theme = lazy::IsAppThemed() ? lazy::OpenThemeData(Handle(), L"BUTTON") : nullptr;
  if (theme) {
    int state = disabled ? PBS_DISABLED : pressed ? PBS_PRESSED : hot_ ? PBS_HOT : asDefault ? PBS_DEFAULTED : PBS_NORMAL;
    lazy::DrawThemeBackground(theme, mem, BP_PUSHBUTTON, state, &r, nullptr);
    lazy::CloseThemeData(theme);
  } else {
    RECT face = r;
    if (asDefault) {
      ::FrameRect(mem, &face, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
      ::InflateRect(&face, -1, -1);
    }
    if (pressed && asDefault) {
      ::FrameRect(mem, &face, ::GetSysColorBrush(COLOR_BTNSHADOW));
    } else {
      ::DrawFrameControl(mem, &face, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
    }
  }

  HGDIOBJ oldFont = ::SelectObject(mem, Font() ? Font() : ::GetStockObject(DEFAULT_GUI_FONT));
  const bool hidePrefix = (::SendMessageW(Handle(), WM_QUERYUISTATE, 0, 0) & UISF_HIDEACCEL) != 0;
  const UINT textFlags = DT_SINGLELINE | DT_VCENTER | DT_LEFT | (hidePrefix ? DT_HIDEPREFIX : 0);
  RECT textRect{0, 0, 0, 0};
  ::DrawTextW(mem, W(Text()), -1, &textRect, textFlags | DT_CALCRECT);
  const int textW = textRect.right - textRect.left;
  const int gap = glyph_ && !Text().empty() ? ::MulDiv(glyphSize_, 1, 4) : 0;
  const int glyphW = glyph_ ? glyphSize_ : 0;
  int x = (w - (glyphW + gap + textW)) / 2;
  const int shift = pressed && !theme ? 1 : 0;
  if (glyph_) {
    int y = (h - glyphSize_) / 2 + shift;
    if (disabled)
      ::DrawStateW(mem, nullptr, nullptr, reinterpret_cast<LPARAM>(glyph_.get()), 0, x + shift, y, glyphSize_,
                   glyphSize_, DST_ICON | DSS_DISABLED);
    else
      ::DrawIconEx(mem, x + shift, y, glyph_.get(), glyphSize_, glyphSize_, 0, nullptr, DI_NORMAL);
  }
  RECT tr{x + glyphW + gap + shift, shift, x + glyphW + gap + textW + shift, h + shift};
  ::SetBkMode(mem, TRANSPARENT);
  if (disabled) {
    ::SetTextColor(mem, ::GetSysColor(COLOR_GRAYTEXT));
  } else {
    ::SetTextColor(mem, ::GetSysColor(COLOR_BTNTEXT));
  }
  ::DrawTextW(mem, W(Text()), -1, &tr, textFlags);
  if (focused && !(dis.itemState & ODS_NOFOCUSRECT)) {
    RECT fr = r;
    ::InflateRect(&fr, -4, -4);
    ::DrawFocusRect(mem, &fr);
  }
  ::SelectObject(mem, oldFont);
  ::BitBlt(dis.hDC, rc.left, rc.top, w, h, mem, 0, 0, SRCCOPY);
  ::SelectObject(mem, oldBitmap);
  ::DeleteDC(mem);
}

// ============================================================ status bar

const TClassInfo& TStatusPanel::StaticClassInfo() {
  static const TClassInfo info{"TStatusPanel",
                               &TCollectionItem::StaticClassInfo(),
                               {published::UString<TStatusPanel>("Text", &TStatusPanel::Text, &TStatusPanel::SetText),
                                published::Integer<TStatusPanel>("Width", &TStatusPanel::Width, &TStatusPanel::SetWidth)}};
  return info;
}

void TStatusPanel::SetText(const String& text) {
  text_ = text;
  if (auto* panels = static_cast<TStatusPanels*>(Collection())) panels->StatusBar()->UpdatePanels();
}

void TStatusPanel::SetWidth(int32_t width) {
  width_ = width;
  if (auto* panels = static_cast<TStatusPanels*>(Collection())) panels->StatusBar()->UpdatePanels();
}

const TClassInfo& TStatusPanels::StaticClassInfo() {
  static const TClassInfo info{"TStatusPanels", &TCollection::StaticClassInfo(), {}};
  return info;
}

const TClassInfo& TStatusBar::StaticClassInfo() {
  static const TClassInfo info{"TStatusBar",
                               &TWinControl::StaticClassInfo(),
                               {published::Object<TStatusBar, TStatusPanels>("Panels", &TStatusBar::Panels)}};
  return info;
}

TStatusBar::TStatusBar(TComponent* owner) : TWinControl(owner), panels_(std::make_unique<TStatusPanels>(this)) {
  SetBounds(0, 0, 0, 19);
  SetAlign(TAlign::alBottom);
}

TStatusBar::~TStatusBar() { DestroyHandle(); }

void TStatusBar::CreateParams(TCreateParams& params) {
  comctl::EnsureLoaded(); // registers the bar classes
  params.ClassName = STATUSCLASSNAMEW;
  params.OwnClass = false;
  // We place it ourselves (bottom alignment), at the designed height.
  params.Style = CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER;
}

void TStatusBar::AfterCreateWnd() { UpdatePanels(); }

void TStatusBar::ScaleBy(int m, int d) {
  TWinControl::ScaleBy(m, d);
  scaleM_ *= m, scaleD_ *= d;
}

void TStatusBar::UpdatePanels() {
  if (!HandleAllocated()) return;
  const int n = std::min(panels_->Count(), 255);
  std::vector<int> edges;
  int right = 0;
  for (int i = 0; i < n; ++i) {
    right += ::MulDiv(panels_->Items(i)->Width(), scaleM_, scaleD_);
    edges.push_back(i == n - 1 ? -1 : right); // the last panel takes the rest
  }
  if (edges.empty()) edges.push_back(-1);
  ::SendMessageW(Handle(), SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
  for (int i = 0; i < n; ++i)
    ::SendMessageW(Handle(), SB_SETTEXTW, WPARAM(i), reinterpret_cast<LPARAM>(W(panels_->Items(i)->Text())));
}

// ============================================================ TForm

const TClassInfo& TForm::StaticClassInfo() {
  static const TClassInfo info{"TForm",
                               &TCustomForm::StaticClassInfo(),
                               {published::UString<TForm>("Caption", &TForm::Caption, &TForm::SetCaption),
                                published::UString<TForm>("Hint", &TForm::Hint, &TForm::SetHint)}};
  return info;
}

TForm::TForm(TComponent* owner) : TCustomForm(owner) {
  visible_ = false;
  width_ = 320, height_ = 240;
}

TForm::~TForm() { DestroyHandle(); }

TForm* TForm::FromWindow(HWND wnd) { return dynamic_cast<TForm*>(FromHandle(wnd)); }

void TForm::AfterConstruction() {
  try {
    OnCreate(this);
  } catch (...) {
    HandleUiException(this);
  }
}

void TForm::SetClientSize(int width, int height) {
  clientWidth_ = width, clientHeight_ = height;
  if (HandleAllocated()) {
    RECT r{0, 0, width, height};
    ::AdjustWindowRectEx(&r, DWORD(::GetWindowLongPtrW(Handle(), GWL_STYLE)), FALSE,
                         DWORD(::GetWindowLongPtrW(Handle(), GWL_EXSTYLE)));
    SetBounds(Left(), Top(), r.right - r.left, r.bottom - r.top);
  } else {
    SetDesignClient(width, height);
  }
}

void TForm::SetConstraints(int minWidth, int minHeight, int maxWidth, int maxHeight) {
  minWidth_ = minWidth, minHeight_ = minHeight, maxWidth_ = maxWidth, maxHeight_ = maxHeight;
}

void TForm::Constrain(int& width, int& height) const {
  if (maxWidth_ > 0) width = std::min(width, maxWidth_);
  if (maxHeight_ > 0) height = std::min(height, maxHeight_);
  if (minWidth_ > 0) width = std::max(width, minWidth_);
  if (minHeight_ > 0) height = std::max(height, minHeight_);
}

void TForm::SetBounds(int left, int top, int width, int height) {
  Constrain(width, height);
  // A size set before the window exists wins over the designed client size.
  if (!HandleAllocated() && (width != width_ || height != height_)) clientWidth_ = clientHeight_ = 0;
  TWindowPart::SetBounds(left, top, width, height);
}

void TForm::ScaleBy(int m, int d) {
  // Children and sizes scale; the form's own position stays.
  const int left = left_, top = top_;
  TWindowPart::ScaleBy(m, d);
  left_ = left, top_ = top;
  clientWidth_ = ::MulDiv(clientWidth_, m, d), clientHeight_ = ::MulDiv(clientHeight_, m, d);
  minWidth_ = ::MulDiv(minWidth_, m, d), minHeight_ = ::MulDiv(minHeight_, m, d);
  maxWidth_ = ::MulDiv(maxWidth_, m, d), maxHeight_ = ::MulDiv(maxHeight_, m, d);
}

void TForm::CreateParams(TCreateParams& params) {
  params.ClassName = L"QuillonForm";
  params.ExStyle = WS_EX_CONTROLPARENT;
  DWORD style = WS_CLIPCHILDREN;
  switch (borderStyle_) {
  case TFormBorderStyle::bsNone: style |= WS_POPUP; break;
  case TFormBorderStyle::bsSingle: style |= WS_CAPTION; break;
  case TFormBorderStyle::bsSizeable: style |= WS_CAPTION | WS_THICKFRAME; break;
  case TFormBorderStyle::bsDialog:
    style |= WS_CAPTION;
    params.ExStyle |= WS_EX_DLGMODALFRAME;
    break;
  }
  if (borderStyle_ != TFormBorderStyle::bsNone) {
    if (borderIcons_ & biSystemMenu) style |= WS_SYSMENU;
    if (borderStyle_ != TFormBorderStyle::bsDialog) {
      if (borderIcons_ & biMinimize) style |= WS_MINIMIZEBOX;
      if (borderIcons_ & biMaximize) style |= WS_MAXIMIZEBOX;
    }
  }
  params.Style = style;
}

void TForm::CreateWnd() {
  const int ppi = ScreenPixelsPerInch();
  // Designed at 96 dpi: scale once, when the window is first made.
  if (!scaled_) {
    scaled_ = true;
    if (ppi != 96) ScaleBy(ppi, 96);
  }
  font_.reset(::CreateFontW(-::MulDiv(8, ppi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                            L"Tahoma"));
  TCreateParams p;
  CreateParams(p);
  DWORD style = p.Style | (Parent() ? WS_CHILD | WS_CLIPSIBLINGS : 0);
  if (clientWidth_ > 0 || clientHeight_ > 0) {
    RECT r{0, 0, clientWidth_, clientHeight_};
    ::AdjustWindowRectEx(&r, style, FALSE, p.ExStyle);
    width_ = r.right - r.left, height_ = r.bottom - r.top;
    SetDesignClient(clientWidth_, clientHeight_);
  } else {
    RECT r{0, 0, 0, 0};
    ::AdjustWindowRectEx(&r, style, FALSE, p.ExStyle);
    SetDesignClient(width_ - (r.right - r.left), height_ - (r.bottom - r.top));
  }
  Constrain(width_, height_);
  HWND parentWnd = nullptr;
  if (Parent()) {
    parentWnd = Parent()->Handle();
  } else if (Application && Application->MainForm() && Application->MainForm() != this) {
    // Secondary forms stay above the main form and off the taskbar.
    parentWnd = Application->MainForm()->Handle();
  }
  CreateOwnWindow(p.ClassName, p.ExStyle, style, Text(), left_, top_, width_, height_, parentWnd, nullptr);
  if (!Parent()) {
    ::SendMessageW(Handle(), WM_SETICON, ICON_BIG,
                   reinterpret_cast<LPARAM>(LoadApplicationIcon(::GetSystemMetrics(SM_CXICON))));
    ::SendMessageW(Handle(), WM_SETICON, ICON_SMALL,
                   reinterpret_cast<LPARAM>(LoadApplicationIcon(::GetSystemMetrics(SM_CXSMICON))));
  }
}

void TForm::AfterCreateWnd() {}

bool TForm::Visible() const {
  if (!HandleAllocated()) return visible_;
  return (::GetWindowLongPtrW(Handle(), GWL_STYLE) & WS_VISIBLE) != 0;
}

void TForm::SetVisible(bool visible) {
  if (visible == Visible()) return;
  if (visible) {
    HandleNeeded();
    // Before the window appears, so that what OnShow sets (geometry,
    // texts) is what the user first sees.
    OnShow(this);
    if (Visible()) return;
    int cmd = windowState_ == TWindowState::wsMinimized   ? SW_SHOWMINIMIZED
              : windowState_ == TWindowState::wsMaximized ? SW_SHOWMAXIMIZED
                                                          : SW_SHOWNORMAL;
    visible_ = true;
    ::ShowWindow(Handle(), cmd);
  } else {
    if (HandleAllocated()) {
      windowState_ = WindowState();
      visible_ = false;
      ::ShowWindow(Handle(), SW_HIDE);
    }
    visible_ = false;
  }
}

void TForm::Show() {
  SetVisible(true);
  if (HandleAllocated()) ::SetWindowPos(Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

TWindowState TForm::WindowState() const {
  if (!HandleAllocated() || !Visible()) return windowState_;
  if (::IsIconic(Handle())) return TWindowState::wsMinimized;
  if (::IsZoomed(Handle())) return TWindowState::wsMaximized;
  return TWindowState::wsNormal;
}

void TForm::SetWindowState(TWindowState state) {
  windowState_ = state;
  if (!HandleAllocated() || !Visible()) return; // applied when shown
  switch (state) {
  case TWindowState::wsMinimized: ::ShowWindow(Handle(), SW_MINIMIZE); break;
  case TWindowState::wsMaximized: ::ShowWindow(Handle(), SW_MAXIMIZE); break;
  case TWindowState::wsNormal:
    if (UsesPlacement(Handle())) ::ShowWindow(Handle(), SW_RESTORE);
    break;
  }
}

void TForm::Close() {
  if (modal_) {
    modalResult_ = mrCancel;
    return;
  }
  // A closed main form leaves the screen at once: what runs after the loop
  // (the service restart of a desktop run beside it) may take a while.
  Hide();
  if (Application && Application->MainForm() == this) Application->Terminate();
}

int TForm::ShowModal() {
  if (modal_) throw Exception(LoadResString(&SCannotShowModal));
  HandleNeeded();
  modal_ = true;
  modalResult_ = mrNone;
  HWND self = Handle();
  HWND previous = ::GetActiveWindow();
  // The thread's other windows are disabled for the time of the loop.
  EnabledWindows collect{self, {}};
  ::EnumThreadWindows(::GetCurrentThreadId(), &CollectEnabledWindow, reinterpret_cast<LPARAM>(&collect));
  std::vector<HWND>& disabled = collect.windows;
  for (HWND w : disabled) ::EnableWindow(w, FALSE);
  struct Restore {
    TForm* form;
    std::vector<HWND>& windows;
    HWND previous;
    ~Restore() {
      for (HWND w : windows)
        if (::IsWindow(w)) ::EnableWindow(w, TRUE);
      if (form->HandleAllocated()) form->Hide();
      form->modal_ = false;
      if (previous && ::IsWindow(previous)) ::SetActiveWindow(previous);
    }
  } restore{this, disabled, previous};
  Show();
  while (modalResult_ == mrNone) {
    MSG msg;
    BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      ::PostQuitMessage(int(msg.wParam)); // the outer loop must see it too
      if (modalResult_ == mrNone) modalResult_ = mrCancel;
      break;
    }
    if (got < 0) break;
    if (Application) Application->DispatchOne(msg);
    else {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
  return modalResult_;
}

bool TForm::GetParentSize(int& width, int& height) const {
  if (!Parent()) return false;
  width = Parent()->Width();
  height = Parent()->Height();
  return true;
}

TButton* TForm::FindDialogButton(TWindowPart& in, bool cancel) {
  for (TWindowPart* c : in.Children()) {
    if (auto* b = dynamic_cast<TButton*>(c))
      if ((cancel ? b->Cancel() : b->Default()) && b->Visible() && b->Enabled()) return b;
    if (TButton* b = FindDialogButton(*c, cancel)) return b;
  }
  return nullptr;
}

void TForm::ClickDialogButton(bool cancel) {
  if (TButton* b = FindDialogButton(*this, cancel)) b->Click();
}

LRESULT TForm::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
  case WM_CLOSE: Close(); return 0;
  case WM_ACTIVATEAPP:
    if (Application) Application->NoticeActivate(wp != 0);
    break;
  case WM_SYSCOMMAND:
    if ((wp & 0xFFF0) == SC_MINIMIZE && Application && Application->MainForm() == this) {
      Application->Minimize();
      return 0;
    }
    break;
  case WM_COMMAND:
    // Enter and Esc as the dialog manager reports them.
    if (lp == 0 && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
      ClickDialogButton(LOWORD(wp) == IDCANCEL);
      return 0;
    }
    break;
  case WM_GETMINMAXINFO: {
    auto* mmi = reinterpret_cast<MINMAXINFO*>(lp);
    if (minWidth_ > 0) mmi->ptMinTrackSize.x = minWidth_;
    if (minHeight_ > 0) mmi->ptMinTrackSize.y = minHeight_;
    if (maxWidth_ > 0) mmi->ptMaxTrackSize.x = mmi->ptMaxSize.x = maxWidth_;
    if (maxHeight_ > 0) mmi->ptMaxTrackSize.y = mmi->ptMaxSize.y = maxHeight_;
    return 0;
  }
  default: break;
  }
  return TWindowPart::HandleMessage(msg, wp, lp);
}

} // namespace quillon
