// The sysop's local screen as the machine sees it.
#pragma once

#include "platform/pc/idle_client.h"
#include "platform/pc/text_screen.h"

namespace pc {

// The local screen: draws the text screen the machine hands it and feeds the
// keyboard.
class Console : public IdleClient {
 public:
  // Draws the cells and the cursor of the screen.
  virtual void render(const TextScreen& screen) = 0;
  // Hands the terminal to a child program and takes it back.
  virtual void suspend() = 0;
  virtual void resume() = 0;
  // Gives the terminal back as it was found. Safe to call more than once.
  virtual void restore() = 0;
  // The sysop's terminal, on which the command processor runs while the
  // console is suspended; -1 when this console has none (a remote console),
  // and then no command processor is run.
  virtual int terminalDescriptor() const { return -1; }
  // The sysop's terminal hung up (closed, or its line dropped): no key
  // comes from it any more. A console with no terminal of its own never does.
  virtual bool hungUp() const { return false; }
};

}  // namespace pc
