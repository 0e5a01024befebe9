/*
 * Drives a production station: one loop feeds the station core with adapter sightings, identity
 * answers, child output and stop requests, and carries out the actions the core returns. Identity
 * polls run on threads of their own, but the loop collects their answers, so the core is called
 * from the loop's thread alone. A slot's number is its index in the core's view, in the device
 * list and in the map of children. Adapters must be looked for before actions are taken, because
 * that look fills in the devices the actions use. Once the core ends the run, the loop goes on
 * until polls and children are finished.
 */
#include "cli/station_run.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <utility>

#include "cli/exit_status.h"
#include "cli/several_ports.h"
#include "cli/station_identity.h"
#include "cli/station_events.h"
#include "cli/station_options.h"
#include "cli/station_run_system.h"
#include "cli/station_table.h"
#include "cli/terminal_redraw.h"
#include "cli/console.h"
#include "cli/visible_text.h"
#include "firmware/catalogue.h"
#include "ports/adapter_names.h"
#include "ports/port_list.h"
#include "station/unit_progress.h"

namespace vek::cli {

namespace {

// How often the slots' adapters are looked for: a few times a second, so that an arrival is
// seen well within the second the settle time leaves.
constexpr std::chrono::milliseconds kPresenceInterval{250};
// The longest line of a child that is kept; a longer one is cut there.
constexpr size_t kLongestChildLine = 64 * 1024;

struct Presence {
  bool present = false;
  std::string device;
  std::string serialNumber;
};

// Where `name` is now: an adapter name through the port map, a device by the system's look.
Presence FindSlot(const std::string& name, const std::vector<ListedPort>& ports, const StationSystem& system) {
  Presence p;
  if (ParsePortName(name).form == PortNameForm::Device) {
    const std::optional<std::string> device = system.FindDevice(name, ports);
    p.present = device.has_value();
    if (!p.present) return p;
    p.device = *device;
    for (const ListedPort& port : ports)
      if (port.port == p.device) p.serialNumber = port.adapter.serialNumber;
    return p;
  }
  const PortResolution resolved = ResolvePortName(name, ports);
  p.present = !resolved.port.empty();
  p.device = resolved.port;
  p.serialNumber = resolved.adapter.serialNumber;
  return p;
}

// The name a port found by --any-port is followed by: its place when it has one, so that a
// hub's port stays one slot whatever device name the adapter gets.
StationSlot AnyPortSlot(const ListedPort& port) {
  const std::string name =
      port.adapter.physicalPath.empty() ? port.port : "location:" + port.adapter.physicalPath;
  return {name, ShortSlotName(name)};
}

struct PollResult {
  int slot;
  std::optional<IdentityAnswer> answer;
};

// Identity polls running on their own threads, so that a silent logger never holds up the
// others; each joined once its answer is taken.
class Polls {
 public:
  // A std::thread destroyed while still joinable ends the program, so whatever has not been taken
  // is joined here.
  ~Polls() { JoinAll(); }
  void Start(int slot, const std::string& device) {
    const int id = ++lastId_;
    // The slot and the device are captured by copy, since the caller's string may be gone or
    // changed while the poll still runs.
    threads_.emplace(id, std::thread([this, id, slot, device] {
                       // The poll runs before the lock is taken, so that a slow port does not keep
                       // Take or another poll's answer waiting.
                       std::optional<IdentityAnswer> answer = PollIdentity(device);
                       const std::lock_guard<std::mutex> lock(mutex_);
                       done_.push_back({id, {slot, std::move(answer)}});
                     }));
  }
  std::vector<PollResult> Take() {
    std::vector<std::pair<int, PollResult>> taken;
    {
      // The finished answers are swapped out under the lock and joined after it. By then each of
      // these threads has stored its answer and is about to return, so the join is short.
      const std::lock_guard<std::mutex> lock(mutex_);
      taken.swap(done_);
    }
    std::vector<PollResult> results;
    for (auto& [id, result] : taken) {
      if (const auto t = threads_.find(id); t != threads_.end()) {
        t->second.join();
        threads_.erase(t);
      }
      results.push_back(std::move(result));
    }
    return results;
  }
  // A poll that has answered still counts until Take has joined it, so the driver's loop cannot
  // end with an answer left untaken.
  bool empty() const { return threads_.empty(); }
  void JoinAll() {
    for (auto& [id, thread] : threads_) thread.join();
    threads_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<int, PollResult>> done_;
  std::map<int, std::thread> threads_;
  int lastId_ = 0;
};

struct UnitChild {
  std::string partial;  // a line not yet complete
  StationClock::time_point started;
  SlotView row;  // what its --json lines told so far
};

// Keeps references to the settings and the system, so both must outlive it.
class StationDriver {
 public:
  StationDriver(const StationRunSettings& settings, std::FILE* out, StationSystem& system)
      : settings_(settings), out_(out), system_(system), station_(settings.core, StationClock::now()) {}

