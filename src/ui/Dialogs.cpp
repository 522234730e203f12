/*
 * Shows the system's open-file dialog, blocking the caller until it closes. Execute turns the
 * stored strings and options into a request structure, and a wrapper finds the system function at
 * run time. The chosen path replaces the stored name, so the next call proposes it.
 */
#include "ui/Dialogs.h"

#include <vector>

#include <commdlg.h>

#include "ui/Forms.h"

namespace quillon {

namespace {
// The dialog library is loaded when a dialog is first shown: it pulls in the
// common-controls library, whose start-up cost most runs never need.
BOOL OpenFileDialog(OPENFILENAMEW* ofn) {
  using Fn = BOOL(WINAPI*)(OPENFILENAMEW*);
  // Initialised once per process, so a failed load is remembered too and not tried again.
  static const Fn fn = [] {
    HMODULE m = ::LoadLibraryW(L"comdlg32.dll");
    return m ? reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(m, "GetOpenFileNameW"))) : nullptr;
  }();
  // Without the function, Execute sees the same result as for a cancelled dialog.
  return fn ? fn(ofn) : FALSE;
}
} // namespace

const TClassInfo& TOpenDialog::StaticClassInfo() {
  static const TClassInfo info{"TOpenDialog", &TComponent::StaticClassInfo(), {}};
  return info;
}

TOpenDialog::TOpenDialog(TComponent* owner) : TComponent(owner) {}

bool TOpenDialog::Execute() {
  // "a|b|c|d" becomes "a\0b\0c\0d\0\0", as the system reads filters.
  std::vector<wchar_t> filter;
  for (char16_t c : filter_) filter.push_back(c == u'|' ? L'\0' : wchar_t(c));
  filter.push_back(L'\0');
  filter.push_back(L'\0');

  std::vector<wchar_t> file(32768, L'\0');
  // At most 32767 characters are copied, which leaves the last zero as terminator.
  std::copy(fileName_.begin(), fileName_.begin() + std::min(fileName_.size(), file.size() - 1), file.begin());

  HWND owner = nullptr;
  // A form whose window does not exist yet is passed over for the active window.
  if (auto* form = dynamic_cast<TForm*>(Owner()); form && form->HandleAllocated()) owner = form->Handle();
  else owner = ::GetActiveWindow();

  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  // The buffer holds two zeros even for an empty filter, so the string itself is tested.
  ofn.lpstrFilter = filter_.empty() ? nullptr : filter.data();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = DWORD(file.size());
  ofn.lpstrInitialDir = initialDir_.empty() ? nullptr : W(initialDir_);
  ofn.lpstrTitle = title_.empty() ? nullptr : W(title_);
  ofn.Flags = OFN_EXPLORER | ((options_ & ofHideReadOnly) ? OFN_HIDEREADONLY : 0) |
              ((options_ & ofFileMustExist) ? OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST : 0) |
              ((options_ & ofEnableSizing) ? OFN_ENABLESIZING : 0);
  if (!OpenFileDialog(&ofn)) return false;
  // Reached only on success; a cancel leaves the proposed name unchanged.
  fileName_ = FromW(file.data());
  return true;
}

} // namespace quillon
