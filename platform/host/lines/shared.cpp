#include "platform/host/lines/shared.h"

#include <algorithm>

#include "platform/pc/machine.h"

namespace host {

std::unique_ptr<pc::SerialLine> SharedLine::view(const std::shared_ptr<SharedLine>& shared) {
  return std::make_unique<SharedLineView>(shared);
}

void SharedLine::modemControlChanged() {
  bool dtr = false, rts = false;
  for (const SharedLineView* v : views_) {
    dtr |= v->dtr();
    rts |= v->rts();
  }
  line_->setModemControl(dtr, rts);
}

SharedLineView::SharedLineView(std::shared_ptr<SharedLine> shared) : shared_(std::move(shared)) {
  shared_->views_.push_back(this);
}

SharedLineView::~SharedLineView() { std::erase(shared_->views_, this); }

void SharedLineView::setModemControl(bool dtr, bool rts) {
  // A port coming into use hands the line its speed and framing first, so
  // the line takes them together with DTR.
  if (dtr && !dtr_ && parameters_) line().setLineParameters(*parameters_);
  // A port going out of use hands the far end what it sent first.
  if (!dtr && dtr_) line().finish();
  // A port coming into use polls the line from now on.
  if (dtr != dtr_ && pc::machineInstalled()) pc::machine().wakeIdleClients();
  dtr_ = dtr;
  rts_ = rts;
  shared_->modemControlChanged();
}

void SharedLineView::setLineParameters(const pc::LineParameters& parameters) {
  parameters_ = parameters;
  if (dtr_) line().setLineParameters(parameters);
}

}  // namespace host