  int Run() {
    // Done first, so that a failure leaves before anything is written to the output.
    if (!PrepareFileBytes()) return kExitFailure;
    runId_ = StationRunId(std::chrono::system_clock::now(), system_.ProcessId());
    // StartLine mentions the retry key only when this is set, so it comes before the first line is
    // said.
    rawKeys_ = system_.KeysActive();
    // On a terminal the live table, redrawn in place; else one line per event.
    std::optional<TerminalDrawingMode> drawing;
    if (!settings_.json && IsTerminal(out_)) drawing.emplace(out_);
    if (drawing && drawing->ok()) table_.emplace(out_);
    Say(settings_.json ? std::string() : StartLine());

    int status = kExitFailure;
    bool ended = false;
    StationClock::time_point nextPresence = StationClock::now();
    // After the end is announced, running children are still read until they exit and polls until
    // they answer; only then is the summary written.
    while (!ended || !polls_.empty() || !children_.empty()) {
      auto now = StationClock::now();
      // Stops() is a running total and stopsTaken_ is how much of it the core has heard. With a
      // total of 2 and 1 taken, one more Stop is passed on, so two signals within one round are
      // not merged.
      for (const int stops = system_.Stops(); stopsTaken_ < stops; ++stopsTaken_) station_.Stop(now);
      // nextPresence starts at the current time, so the first round looks for adapters before Next
      // can ask for a poll or a unit. Once the run has ended, no new arrivals are looked for.
      if (!ended && now >= nextPresence) {
        LookForSlots(now);
        nextPresence = now + kPresenceInterval;
      }
      for (PollResult& r : polls_.Take()) station_.IdentityAnswered(r.slot, r.answer, now);
      if (!ended) {
        for (const StationAction& a : station_.Next(now)) {
          if (a.kind == StationAction::Kind::End) {
            status = a.status;
            ended = true;
          } else {
            Do(a, now);
          }
        }
      }
      PrintEvents();
      if (table_) table_->Draw(TableLines());
      // Leaves before the wait, since nothing more can arrive.
      if (ended && polls_.empty() && children_.empty()) break;
      Wait(ended ? std::optional<StationClock::time_point>{} : station_.NextDue(), nextPresence);
    }
    if (table_) table_->Draw(TableLines(), true);
    Say(settings_.json ? SummaryJson(station_.view(), status) : SummaryLine(station_.view(), status));
    return status;
  }

 private:
  std::string StartLine() const {
    // Short, so that it fits a terminal's line above the table.
    std::string line = "station: " + std::to_string(settings_.slots.size()) + " slot(s)";
    if (settings_.anyPort) line += " and every USB serial port that appears";
    if (settings_.core.expect > 0) line += ", until " + std::to_string(settings_.core.expect) + " units passed";
    line += "; Ctrl-C stops";
    if (rawKeys_) line += ", r retries failed units";
    return line;
  }

