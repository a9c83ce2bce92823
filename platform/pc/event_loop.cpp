// The machine's wait: the idle clients polled, the ticks and the redraw
// brought up to date, and the host's wait while nothing happens.
#include "platform/pc/machine.h"

#include <algorithm>
#include <poll.h>

#include "platform/pc/bios_data.h"

namespace pc {

IdleClient& Machine::adopt(std::unique_ptr<IdleClient> client) {
  ownedClients_.push_back(std::move(client));
  addIdleClient(*ownedClients_.back());
  return *ownedClients_.back();
}

void Machine::addIdleClient(IdleClient& client) {
  if (std::find(idleClients_.begin(), idleClients_.end(), &client) == idleClients_.end())
    idleClients_.push_back(&client);
}

void Machine::removeIdleClient(IdleClient& client) {
  idleClients_.erase(std::remove(idleClients_.begin(), idleClients_.end(), &client), idleClients_.end());
}

void Machine::wakeIdleClients() {
  for (IdleClient* c : idleClients_) c->wake();
}

bool Machine::descriptorsReady(const IdleClient& client) const {
  // Without the host's word every client is asked.
  if (!host_.waitReportsReadiness()) return true;
  for (const WaitShare& share : waitShares_) {
    if (share.client != &client) continue;
    for (uint32_t i = share.first; i < share.end; ++i)
      if (lastWait_[i].revents != 0) return true;
    return false;
  }
  // Added since the wait began: not known to be quiet in it.
  return true;
}

inline bool Machine::pollHost(bool afterWait) {
  bool event = false;
  ++pollRound_;
  // A client may remove itself or another one while polled: walk the live
  // list, so that a removed client is never polled again.
  size_t i = 0;
  while (i < idleClients_.size()) {
    IdleClient* c = idleClients_[i];
    if (!c->quiet() || (afterWait && descriptorsReady(*c))) event |= c->poll();
    if (i < idleClients_.size() && idleClients_[i] == c) ++i;
  }
  if (consoleStarted_) {
    if (Console* c = host_.console()) event |= c->poll();
  }
  return event;
}

void Machine::flushIdleClients() {
  for (IdleClient* c : idleClients_) c->flush();
}

void Machine::idle(std::chrono::microseconds maxWait) {
  ++idleCount_;
  // The wait lasts from the first pass's look at the clock.
  int64_t end = 0;
  const uint64_t ticksBefore = bda::tickCount(*this);
  const uint64_t keysBefore = keyboard_.pushCount();
  const bool hangupBefore = host_.hangupRequested();
  const bool hurryBefore = host_.hurryRequested();
  for (bool waited = false;; waited = true) {
    // The ticks that fell due while the process slept come first, so what
    // arrives now comes after them, as it did in time. One look at the clock
    // serves the pass: a tick that falls due while the clients are polled is
    // counted at the next.
    const int64_t now = pumpTimer();
    if (!waited) end = now + std::max<int64_t>(0, maxWait.count());
    bool event = pollHost(waited);
    redrawConsoleAt(now);
    uint64_t ticksAfter = bda::tickCount(*this);
    event |= ticksAfter != ticksBefore || keyboard_.pushCount() != keysBefore;
    event |= host_.hangupRequested() != hangupBefore || host_.hurryRequested() != hurryBefore;
    if (event || now >= end) return;

    // Sleep until the first of: maxWait, the next timer tick when one was
    // asked for, a client's deadline, a pending redraw, or a descriptor
    // becoming ready.
    int64_t wake = end;
    if (tickRequested_) wake = std::min(wake, nextTickMicros_);
    if (videoChanged_) wake = std::min(wake, lastRedrawMicros_ + REDRAW_INTERVAL_MICROS);
    // The list of the wait before last is refilled: no allocation a wait.
    std::vector<pollfd>& fds = nextWait_;
    fds.clear();
    waitShares_.clear();
    for (IdleClient* c : idleClients_) {
      // A quiet client has no deadline; its descriptors still wake the wait.
      if (!c->quiet()) wake = std::min(wake, c->deadlineMicros());
      const auto first = static_cast<uint32_t>(fds.size());
      c->addWaitDescriptors(fds);
      waitShares_.push_back({c, first, static_cast<uint32_t>(fds.size())});
    }
    if (consoleStarted_) {
      if (Console* c = host_.console()) {
        wake = std::min(wake, c->deadlineMicros());
        c->addWaitDescriptors(fds);
      }
    }
    if (const int hostWake = host_.wakeDescriptor(); hostWake >= 0) fds.push_back({hostWake, POLLIN, 0});
    int64_t timeout = std::max<int64_t>(wake - now, 1);
    host_.wait(fds, timeout);
    ++waitCount_;
    if (host_.waitReportsReadiness()) std::swap(lastWait_, nextWait_);
    else lastWait_.clear();
  }
}

Machine::Readiness Machine::inputReadiness(int fd) const {
  for (const pollfd& p : lastWait_) {
    if (p.fd == fd && (p.events & POLLIN)) return p.revents != 0 ? Readiness::READY : Readiness::QUIET;
  }
  return Readiness::UNKNOWN;
}

}  // namespace pc
