#pragma once
// The categories Event Viewer shows and filters on: message ids 1 to the
// count, registered with the source as CategoryMessageFile and CategoryCount.
//   CATEGORY(name, number, "text")
#define QUILLON_EVENT_CATEGORIES(CATEGORY)                                                                             \
  CATEGORY(ServiceLife, 1, "Service life")                                                                             \
  CATEGORY(StartUp, 2, "Start-up")                                                                                     \
  CATEGORY(Installation, 3, "Installation")                                                                            \
  CATEGORY(DesktopProgram, 4, "Desktop program")

// Every kind of entry the program writes to the system event log, in one
// table. Each row makes a constant for the code (svc::events::Name), a message
// of the message table that Event Viewer formats (generated at build time by
// MakeMessages.cmake, English and Portuguese, the Portuguese taken from the
// shipped dictionary) and a line that `quillon-dict extract` finds in the
// executable, so the dictionary keeps the texts in step.
//
//   EVENT(name, id, severity, category, "text")
//
// The id is what Event Viewer, subscriptions and alerting rules filter on: it
// never changes and is never given to another kind. Retired ids stay out of
// use: 1 (every entry of the first releases, one "%1" message).
// The text is written as the program formats its other texts (%s, %d), which
// is also the dictionary's key (a quote written \042, as the resource compiler
// reads it without a warning); the n-th placeholder is the n-th insertion
// string (%n in the message table). Insertion strings are data (a name, a
// number, the failure's own message), never a sentence of ours: Event Viewer
// shows them as they are, whatever the reader's language.
// docs/events.md describes each kind for administrators; a test holds it to
// this table.
#define QUILLON_EVENTS(EVENT)                                                                                          \
  EVENT(ServiceControlFailed, 100, Error, ServiceLife, "Service failed on %s: %s")                                     \
  EVENT(ServiceCustomControlFailed, 101, Error, ServiceLife, "Service failed in custom message(%d): %s")               \
  EVENT(ServiceHandlerFailed, 102, Error, ServiceLife,                                                                 \
        "The service could not register its control handler (error %d): %s")                                           \
  EVENT(ServiceThreadFailed, 103, Error, ServiceLife, "The service could not start its thread (error %d): %s")         \
  EVENT(ServiceUnhandledError, 104, Error, ServiceLife, "The service met an error it did not handle: %s")              \
  EVENT(DispatcherThreadFailed, 105, Error, ServiceLife,                                                               \
        "The service control dispatcher could not start (error %d): %s")                                               \
  EVENT(DispatcherNotConnected, 106, Error, ServiceLife, "The service control dispatcher could not connect: %s")       \
  EVENT(LogNotWritten, 107, Warning, ServiceLife, "The log could not be written: %s Lines it does not hold yet: %s")   \
  EVENT(StartupFailed, 200, Error, StartUp, "Quillon could not start:\r\n%s")                                          \
  EVENT(AlreadyRunning, 201, Information, StartUp, "O Quillon já está a correr")                                       \
  EVENT(InstallFailed, 300, Error, Installation, "Service \042%s\042 failed to install with error: \042%s\042")        \
  EVENT(UninstallFailed, 301, Error, Installation, "Service \042%s\042 failed to uninstall with error: \042%s\042")    \
  EVENT(Installed, 302, Information, Installation, "Service installed successfully")                                   \
  EVENT(Uninstalled, 303, Information, Installation, "Service uninstalled successfully")                               \
  EVENT(ProgramUnhandledError, 400, Error, DesktopProgram, "Quillon met an error it did not handle: %s")

// Name and text, each ended by NUL, for the dictionary tool (UTF-8).
#define QUILLON_EVENT_TEXT_ROW(name, id, severity, category, text) #name "\0" text "\0"
#define QUILLON_EVENT_CATEGORY_ROW(name, number, text) #name "\0" text "\0"

#ifndef RC_INVOKED
#include <cstdint>

namespace quillon::svc {

enum class EventSeverity : uint8_t { Information = 1, Warning = 2, Error = 3 };

enum class EventCategory : uint16_t {
#define QUILLON_EVENT_CATEGORY_ENUM(name, number, text) name = number,
  QUILLON_EVENT_CATEGORIES(QUILLON_EVENT_CATEGORY_ENUM)
#undef QUILLON_EVENT_CATEGORY_ENUM
};

struct EventCategoryInfo {
  EventCategory category;
  const char16_t* name;
  const char16_t* text;
};

inline constexpr EventCategoryInfo kEventCategories[] = {
#define QUILLON_EVENT_CATEGORY_INFO(name, number, text) {EventCategory::name, u## #name, u"" text},
    QUILLON_EVENT_CATEGORIES(QUILLON_EVENT_CATEGORY_INFO)
#undef QUILLON_EVENT_CATEGORY_INFO
};
inline constexpr uint16_t kEventCategoryCount = uint16_t(sizeof kEventCategories / sizeof kEventCategories[0]);

// How many insertion strings a text takes: its placeholders ("%%" is none).
constexpr uint16_t CountInsertions(const char16_t* text) {
  uint16_t n = 0;
  for (const char16_t* p = text; *p; ++p) {
    if (*p != u'%') continue;
    if (p[1] == u'%') ++p;
    else ++n;
  }
  return n;
}

struct EventKind {
  uint16_t id; // what Event Viewer shows as the event id
  EventSeverity severity;
  EventCategory category;
  const char16_t* name; // the row's name, for tests and the mirror's readers
  const char16_t* text; // the English text in the program's format
  uint16_t insertions;  // insertion strings the message takes

  // The message identifier ReportEventW takes and the message table holds:
  // severity in the top two bits, customer bit clear, facility 0, the id.
  constexpr uint32_t MessageId() const { return uint32_t(severity) << 30 | id; }
};

namespace events {
#define QUILLON_EVENT_CONSTANT(name, id, severity, category, text)                                                     \
  inline constexpr EventKind name{id,       EventSeverity::severity,  EventCategory::category, u## #name,              \
                                  u"" text, CountInsertions(u"" text)};
QUILLON_EVENTS(QUILLON_EVENT_CONSTANT)
#undef QUILLON_EVENT_CONSTANT

// Every kind, in table order.
#define QUILLON_EVENT_ADDRESS(name, id, severity, category, text) &name,
inline constexpr const EventKind* kAll[] = {QUILLON_EVENTS(QUILLON_EVENT_ADDRESS)};
#undef QUILLON_EVENT_ADDRESS
} // namespace events

} // namespace quillon::svc
#endif
