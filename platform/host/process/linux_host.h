// The real host: the system clock, poll(2), the terminal console chosen by
// BECKONARY_CONSOLE, the command processor, the process exit and the signals
// that ask the door to end; the registry the lines give their terminals back
// through; and what the door asks of Linux beyond the machine (the page
// command, a connection handed over by handle, the COMn setting a port
// lacks), which the program hands the door as its door host.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/door_host.h"
#include "common/event_log.h"
#include "platform/host/process/door_status.h"
#include "platform/host/process/registry.h"
#include "platform/host/process/page_command.h"
#include "platform/host/process/settings.h"
#include "platform/host/process/signals.h"
#include "platform/host/process/system_clock.h"
#include "platform/pc/host.h"

namespace host {

class LogFile;

// The host keeps the door's log too: it stamps each event with the time, the
// node and the caller, and appends it to the log file and the system log. It
// is the door's host (what the door asks of Linux beyond the machine) and
// the registry the lines and the sound set up through.
class LinuxHost : public pc::Host, public EventLog, public DoorHost, public ProcessRegistry {
 public:
  LinuxHost();
  ~LinuxHost() override;
  pc::Clock& clock() override { return clock_; }
  // poll(2) on the descriptors and the signal wake-up pipe; a signal that
  // arrives while blocked ends the wait.
  void wait(std::span<pollfd> fds, int64_t timeoutMicros) override;
  bool waitReportsReadiness() const override { return true; }
  int wakeDescriptor() const override;
  pc::Console* console() override;
  // Runs the console factory if it has not run; false with the reason the
  // factory gave when it could not make the console it was asked for.
  pc::Result startConsole() override;
  // Only without a console factory (BECKONARY_CONSOLE=none).
  bool screenMayBeSeen() const override { return static_cast<bool>(consoleFactory_); }
  // Runs $SHELL (else /bin/sh) on the console's terminal with the console
  // suspended. Without a console that has a terminal of its own there is no
  // sysop's terminal (the only one may be the caller's line): nothing is run
  // and -1 is returned.
  int runCommandProcessor() override;
  [[noreturn]] void terminate(int code) override;
  bool hangupRequested() const override;
  bool hurryRequested() const override;

  // The door's host. A page rings from its start until it is answered, and
  // the page command runs with its details.
  void pageStarted(const PageNotice& notice) override;
  void pageAnswered() override { pageRinging_ = false; }
  // Goes to the adopter the line set-up installs; false without one.
  pc::Result adoptCallerHandle(int com, int64_t handle) override;
  // Names the BECKONARY_COMn setting of the COM port at that address.
  std::string settingName(const std::string& variable) const override { return settingNames_.nameOf(variable); }
  std::string noLineAt(int port, uint16_t baseAddress) const override;

  // BECKONARY_PAGE_COMMAND: the program run when a page starts (empty: none).
  void setPageCommand(std::string program);
  // The node the door serves, once the drop file is read: 0 before, and
  // when the file gives no node a board has (0, a negative number, none).
  // The door list, the console socket's name and the page command all go by
  // it, so they never disagree.
  void setNodeNumberSource(std::function<int()> source) { nodeNumber_ = std::move(source); }
  int nodeNumber() const;
  // The caller, board and entry time as the door has them (empty before the
  // drop file is read).
  void setDoorDetailsSource(std::function<DoorStatus()> source) { details_ = std::move(source); }
  // The caller's name alone, for each line of the log: the whole details
  // would copy the board's name, which a board may make long, every time.
  void setCallerNameSource(std::function<std::string()> source) { callerName_ = std::move(source); }
  // What the console socket tells a sysop asking which doors run: those
  // details, the node, and whether a page rings (from its start until the
  // sysop answers).
  DoorStatus doorStatus() const;

  // Routines that give the terminal and other host resources back; run by
  // terminate() and by the fatal-signal handler, last registered first.
  // A routine must be safe to run from a signal handler as far as the
  // resource allows (tcsetattr is; close is).
  void onRestore(std::function<void()> restore) override { restorers_.push_back(std::move(restore)); }
  // Runs every routine once; later calls do nothing more.
  void restoreAll();
  // True while restoreAll runs.
  bool restoring() const { return restoring_; }
  // How a connection the board hands over by handle becomes a port's line.
  using HandleAdopter = std::function<pc::Result(int com, int64_t handle)>;
  void setHandleAdopter(HandleAdopter adopter) { handleAdopter_ = std::move(adopter); }
  // Makes the console that console() hands out (it starts lazily).
  void setConsoleFactory(std::function<std::unique_ptr<pc::Console>()> factory) { consoleFactory_ = std::move(factory); }
  // Called by a factory that returns no console because the one asked for
  // cannot be served (rather than because none is wanted).
  void consoleFailed(std::string reason) { consoleFailure_ = std::move(reason); }

  // The log under BECKONARY_LOG: set up now, so that every later start-up
  // error is kept; a second call changes nothing. Its events are held until
  // the door first waits (its first screen has gone out to the caller by
  // then) or ends, and the file is opened then. A log that cannot be opened
  // is said once on standard error and the door goes on without it.
  void openLog();
  void recordEvent(Severity severity, std::string_view event, std::span<const EventField> fields) override;
  std::string lineKind(int port) const override;
  std::string sysopConsoleKind() const override;
  std::string endingSignal() const override;
  // A line for the sysop from the host's own set-up (a bad setting, a device
  // that will not serve): on standard error, and in the log as a start-up
  // error or a warning.
  void report(Severity severity, const std::string& line) override;
  // The same line in the log only, for one whose place on standard error is
  // decided by its teller (it may be the caller's line).
  void logLine(Severity severity, const std::string& line) override;
  // What the line set-up put behind COMn, for the record of the call.
  void noteLineKind(int com, std::string kind) {
    if (com >= 1 && com <= 4) lineKinds_[com] = std::move(kind);
  }

  // A caller line on the process's controlling terminal keeps the terminal
  // console headless, since the caller sits at that terminal. Noted before
  // the console first starts.
  void noteCallerLine(int fd) override;
  bool callerLineIsTerminal() const { return callerOnTerminal_; }

  // How the sysop wrote each setting, for the set-up's messages.
  SettingNames& settingNames() { return settingNames_; }
  const SettingNames& settingNames() const override { return settingNames_; }

 private:
  SettingNames settingNames_;
  bool callerOnTerminal_ = false;
  SystemClock clock_;
  std::vector<pollfd> pollSet_;  // the descriptors of the last wait, the wake-up pipe with them
  std::function<std::unique_ptr<pc::Console>()> consoleFactory_;
  std::unique_ptr<pc::Console> console_;
  bool consoleTried_ = false;
  std::string consoleFailure_;
  std::vector<std::function<void()>> restorers_;
  std::unique_ptr<PageCommand> pageCommand_;
  std::function<int()> nodeNumber_;
  std::function<DoorStatus()> details_;
  std::function<std::string()> callerName_;
  bool pageRinging_ = false;
  HandleAdopter handleAdopter_;
  bool restoring_ = false;
  std::unique_ptr<LogFile> log_;
  std::string lineKinds_[5];
};

}  // namespace host
