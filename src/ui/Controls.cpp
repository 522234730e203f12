#include "ui/Controls.h"

#include <algorithm>

#include <commctrl.h>

namespace quillon {

namespace {

bool IsChildStyle(HWND wnd) { return (::GetWindowLongPtrW(wnd, GWL_STYLE) & WS_CHILD) != 0; }

// Restored bounds of a top-level window are kept in workspace coordinates,
// which differ from the screen's when the taskbar sits at the top or left.
POINT WorkspaceOffset(HWND wnd) {
  POINT off{0, 0};
  // Child and tool windows do not use workspace coordinates, so their offset stays zero.
  if (IsChildStyle(wnd) || (::GetWindowLongPtrW(wnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW)) return off;
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  if (::GetMonitorInfoW(::MonitorFromWindow(wnd, MONITOR_DEFAULTTONEAREST), &mi)) {
    off.x = mi.rcWork.left - mi.rcMonitor.left;
    off.y = mi.rcWork.top - mi.rcMonitor.top;
  }
  return off;
}

} // namespace

// ============================================================ TWindowPart

TWindowPart::~TWindowPart() {
  // Children are detached, not deleted. Both lists of the parent must drop this part, or later
  // layout and tab passes would follow a dangling pointer.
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
    // Only losing the parent destroys the window; a move between parents keeps it and rehangs it
    // below.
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
  // Realign comes first so that a window made by HandleNeeded starts at its laid-out bounds. If
  // the parent has no window yet, its CreateChildren makes this one later.
  if (parent->HandleAllocated()) {
    parent->Realign();
    HandleNeeded();
    parent->ApplyTabOrder();
  }
  if (old) old->Realign();
}

TForm* TWindowPart::ParentForm() {
  for (TWindowPart* p = this; p; p = p->parent_)
    if (TForm* f = p->AsForm()) return f;
  return nullptr;
}

// In these two states GetWindowRect gives the minimised or maximised rectangle, so the bounds are
// read and written through the placement's restored rectangle.
bool TWindowPart::UsesPlacement() const { return ::IsIconic(Handle()) || ::IsZoomed(Handle()); }

RECT TWindowPart::WindowBounds() const {
  HWND wnd = Handle();
  RECT r{};
  if (UsesPlacement()) {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    ::GetWindowPlacement(wnd, &wp);
    r = wp.rcNormalPosition;
    POINT off = WorkspaceOffset(wnd);
    ::OffsetRect(&r, off.x, off.y);
    return r;
  }
  ::GetWindowRect(wnd, &r);
  // Mapping two points converts both corners from screen to parent client coordinates, the system
  // SetBounds uses for a child.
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
    if (UsesPlacement()) {
      WINDOWPLACEMENT wp{};
      wp.length = sizeof wp;
      ::GetWindowPlacement(wnd, &wp);
      POINT off = WorkspaceOffset(wnd);
      // The reverse of WindowBounds: with a 40 pixel taskbar at the top, screen top 140 is stored
      // as 100, and reading adds the 40 back.
      wp.rcNormalPosition = RECT{left - off.x, top - off.y, left - off.x + width, top - off.y + height};
      ::SetWindowPlacement(wnd, &wp);
    } else {
      // WM_SIZE follows and lays the children out again.
      ::SetWindowPos(wnd, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
  } else if (!AsForm()) {
    // No WM_SIZE will come without a window, so the full size is passed on as the client size.
    // Forms are left out, as a frame and caption can make their client area smaller.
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
      // Both anchors stretch, the far one alone moves. When the width grows from 400 to 450, a
      // child at 300 anchored right goes to 350, and one 100 wide anchored left and right becomes
      // 150 wide.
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
  // SetBounds on an aligned child calls back into its parent's Realign; the flag ends that nested
  // call at once.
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
  // The part with the lowest bottom edge comes first and so keeps its place at the very bottom.
  std::stable_sort(bottoms.begin(), bottoms.end(),
                   [](TWindowPart* a, TWindowPart* b) { return a->Top() + a->Height() > b->Top() + b->Height(); });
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
  // Client parts share what the edges leave: height 300 with a 30 high top part and a 20 high
  // bottom part gives top 30, height 250. Edges that overlap give height 0, never a negative one.
  for (TWindowPart* c : clients) c->SetBounds(0, top, cw, std::max(0, bottom - top));
  realigning_ = false;
}

bool TWindowPart::Visible() const { return visible_; }

void TWindowPart::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  if (HandleAllocated()) ::ShowWindow(Handle(), visible ? SW_SHOWNA : SW_HIDE);
  // Realign skips hidden parts, so the space has to be given up or claimed again here.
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
  // The part is already out of the list, so the largest index means the end: in A, B, C, order 9
  // for A clamps to 2 and gives B, C, A.
  order = std::clamp(order, 0, int(list.size()));
  list.insert(list.begin() + order, this);
  parent_->ApplyTabOrder();
}

// Dialog keys walk sibling windows in z-order, so tab order is applied by placing each child
// window directly below the previous one. Children without a window are passed over.
void TWindowPart::ApplyTabOrder() {
  if (!HandleAllocated()) return;
  HWND prev = HWND_TOP;
  for (TWindowPart* c : tabList_) {
    if (!c->HandleAllocated()) continue;
    // Children made in tab order are in place already; a move costs a round
    // trip to the window manager and messages to the child.
    // (HWND_TOP is the null window: the first child has none above it.)
    if (::GetWindow(c->Handle(), GW_HWNDPREV) != prev)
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
    // Creating the parent's window also creates those of its children, normally this one too;
    // going on would make a second window.
    if (HandleAllocated()) return;
  }
  CreateWnd();
  AfterCreateWnd();
  CreateChildren();
}

void TWindowPart::CreateChildren() {
  // Children without windows get their aligned bounds in the fields first, so CreateWnd makes each
  // window in its final place.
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
  // For a child window the menu argument of window creation carries the control id.
  HMENU id = parent_ ? reinterpret_cast<HMENU>(static_cast<INT_PTR>(NextControlId())) : nullptr;
  if (p.OwnClass) CreateOwnWindow(p.ClassName, p.ExStyle, style, text_, left_, top_, width_, height_, parentWnd, id);
  else CreateSubclassedWindow(p.ClassName, p.ExStyle, style, text_, left_, top_, width_, height_, parentWnd, id);
  if (HFONT font = Font()) ::SendMessageW(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

// The search climbs the parents until an override supplies a font. If none does, the result is
// null and CreateWnd sends no WM_SETFONT.
HFONT TWindowPart::Font() const { return parent_ ? parent_->Font() : nullptr; }

// Scales the stored fields of the whole subtree and moves no window. MulDiv rounds to nearest: 75
// scaled by 120/96 is 93.75 and becomes 94. The last client size is scaled too, so that the next
// ClientResized does not take the scaling for a resize.
void TWindowPart::ScaleBy(int m, int d) {
  left_ = ::MulDiv(left_, m, d), top_ = ::MulDiv(top_, m, d);
  width_ = ::MulDiv(width_, m, d), height_ = ::MulDiv(height_, m, d);
  lastClientW_ = ::MulDiv(lastClientW_, m, d), lastClientH_ = ::MulDiv(lastClientH_, m, d);
  for (TWindowPart* c : children_) c->ScaleBy(m, d);
}

void TWindowPart::ChangeDpi(int from, int to) {
  auto s = [from, to](int v) { return ScaleDpi(v, from, to); };
  left_ = s(left_), top_ = s(top_), width_ = s(width_), height_ = s(height_);
  // The client size the children stand against scales with them: the resize
  // below then moves no anchored child a second time.
  lastClientW_ = s(lastClientW_), lastClientH_ = s(lastClientH_);
  for (TWindowPart* c : children_) c->ChangeDpi(from, to);
  if (!HandleAllocated()) return;
  if (HFONT font = Font()) ::SendMessageW(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  if (!AsForm()) ::SetWindowPos(Handle(), nullptr, left_, top_, width_, height_, SWP_NOZORDER | SWP_NOACTIVATE);
}

int TWindowPart::NextControlId() {
  // Above IDOK/IDCANCEL, so that dialog keys never name a control.
  static int next = 100;
  // Ids run from 100 to 32766 and then start over, so they can repeat; HandleMessage finds the
  // sender by its window, not by id.
  if (next >= 0x7FFF) next = 100;
  return next++;
}

bool TWindowPart::HandleParentNotify(UINT, WPARAM, LPARAM, LRESULT&) { return false; }

// Hands a control's notification back to the part that sent it. If that part declines, or the
// sender is not one of ours, the message goes to DefaultHandler.
LRESULT TWindowPart::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  HWND from = nullptr;
  switch (msg) {
  // Menu and accelerator commands carry a null window here and so are not routed to a part.
  case WM_COMMAND: from = reinterpret_cast<HWND>(lp); break;
  case WM_DRAWITEM: {
    auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
    if (dis->CtlType != ODT_MENU) from = dis->hwndItem;
    break;
  }
  case WM_NOTIFY: from = reinterpret_cast<NMHDR*>(lp)->hwndFrom; break;
  case WM_SIZE:
    // Minimising reports an empty client area; passing that on would shift and shrink the anchored
    // children.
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
  // Publishing Hint makes it reachable by name through the class information, which is how the
  // translator's default Hint rule can apply to controls.
  static const TClassInfo info{"TWinControl",
                               &TComponent::StaticClassInfo(),
                               {published::UString<TWinControl>("Hint", &TWinControl::Hint, &TWinControl::SetHint)}};
  return info;
}

TWinControl::TWinControl(TComponent* owner) : TComponent(owner) {}
TWinControl::~TWinControl() = default;

} // namespace quillon
