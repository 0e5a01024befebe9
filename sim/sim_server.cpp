#include "sim_server.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "pty_device.h"
#include "tty_device.h"

namespace vek::sim {

namespace {

// Bytes taken from the line per read; a record line is at most 139 characters.
constexpr std::size_t kReadChunk = 512;

// How often a serial device that has gone (its adapter pulled) is looked for again.
constexpr auto kReopenInterval = std::chrono::milliseconds(500);

timespec ToTimespec(SimClock::duration wait) {
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(wait, SimClock::duration::zero()));
  return {static_cast<time_t>(nanos.count() / 1'000'000'000), static_cast<long>(nanos.count() % 1'000'000'000)};
}

}  // namespace

SimServer::SimServer(const SimSettings& settings, TraceFile& trace)
    : settings_(settings),
      trace_(trace),
      sim_(settings.logger, settings.faults, [&trace](std::string_view line) { trace.write(line); }),
      pacer_(settings.baud) {}

int SimServer::run(int signalFd) {
  std::string why;
  if (!plug(why)) {
    std::fprintf(stderr, "vek720-sim: %s\n", why.c_str());
    return 1;
  }

  for (;;) {
    SimTime now = SimClock::now();
    if (replugAt_ && now >= *replugAt_) {
      replugAt_.reset();
      if (plug(why)) {
        trace_.write("replug " + line_->hostPath());
      } else if (!settings_.device.empty()) {
        replugAt_ = now + kReopenInterval;  // the adapter is not back yet
      } else {
        std::fprintf(stderr, "vek720-sim: %s\n", why.c_str());
        return 1;
      }
    }
    deliverArrived(now);
    sim_.poll(now);
    writeDue(now);

    pollfd fds[2] = {{signalFd, POLLIN, 0}, {line_ ? line_->fd() : -1, POLLIN, 0}};
    const auto wake = nextWake();
    timespec wait{};
    if (wake) wait = ToTimespec(*wake - SimClock::now());
    if (ppoll(fds, 2, wake ? &wait : nullptr, nullptr) < 0 && errno != EINTR) {
      std::fprintf(stderr, "vek720-sim: ppoll: %s\n", std::strerror(errno));
      break;
    }
    if ((fds[0].revents & POLLIN) && stopAsked(signalFd)) break;
    if (line_ && (fds[1].revents & POLLIN)) readHost(SimClock::now());
    // A pty's master never hangs up (its slave is held); a device does when its adapter goes,
    // and would then wake the loop at once, for ever.
    if (line_ && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))) deviceGone(SimClock::now());
  }

  if (line_ && !settings_.link.empty()) RemoveLink(settings_.link, linkTarget_);
  line_.reset();
  return writeFlashDump() ? 0 : 1;
}

