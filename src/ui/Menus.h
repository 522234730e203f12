#pragma once
// Popup menus: items with a caption ("-" makes a separator), a hint and a
// click handler, built into a Win32 menu each time the menu opens.
#include <vector>

#include "core/Component.h"
#include "core/WindowsInclude.h"

namespace quillon {

class TMenuItem : public TComponent {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  explicit TMenuItem(TComponent* owner);
  ~TMenuItem() override;

  String Caption() const { return caption_; }
  void SetCaption(const String& caption) { caption_ = caption; }
  String Hint() const { return hint_; }
  void SetHint(const String& hint) { hint_ = hint; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on) { enabled_ = on; }
  bool Visible() const { return visible_; }
  void SetVisible(bool on) { visible_ = on; }
  bool IsLine() const { return caption_ == u"-"; }

  // Sub-items (not owned: their owner frees them, and they leave this list).
  void Add(TMenuItem* item);
  void Remove(TMenuItem* item);
  int Count() const { return int(items_.size()); }
  TMenuItem* Items(int index) const; // EListError outside the list
  TMenuItem* Parent() const { return parent_; }

  // Runs OnClick when enabled.
  virtual void Click();
  TNotifyEvent OnClick;

private:
  String caption_, hint_;
  bool enabled_ = true, visible_ = true;
  TMenuItem* parent_ = nullptr;
  std::vector<TMenuItem*> items_;
};

class TPopupMenu : public TComponent {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  explicit TPopupMenu(TComponent* owner);
  ~TPopupMenu() override;

  // The root item holding the menu's items.
  TMenuItem* Items() const { return items_; }

  // Opens the menu at screen point (x, y) for `owner` and waits; the chosen
  // item's OnClick runs afterwards. False when the menu was dismissed.
  bool Popup(int x, int y, HWND owner);

private:
  TMenuItem* items_;
};

} // namespace quillon
