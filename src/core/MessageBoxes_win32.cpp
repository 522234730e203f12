#include "core/MessageBoxes.h"

#include <atomic>

namespace quillon {

namespace {
std::atomic<TUnseenMessageReport> gReport{nullptr};
std::atomic<TProcessIdToSessionId> gSessionOf{&::ProcessIdToSessionId};

bool StationVisible() {
  USEROBJECTFLAGS flags{};
  if (!::GetUserObjectInformationW(::GetProcessWindowStation(), UOI_FLAGS, &flags, sizeof flags, nullptr)) return true;
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

bool InSessionZero() {
  DWORD session = 0;
  // A session that cannot be told is not taken for session 0: a box there
  // is what the program has always shown.
  return gSessionOf.load()(::GetCurrentProcessId(), &session) && session == 0;
}
} // namespace

bool MessageBoxCanBeSeen() { return StationVisible() && !InSessionZero(); }

void SetUnseenMessageReport(TUnseenMessageReport report) { gReport = report; }

TProcessIdToSessionId ReplaceProcessIdToSessionId(TProcessIdToSessionId call) {
  return gSessionOf.exchange(call ? call : &::ProcessIdToSessionId);
}

int ShowMessageBox(HWND owner, const String& text, const String& caption, unsigned flags,
                   const std::function<void()>& unseen) {
  if (MessageBoxCanBeSeen()) return ::MessageBoxW(owner, W(text), caption.empty() ? nullptr : W(caption), flags);
  if (unseen) unseen();
  else if (TUnseenMessageReport report = gReport.load()) report(text, flags);
  else ::OutputDebugStringW(W(caption + u": " + text));
  return IDOK;
}

} // namespace quillon