bool SimServer::stopAsked(int signalFd) {
  signalfd_siginfo info{};
  if (read(signalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return false;
  if (info.ssi_signo != SIGUSR1) return true;
  // For a test that compares the flash after each of several runs on one line it cannot take
  // away between them. Traced once written, so that a reader of the trace finds it whole.
  writeFlashDump();
  trace_.write("flash dump");
  return false;
}

bool SimServer::plug(std::string& why) {
  if (!settings_.device.empty()) {
    auto device = TtyDevice::Open(settings_.device, why);
    if (!device) return false;
    line_ = std::move(device);
    std::printf("vek720-sim: serving on %s (serial device)\n", settings_.device.c_str());
  } else {
    auto pty = PtyDevice::Open(why);
    if (!pty) return false;
    if (!settings_.link.empty() && !PlaceLink(settings_.link, pty->slavePath(), why)) return false;
    linkTarget_ = pty->slavePath();
    line_ = std::move(pty);
    const std::string& served = settings_.link.empty() ? linkTarget_ : settings_.link;
    std::printf("vek720-sim: serving on %s (%s)\n", served.c_str(), linkTarget_.c_str());
  }
  std::fflush(stdout);
  return true;
}

void SimServer::unplug(SimTime now) {
  trace_.write("unplug");
  if (!settings_.link.empty()) RemoveLink(settings_.link, linkTarget_);
  // Closing both ends of a pty hangs up the host's open port, as pulling the cable would. A
  // device's far end cannot be pulled from here: closing it only silences the logger.
  line_.reset();
  arriving_.clear();
  leaving_.clear();
  replugAt_ = now + settings_.faults.replugAfter;
}

void SimServer::deviceGone(SimTime now) {
  trace_.write("device gone");
  std::fprintf(stderr, "vek720-sim: %s has gone; looking for it again\n", line_->hostPath().c_str());
  line_.reset();
  arriving_.clear();
  leaving_.clear();
  replugAt_ = now + kReopenInterval;
}

void SimServer::readHost(SimTime now) {
  uint8_t buffer[kReadChunk];
  const ssize_t got = read(line_->fd(), buffer, sizeof buffer);
  for (ssize_t i = 0; i < got; ++i) arriving_.emplace_back(pacer_.arrival(now), buffer[i]);
}

void SimServer::deliverArrived(SimTime now) {
  while (!arriving_.empty() && arriving_.front().first <= now) {
    const auto [at, byte] = arriving_.front();
    arriving_.pop_front();
    const std::size_t queuedBefore = leaving_.size();
    for (auto& action : sim_.receive(byte, at)) {
      switch (action.kind) {
        case SimAction::Kind::Unplug: unplug(at); return;
        case SimAction::Kind::PowerCut: dropUnsent(at, queuedBefore); break;
        case SimAction::Kind::Send:
          leaving_.emplace_back(pacer_.delivery(at + action.delay, action.bytes.size()), std::move(action.bytes));
          break;
      }
    }
  }
}

void SimServer::dropUnsent(SimTime cutAt, std::size_t queuedBefore) {
  // Answers of this very message went out before the cut (half an echo); older ones still
  // due after it were on their way out of a logger that has no power now.
  std::deque<std::pair<SimTime, std::vector<uint8_t>>> kept;
  for (std::size_t i = 0; i < leaving_.size(); ++i) {
    if (i >= queuedBefore || leaving_[i].first <= cutAt) kept.push_back(std::move(leaving_[i]));
  }
  leaving_ = std::move(kept);
  pacer_.restartTx(leaving_.empty() ? cutAt : std::max(cutAt, leaving_.back().first));
}

void SimServer::writeDue(SimTime now) {
  while (line_ && !leaving_.empty() && leaving_.front().first <= now) {
    const auto& bytes = leaving_.front().second;
    // A short write means nobody reads the port and its queue is full; a line would
    // lose those bytes, so they are dropped here too.
    [[maybe_unused]] const ssize_t written = write(line_->fd(), bytes.data(), bytes.size());
    leaving_.pop_front();
  }
}

std::optional<SimTime> SimServer::nextWake() const {
  std::optional<SimTime> wake = sim_.deadline();
  const auto earliest = [&wake](SimTime t) { wake = wake ? std::min(*wake, t) : t; };
  if (!arriving_.empty()) earliest(arrivalDue());
  if (!leaving_.empty()) earliest(leaving_.front().first);
  if (replugAt_) earliest(*replugAt_);
  return wake;
}

SimTime SimServer::arrivalDue() const {
  // One wake per message rather than per byte: the bytes before the one that ends (or cuts)
  // it are handed in with it, each at its own arrival time, so the logger answers as at
  // the end of a line, and the host sees nothing sooner.
  auto ahead = sim_.lookahead();
  for (const auto& [at, byte] : arriving_) {
    if (const auto due = ahead.due(byte, at)) return *due;
  }
  // Nothing here ends a message: the host has not written its end yet. Handed in when the
  // idle gap after the last of them would drop it, or else with the last.
  return ahead.deadline().value_or(arriving_.back().first);
}

bool SimServer::writeFlashDump() const {
  if (settings_.flashDumpFile.empty()) return true;
  std::ofstream out(settings_.flashDumpFile, std::ios::trunc);
  out << FormatFlashDump(sim_.model().flash().blocks());
  out.close();
  if (!out) {
    std::fprintf(stderr, "vek720-sim: cannot write %s\n", settings_.flashDumpFile.c_str());
    return false;
  }
  return true;
}

}  // namespace vek::sim
