#include "ui/StatusBar.h"

#include <algorithm>

#include <commctrl.h>

#include "ui/CommonControls.h"

namespace quillon {

// ============================================================ status bar

const TClassInfo& TStatusPanel::StaticClassInfo() {
  static const TClassInfo info{
      "TStatusPanel",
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
  dpi_ = ::MulDiv(dpi_, m, d);
}

void TStatusBar::ChangeDpi(int from, int to) {
  TWinControl::ChangeDpi(from, to);
  dpi_ = ScaleDpi(dpi_, from, to);
  UpdatePanels();
}

void TStatusBar::UpdatePanels() {
  if (!HandleAllocated()) return;
  const int n = std::min(panels_->Count(), 255);
  std::vector<int> edges;
  int right = 0;
  for (int i = 0; i < n; ++i) {
    right += ::MulDiv(panels_->Items(i)->Width(), dpi_, 96);
    edges.push_back(i == n - 1 ? -1 : right); // the last panel takes the rest
  }
  if (edges.empty()) edges.push_back(-1);
  ::SendMessageW(Handle(), SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
  for (int i = 0; i < n; ++i)
    ::SendMessageW(Handle(), SB_SETTEXTW, WPARAM(i), reinterpret_cast<LPARAM>(W(panels_->Items(i)->Text())));
}

} // namespace quillon
