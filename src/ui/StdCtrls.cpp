#include "ui/StdCtrls.h"

#include <uxtheme.h>
#include <vssym32.h>

#include "core/ScopeExit.h"
#include "core/WinLazy.h"
#include "ui/CommonControls.h"

namespace quillon {

namespace {

BOOL CALLBACK InvalidateButton(HWND wnd, LPARAM) {
  if (dynamic_cast<TButton*>(TMessageTarget::FromHandle(wnd))) ::InvalidateRect(wnd, nullptr, FALSE);
  return TRUE;
}

} // namespace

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
    ScopeExit endPaint([&] { ::EndPaint(Handle(), &ps); });
    if (!Text().empty()) {
      RECT r;
      ::GetClientRect(Handle(), &r);
      HGDIOBJ old = ::SelectObject(dc, Font() ? Font() : ::GetStockObject(DEFAULT_GUI_FONT));
      ::SetBkMode(dc, TRANSPARENT);
      ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
      ::DrawTextW(dc, W(Text()), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      ::SelectObject(dc, old);
    }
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

void TButton::SetGlyph(win::icon icon) {
  glyphId_ = 0;
  glyph_ = std::move(icon);
  if (HandleAllocated()) ::InvalidateRect(Handle(), nullptr, FALSE);
}

void TButton::SetGlyphResource(HINSTANCE module, int id) {
  glyphModule_ = module;
  glyphId_ = id;
  LoadGlyph();
}

void TButton::LoadGlyph() {
  if (glyphId_ == 0) return;
  // Drawn at its own size: a 16-pixel image stretched to 24 or 32 is blurred.
  glyph_ = comctl::LoadIconAtSize(glyphModule_, MAKEINTRESOURCEW(glyphId_), glyphSize_);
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
  LoadGlyph();
}

void TButton::ChangeDpi(int from, int to) {
  TWinControl::ChangeDpi(from, to);
  glyphSize_ = ScaleDpi(glyphSize_, from, to);
  LoadGlyph();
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
  win::unique_hdc memDc(::CreateCompatibleDC(dis.hDC));
  HDC mem = memDc.get();
  win::unique_hgdiobj bitmap(::CreateCompatibleBitmap(dis.hDC, w, h));
  HGDIOBJ oldBitmap = ::SelectObject(mem, bitmap.get());
  RECT r{0, 0, w, h};
  ::FillRect(mem, &r, ::GetSysColorBrush(COLOR_BTNFACE));

  const bool pressed = dis.itemState & ODS_SELECTED;
  const bool disabled = dis.itemState & ODS_DISABLED;
  const bool focused = dis.itemState & ODS_FOCUS;
  const bool asDefault = ShowsAsDefault();
  // Everything in the system's colours (face, text, frame), so that a
  // high-contrast scheme reaches the button; its visual style only when no
  // such scheme is on. The caption is always drawn: the glyph only repeats it.
  win::unique_htheme theme(lazy::IsAppThemed() && !HighContrastOn() ? lazy::OpenThemeData(Handle(), L"BUTTON")
                                                                    : nullptr);
  if (theme) {
    int state = disabled    ? PBS_DISABLED
                : pressed   ? PBS_PRESSED
                : hot_      ? PBS_HOT
                : asDefault ? PBS_DEFAULTED
                            : PBS_NORMAL;
    lazy::DrawThemeBackground(theme.get(), mem, BP_PUSHBUTTON, state, &r, nullptr);
  } else {
    RECT face = r;
    if (asDefault) {
      ::FrameRect(mem, &face, ::GetSysColorBrush(COLOR_WINDOWFRAME));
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
    else ::DrawIconEx(mem, x + shift, y, glyph_.get(), glyphSize_, glyphSize_, 0, nullptr, DI_NORMAL);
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
}

} // namespace quillon