  bool PrepareFileBytes() {
    passOn_ = settings_.passOn;
    if (settings_.fileBytes == nullptr) return true;
    std::string why;
    // Kept for the driver's whole life, because each child started later is given the same
    // inherited bytes. The argument added below tells the child how to find them.
    handedOver_ = BytesForChildren::Make(*settings_.fileBytes, why);
    if (!handedOver_) {
      std::fprintf(stderr, "vek720-update: cannot hand the firmware file to the units' updates: %s\n", why.c_str());
      return false;
    }
    passOn_.push_back("--file-bytes=" + FormatInheritedBytes(handedOver_->Inherited()));
    return true;
  }

  void LookForSlots(StationClock::time_point now) {
    PortMap offered;
    for (const std::string& port : GetComPorts(ReadSystemPortMap())) offered.push_back({{}, port});
    const std::vector<ListedPort> ports = IdentifyPorts(offered);
    if (settings_.anyPort) {
      for (const ListedPort& port : ports) {
        const StationSlot slot = AnyPortSlot(port);
        bool known = false;
        // Slots are matched by name, so a port already followed by its place is not added again
        // when its device name changes.
        for (const SlotView& row : station_.view().slots) known = known || row.name == slot.name;
        // scanned_ is false during the first look and true afterwards, which tells the core
        // whether the port was there at the start or appeared later.
        if (!known) station_.AddSlot(slot, scanned_);
      }
    }
    scanned_ = true;
    // Comes after slots were added, so that each row has an entry; Do and StartChild index this
    // list with the core's slot numbers.
    devices_.resize(station_.view().slots.size());
    for (size_t i = 0; i < station_.view().slots.size(); ++i) {
      const Presence p = FindSlot(station_.view().slots[i].name, ports, system_);
      // An absent slot keeps its last device, and one never seen has an empty string.
      if (p.present) devices_[i] = p.device;
      // Told at every look, for absent slots as well, so that the core learns of removals and not
      // just of arrivals.
      station_.AdapterPresent(static_cast<int>(i), p.present, p.serialNumber, now);
    }
  }

  void Do(const StationAction& a, StationClock::time_point now) {
    switch (a.kind) {
      case StationAction::Kind::PollSlot:
        polls_.Start(a.slot, devices_.at(static_cast<size_t>(a.slot)));
        break;
      case StationAction::Kind::StartUnit:
        StartChild(a.slot, a.unit, now);
        break;
      case StationAction::Kind::CancelUnits:
        // Each child cancels its own run and closes its port.
        system_.CancelChildren();
        break;
      // Run acts on the end itself and does not pass it here; the case only completes the switch.
      case StationAction::Kind::End:
        break;
    }
  }

  void StartChild(int slot, int unitNumber, StationClock::time_point now) {
    UnitChild unit;
    unit.started = now;
    const SlotView& row = station_.view().slots.at(static_cast<size_t>(slot));
    const UnitOfStation of{devices_.at(static_cast<size_t>(slot)), row.name, row.label, unitNumber, runId_};
    std::string why;
    // Under the table its standard error too: a hint the child wrote to the terminal would
    // land inside the table. Elsewhere it stays the station's standard error.
    if (!system_.StartChild(slot, UnitChildArguments(passOn_, of), handedOver_ ? &handedOver_->Inherited() : nullptr,
                            table_.has_value(), why)) {
      // A child that could not start will never be reported as ended, so its unit is closed at
      // once as failed. No entry is made in children_, and the slot is not left waiting.
      UnitEnd end;
      end.status = kExitFailure;
      end.reason = "not started: " + why;
      station_.UnitEnded(slot, end, now);
      return;
    }
    // One child for each slot at a time: emplace would leave an earlier entry in place, so that
    // one must have been erased by ChildEnded.
    children_.emplace(slot, std::move(unit));
  }

