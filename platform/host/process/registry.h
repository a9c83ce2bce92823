// What the rooms above the process (the lines, the sound) ask of it while
// they set up and run. They know the process by this alone; the Linux host is
// one, and the attach client has one of its own.
#pragma once

#include <functional>
#include <string>

#include "common/event_log.h"
#include "platform/host/process/settings.h"

namespace host {

class ProcessRegistry {
 public:
  virtual ~ProcessRegistry() = default;
  // A routine that gives a terminal, a descriptor or a file back when the
  // program ends, however it ends: it may run from the fatal-signal handler,
  // so it does no more than the resource needs (tcsetattr, close).
  virtual void onRestore(std::function<void()> restore) = 0;
  // The descriptor of a caller line just opened, so that one on the
  // controlling terminal is known before a console would draw there.
  virtual void noteCallerLine(int fd) { (void)fd; }
  // A line for the sysop from a set-up or a device (a bad setting, a rate the
  // device refuses, a connection that will not come up): on standard error
  // and in the log.
  virtual void report(EventLog::Severity severity, const std::string& line) = 0;
  // The same line in the log only, for one whose place on standard error the
  // teller decides itself (standard error may be the caller's line).
  virtual void logLine(EventLog::Severity severity, const std::string& line) { (void)severity, (void)line; }
  // How the sysop wrote each setting, for the messages.
  virtual const SettingNames& settingNames() const = 0;
};

}  // namespace host
