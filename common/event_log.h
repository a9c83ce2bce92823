// The sysop's record of the door's work: every call, page, chat, ending,
// write-back, start-up error and warning leaves one event. The door says what
// happened; the host stamps it with the time, the node and the caller and
// keeps it (a file, the system log). Events are rare (a handful a call), so
// nothing here is on a path the caller waits on.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

// One detail of an event: a name and its value, a text in code page 437
// exactly as the door has it (the host makes it printable).
struct EventField {
  std::string_view name;
  std::string_view value;
};

class EventLog {
 public:
  enum class Severity { INFO, ERROR };
  virtual ~EventLog() = default;
  // Keeps one event. Never fails, never waits on anything slow: a record the
  // host cannot keep is dropped, and the call goes on as it would have.
  virtual void recordEvent(Severity severity, std::string_view event, std::span<const EventField> fields) = 0;

  // What only the host can name for the record.
  // The kind of line behind COMn (stdio, fd, tty, listen, connect), or empty.
  virtual std::string lineKind(int port) const {
    (void)port;
    return {};
  }
  // Where the sysop answers: "terminal" for the door's own terminal,
  // "attached" for a console attached over the socket; empty without one.
  virtual std::string sysopConsoleKind() const { return {}; }
  // The signal that asked the door to end (SIGHUP, SIGTERM), or empty.
  virtual std::string endingSignal() const { return {}; }
};

// The log of the host the door runs on, or nullptr when it keeps none.
EventLog* eventLog();

// An event, to the host's log when there is one.
void logEvent(std::string_view event, std::initializer_list<EventField> fields = {},
              EventLog::Severity severity = EventLog::Severity::INFO);
// A start-up error, at ERROR: the message exactly as the sysop is shown it.
void logStartUpError(std::string_view message);
// A warning the door gives the sysop, at INFO.
void logWarning(std::string_view message);