  void ChildEnded(int slot, const PortRun& run, StationClock::time_point now) {
    UnitChild& unit = children_.at(slot);
    // The last line may lack its newline; it is applied first because it can hold the version or
    // the reason used below.
    ChildLines(slot, unit, true);
    // Tests whether the text begins with "exit status", which separates a child that exited from
    // one that was killed.
    const bool exited = run.end.rfind("exit status", 0) == 0;
    ApplyUnitExit(run.exitCode, unit.row);
    UnitEnd end;
    end.status = run.exitCode;
    end.took = std::chrono::duration_cast<std::chrono::milliseconds>(now - unit.started);
    if (run.exitCode == 0) {
      // A child that passed without telling its version is taken to run the image that was sent.
      end.version = unit.row.version.empty() ? settings_.core.imageVersion : unit.row.version;
    } else {
      // A child killed is said as such; one that exited, by what its update told.
      end.reason = exited && !unit.row.reason.empty() ? unit.row.reason : run.end;
    }
    // `unit` refers into this map and must not be used from here on; `end` holds its own copies.
    children_.erase(slot);
    station_.UnitEnded(slot, end, now);
  }

  // The complete lines of a child's output, each one of its --json objects, into its row;
  // with `all` the rest too. A line too long for any object of ours is dropped.
  void ChildLines(int slot, UnitChild& unit, bool all) {
    // Bytes arrive in arbitrary pieces. From one whole line followed by half of another, the first
    // is applied and erased, and the half stays until later bytes complete it.
    std::string& partial = unit.partial;
    size_t from = 0;
    for (size_t newline; (newline = partial.find('\n', from)) != std::string::npos; from = newline + 1)
      ApplyLine(slot, unit, partial.substr(from, newline - from));
    partial.erase(0, from);
    if (all && !partial.empty()) ApplyLine(slot, unit, partial);
    // Unfinished text beyond 64 KiB is discarded, so that a child which never ends its line cannot
    // make the buffer grow without limit.
    if (all || partial.size() > kLongestChildLine) partial.clear();
  }

  void ApplyLine(int slot, UnitChild& unit, const std::string& line) {
    if (line.size() > kLongestChildLine) return;
    // With these arguments the parser throws nothing and marks bad input as discarded. Valid JSON
    // that is no object, such as a bare 42, is treated as text as well.
    const nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
    if (event.is_discarded() || !event.is_object()) {
      // What the child wrote to its standard error: a hint, a warning, for this slot.
      if (line.empty()) return;
      const std::string said = "slot " + VisibleText(station_.view().slots.at(static_cast<size_t>(slot)).label) + ": " +
                               VisibleText(line);
      if (table_) {
        // Written through the table's own object, because a plain print would land among the lines
        // being redrawn.
        table_->Above(said);
      } else {
        Say(said);
      }
      return;
    }
    ApplyUnitEvent(event, unit.row);
    station_.UnitProgressed(slot, unit.row.percent, unit.row.recordsSent, unit.row.recordTotal, StationClock::now());
  }

  // Sleeps until the earliest reason to wake. With the next look 200 ms away and the core due in
  // 120, it waits for 120, or for 20 while a poll is running. Child output, an exit or a retry key
  // can end the wait sooner.
  void Wait(std::optional<StationClock::time_point> due, StationClock::time_point nextPresence) {
    const auto now = StationClock::now();
    auto until = nextPresence;
    if (due && *due < until) until = *due;
    // Poll answers come from other threads; look for them often.
    if (!polls_.empty() && until > now + std::chrono::milliseconds(20)) until = now + std::chrono::milliseconds(20);
    // The cast drops fractions: 3.7 ms become 3, and the added millisecond makes it 4. Without it
    // the loop would wake just before the time and turn again with nothing due.
    const auto timeout = until <= now ? std::chrono::milliseconds(0)
                                      : std::chrono::duration_cast<std::chrono::milliseconds>(until - now) +
                                            std::chrono::milliseconds(1);
    StationSystem::Happened happened = system_.Wait(timeout);
    // Output is applied before exits, so that a child's last bytes are in its buffer when
    // ChildEnded closes the unit.
    for (auto& [slot, bytes] : happened.output) {
      const auto unit = children_.find(slot);
      if (unit == children_.end()) continue;
      unit->second.partial += bytes;
      ChildLines(slot, unit->second, false);
    }
    for (const auto& [slot, run] : happened.ended)
      if (children_.count(slot) != 0) ChildEnded(slot, run, StationClock::now());
    for (int i = 0; i < happened.retries; ++i) station_.Retry(StationClock::now());
  }

