// Device interrupts: the 8259 pair on the port bus, and the delivery of its
// requests to their vectors while the CPU takes interrupts.
#include "platform/pc/machine.h"

namespace pc {

// The 8259 pair as seen on the port bus: command and mask registers of the
// master at 20h/21h and of the slave at A0h/A1h.
class Machine::PicPorts : public PortDevice {
 public:
  explicit PicPorts(Machine& machine) : machine_(machine) {}
  uint8_t in(uint16_t port) override { return machine_.pic_.in(port); }
  void out(uint16_t port, uint8_t v) override {
    machine_.pic_.out(port, v);
    // An end of interrupt or an unmasked line may let a waiting request in.
    if (machine_.interruptFlag_ && machine_.unmaskedRequest()) machine_.deliverPendingIrqs();
  }

 private:
  Machine& machine_;
};

void Machine::mapPicPorts() {
  picDevice_ = std::make_unique<PicPorts>(*this);
  mapPorts(PIC1_COMMAND, 2, *picDevice_);
  mapPorts(PIC2_COMMAND, 2, *picDevice_);
}

void Machine::setIrqLine(int irq, bool level) {
  // With interrupts off (inside a handler, in a guarded step) a new request
  // waits for them while the line stays up.
  if (pic_.setLine(irq, level) && interruptFlag_) deliverPendingIrqs();
}

void Machine::atStepEnd(StepEndClient& client) {
  if (interruptFlag_) {
    client.stepEnded();
    return;
  }
  for (StepEndClient* c : stepEndClients_)
    if (c == &client) return;
  stepEndClients_.push_back(&client);
}

void Machine::cancelStepEnd(StepEndClient& client) {
  std::erase(stepEndClients_, &client);
}

void Machine::endStep() {
  // A client may send again, and ask again, while it runs: it is taken off
  // the list first.
  while (interruptFlag_ && !stepEndClients_.empty()) {
    StepEndClient* c = stepEndClients_.back();
    stepEndClients_.pop_back();
    c->stepEnded();
  }
}

void Machine::deliverPendingIrqs() {
  while (interruptFlag_) {
    int irq = pic_.next();
    if (irq < 0) {
      // A handler's return is the end of the step it ran.
      if (!stepEndClients_.empty()) endStep();
      return;
    }
    pic_.acknowledge(irq);
    // Entering a handler clears the flag; its return sets it again.
    interruptFlag_ = false;
    Registers r;
    callInterrupt(Pic::vectorOf(irq), r);
    interruptFlag_ = true;
  }
}

}  // namespace pc
