#include "sim_server.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace vek::sim {

namespace {

// Bytes taken from the pty per read; a record line is at most 139 characters.
constexpr std::size_t kReadChunk = 512;

std::string ServedPath(const SimSettings& settings, const PtyDevice& pty) {
  return settings.link.empty() ? pty.slavePath() : settings.link;
}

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
      if (!plug(why)) {
        std::fprintf(stderr, "vek720-sim: %s\n", why.c_str());
        return 1;
      }
      trace_.write("replug " + pty_->slavePath());
    }
    deliverArrived(now);
    sim_.poll(now);
    writeDue(now);

    pollfd fds[2] = {{signalFd, POLLIN, 0}, {pty_ ? pty_->master() : -1, POLLIN, 0}};
    const auto wake = nextWake();
    timespec wait{};
    if (wake) wait = ToTimespec(*wake - SimClock::now());
    if (ppoll(fds, 2, wake ? &wait : nullptr, nullptr) < 0 && errno != EINTR) {
      std::fprintf(stderr, "vek720-sim: ppoll: %s\n", std::strerror(errno));
      break;
    }
    if (fds[0].revents & POLLIN) break;
    if (pty_ && (fds[1].revents & POLLIN)) readHost(SimClock::now());
  }

  if (pty_ && !settings_.link.empty()) RemoveLink(settings_.link, pty_->slavePath());
  pty_.reset();
  return writeFlashDump() ? 0 : 1;
}

bool SimServer::plug(std::string& why) {
  auto pty = PtyDevice::Open(why);
  if (!pty) return false;
  if (!settings_.link.empty() && !PlaceLink(settings_.link, pty->slavePath(), why)) return false;
  pty_ = std::move(pty);
  std::printf("vek720-sim: serving on %s (%s)\n", ServedPath(settings_, *pty_).c_str(), pty_->slavePath().c_str());
  std::fflush(stdout);
  return true;
}

void SimServer::unplug(SimTime now) {
  trace_.write("unplug");
  if (!settings_.link.empty()) RemoveLink(settings_.link, pty_->slavePath());
  // Closing both ends hangs up the host's open port, as pulling the cable would.
  pty_.reset();
  arriving_.clear();
  leaving_.clear();
  replugAt_ = now + settings_.faults.replugAfter;
}

void SimServer::readHost(SimTime now) {
  uint8_t buffer[kReadChunk];
  const ssize_t got = read(pty_->master(), buffer, sizeof buffer);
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
  while (pty_ && !leaving_.empty() && leaving_.front().first <= now) {
    const auto& bytes = leaving_.front().second;
    // A short write means nobody reads the port and its queue is full; a line would
    // lose those bytes, so they are dropped here too.
    [[maybe_unused]] const ssize_t written = write(pty_->master(), bytes.data(), bytes.size());
    leaving_.pop_front();
  }
}

std::optional<SimTime> SimServer::nextWake() const {
  std::optional<SimTime> wake = sim_.deadline();
  const auto earliest = [&wake](SimTime t) { wake = wake ? std::min(*wake, t) : t; };
  if (!arriving_.empty()) earliest(arriving_.front().first);
  if (!leaving_.empty()) earliest(leaving_.front().first);
  if (replugAt_) earliest(*replugAt_);
  return wake;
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
