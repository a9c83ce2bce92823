/*
 * Passes the door's events to the host's log, which is looked up again for each event. With no
 * machine installed, or a host that does not implement EventLog, the event is silently dropped.
 */
#include "common/event_log.h"

#include "platform/pc/machine.h"

EventLog* eventLog() {
  if (!pc::machineInstalled()) return nullptr;
  // The host keeps the log when it implements it; a test host may not.
  return dynamic_cast<EventLog*>(&pc::machine().host());
}

void logEvent(std::string_view event, std::initializer_list<EventField> fields, EventLog::Severity severity) {
  if (EventLog* log = eventLog()) log->recordEvent(severity, event, std::span(fields.begin(), fields.size()));
}

void logStartUpError(std::string_view message) {
  // The span handed over points at this local, so it is valid only until recordEvent returns.
  const EventField field{"message", message};
  if (EventLog* log = eventLog()) log->recordEvent(EventLog::Severity::ERROR, "error", std::span(&field, 1));
}

void logWarning(std::string_view message) {
  const EventField field{"message", message};
  if (EventLog* log = eventLog()) log->recordEvent(EventLog::Severity::INFO, "warning", std::span(&field, 1));
}
