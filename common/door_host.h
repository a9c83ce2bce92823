// What the door asks of the system it runs on beyond the PC's hardware: to
// tell the sysop of a page wherever they are, to take over a connection a
// board hands over as an open handle, and to say what would put a line on a
// serial port that has none. The machine's host answers when it implements
// this (the Linux host and the test host do); otherwise nothing is offered.
// The door's log (event_log.h) is found the same way.
#pragma once

#include <cstdint>
#include <string>

#include "platform/pc/result.h"

class DoorHost {
 public:
  virtual ~DoorHost() = default;

  // The door has started paging the sysop. The texts come from the caller and
  // the board and are passed on as they are, never interpreted.
  struct PageNotice {
    std::string caller, node, board, reason;
  };
  virtual void pageStarted(const PageNotice& notice) { (void)notice; }
  // The sysop has answered the page (the chat has started).
  virtual void pageAnswered() {}
  // A board that hands the caller's connection over as an open handle of the
  // system (a descriptor on Linux) instead of a port: the host puts it behind
  // the UART of COMn, unless its own settings give COMn a line already, in
  // which case that line stays. Fails with the reason when the handle is
  // nothing the host can drive.
  virtual pc::Result adoptCallerHandle(int com, int64_t handle) {
    (void)com, (void)handle;
    return pc::failure("this machine takes no handles");
  }
  // Nothing answered at the base address of serial port COMn: one line for
  // the sysop on what would put a line there, or empty when the host has none
  // to offer.
  virtual std::string noLineAt(int port, uint16_t baseAddress) const {
    (void)port, (void)baseAddress;
    return {};
  }
};

// The door's host: the machine's host when it is one, else one that offers
// nothing.
DoorHost& doorHost();