  std::function<std::vector<std::string>(int)> TableLines() {
    return [this](int width) { return StationTableLines(station_.view(), width); };
  }

  void PrintEvents() {
    // Taken from the core in every mode, before the test for the table.
    const std::vector<StationEvent> events = station_.TakeEvents();
    // The table shows what they tell.
    if (table_) return;
    for (const StationEvent& e : events) {
      Say(settings_.json ? EventJson(e, station_.view(), settings_.core.suspectAfter)
                         : EventLine(e, station_.view(), settings_.core.suspectAfter));
    }
  }

  void Say(const std::string& line) {
    // An empty line prints nothing, which is how JSON mode goes without a start line.
    if (line.empty()) return;
    std::fprintf(out_, "%s\n", line.c_str());
    // Output to a pipe is held back in blocks by default; flushing lets a reader see each event as
    // it happens.
    std::fflush(out_);
  }

  const StationRunSettings& settings_;
  std::FILE* out_;
  StationSystem& system_;
  Station station_;
  std::vector<std::string> passOn_;
  std::unique_ptr<BytesForChildren> handedOver_;
  std::string runId_;
  std::optional<TerminalRedraw> table_;
  bool rawKeys_ = false;
  bool scanned_ = false;
  int stopsTaken_ = 0;
  std::vector<std::string> devices_;
  std::map<int, UnitChild> children_;
  Polls polls_;
};

}  // namespace

int RunStationOn(const StationRunSettings& settings, std::FILE* out, StationSystem& system) {
  StationDriver driver(settings, out, system);
  return driver.Run();
}

// Builds both texts as ParseIdentityAnswer builds a logger's, a decimal class and a version like
// "V3.05", so that image and logger compare as plain strings.
void SetImageIdentity(StationOptions& options, bool fromFile) {
  const TBl3FileHeader header = FWGetHeader(fromFile ? kSourceLoadedFile : kSourceEmbeddedImage);
  options.imageClass = std::to_string(header.vek_class);
  options.imageVersion = VersionText(header.vek_verH, header.vek_verL);
}

// The usage checks come before anything is started. `fileBytes` is kept as a pointer, so the
// caller's string must last until the station has ended.
int RunStationCommand(const CLI::App& app, const StationChoice& choice, const std::string& recordChecked,
                      const std::string* fileBytes, bool fromFile, bool json, std::FILE* out) {
  StationRunSettings settings;
  for (const std::string& argument : choice.slots) settings.slots.push_back(ParseSlotArgument(argument));
  if (settings.slots.empty() && !choice.anyPort) {
    std::fprintf(stderr, "vek720-update: --station needs its slots: --slot NAME (repeatable) or --any-port\n");
    return kExitUsage;
  }
  if (const std::string problem = SlotsProblem(settings.slots); !problem.empty()) {
    std::fprintf(stderr, "vek720-update: %s\n", VisibleText(problem).c_str());
    return kExitUsage;
  }
  settings.anyPort = choice.anyPort;
  settings.json = json;
  settings.core.slots = settings.slots;
  settings.core.expect = choice.expect;
  settings.core.suspectAfter = choice.suspectAfter;
  settings.core.skipCurrent = choice.skipCurrent;
  SetImageIdentity(settings.core, fromFile);
  // Options held back here return later with values for the single unit. `recordChecked` is a
  // complete argument and is appended as it stands.
  settings.passOn = PassOnArguments(app, StationOnlyOptions());
  if (!recordChecked.empty()) settings.passOn.push_back(recordChecked);
  settings.fileBytes = fileBytes;
  return RunStation(settings, out);
}

}  // namespace vek::cli
