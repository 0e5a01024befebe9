// The look ahead at bytes still on the line, which lets the simulator wake once per message:
// it must name the byte that ends a message (or cuts the power at its character) and no later
// one, for whatever the logger has been handed so far.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "logger_fixture.h"
#include "power_cut.h"

namespace vek::sim {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::DataLine;
using testing::Frame;
using testing::InBootloader;
using testing::kIdentify;
using testing::kWake;

// A byte's time at 115200 baud, as the server stamps the bytes of one read.
constexpr auto kByte = 87us;

struct Queued {
  SimClock::duration pause;  // before the first of these bytes, on top of its byte time
  std::vector<uint8_t> bytes;
};

struct Arriving {
  std::vector<SimTime> at;
  std::vector<uint8_t> bytes;
};

Arriving Stamp(SimTime from, const std::vector<Queued>& queued) {
  Arriving out;
  SimTime t = from;
  for (const auto& part : queued) {
    t += part.pause;
    for (uint8_t b : part.bytes) {
      t += kByte;
      out.at.push_back(t);
      out.bytes.push_back(b);
    }
  }
  return out;
}

std::vector<uint8_t> Join(std::vector<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

std::vector<uint8_t> Part(const std::vector<uint8_t>& bytes, std::size_t from, std::size_t to) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to)};
}

class LookaheadTest : public testing::LoggerFixture {
 protected:
  void startWith(const std::vector<std::string>& cuts, const LoggerConfig& config) {
    FaultSettings faults;
    for (const auto& cut : cuts) faults.powerCuts.push_back(*ParsePowerCut(cut));
    faults.bootTime = 300ms;
    start(config, faults);
  }
};

TEST_F(LookaheadTest, NamesTheByteThatEndsOrCutsTheMessageUnderWay) {
  enum class Due { AtByte, AtGapEnd, Never };
  const auto data = Bytes(DataLine(0x0200));
  const auto info = Bytes(":0100000520DA");
  const struct {
    const char* name;
    std::vector<std::string> cuts;
    std::vector<uint8_t> handedIn;  // already given to the logger, one microsecond apart
    std::vector<Queued> queued;
    Due due;
    std::size_t byte;  // AtByte: the due byte; AtGapEnd: the last byte before the gap
  } cases[] = {
      {"a frame ends at its eighth byte", {}, {}, {{0ms, kIdentify}}, Due::AtByte, 7},
      {"the rest of a frame begun in an earlier read", {}, Part(kIdentify, 0, 3), {{0ms, Part(kIdentify, 3, 8)}},
       Due::AtByte, 4},
      {"a frame split over two reads, its end not read yet", {}, {}, {{0ms, Part(kIdentify, 0, 5)}}, Due::AtGapEnd, 4},
      {"a record line ends at its last character", {}, {}, {{0ms, data}}, Due::AtByte, data.size() - 1},
      {"a request line", {}, {}, {{0ms, info}}, Due::AtByte, info.size() - 1},
      {"of two frames in one read, the first", {}, {}, {{0ms, Join({kWake, kIdentify})}}, Due::AtByte, 7},
      {"junk is thrown away (and traced) when a frame begins", {}, {}, {{0ms, Join({Bytes("xyz"), kIdentify})}},
       Due::AtByte, 3},
      {"a frame left half-way past the idle gap is dropped at the gap's end", {}, {},
       {{0ms, Part(kIdentify, 0, 3)}, {60ms, Part(kIdentify, 3, 8)}}, Due::AtGapEnd, 2},
      {"a cut at a character of a data record strikes there", {"record-byte:1:40"}, {}, {{0ms, data}}, Due::AtByte,
       39},
      {"a cut before the type shows waits for the type", {"record-byte:1:3"}, {}, {{0ms, data}}, Due::AtByte, 8},
      {"a cut before a record's first character", {"before-record:1"}, {}, {{0ms, data}}, Due::AtByte, 8},
      {"a record cut that the line before did not reach", {"record-byte:2:60"}, data, {{0ms, data}}, Due::AtByte,
       59},
      {"a line that is no data record is not cut", {"before-record:1"}, {}, {{0ms, info}}, Due::AtByte,
       info.size() - 1},
      {"bytes that reach a logger without power are lost", {"after-identify"}, kIdentify, {{0ms, kIdentify}},
       Due::Never, 0},
      {"the first frame after the boot", {"after-identify"}, kIdentify, {{0ms, kIdentify}, {300ms, kIdentify}},
       Due::AtByte, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    startWith(c.cuts, InBootloader(BootloaderKind::BL3));
    host->send(c.handedIn);
    const Arriving arriving = Stamp(host->now, c.queued);

    auto ahead = sim->lookahead();
    std::optional<std::size_t> dueByte;
    std::optional<SimTime> due;
    for (std::size_t i = 0; i < arriving.bytes.size() && !due; ++i) {
      due = ahead.due(arriving.bytes[i], arriving.at[i]);
      if (due) dueByte = i;
    }
    switch (c.due) {
      case Due::AtByte:
        ASSERT_TRUE(dueByte);
        EXPECT_EQ(*dueByte, c.byte);
        EXPECT_EQ(*due, arriving.at[c.byte]);
        break;
      case Due::AtGapEnd: {
        const SimTime gapEnd = arriving.at[c.byte] + kIdleGap + SimClock::duration{1};
        if (due) {
          EXPECT_EQ(*due, gapEnd) << "named byte " << *dueByte;
        } else {
          EXPECT_EQ(ahead.deadline(), gapEnd);
        }
        break;
      }
      case Due::Never:
        EXPECT_FALSE(due) << "named byte " << *dueByte;
        EXPECT_FALSE(ahead.deadline());
        break;
    }
  }
}

// Whatever the lookahead lets wait must really make no difference: handed in one by one, no
// byte before the one it names gives an answer, a cut or a line of trace.
TEST_F(LookaheadTest, NoByteItLetsWaitMakesTheLoggerAct) {
  const auto guard = protocol::kEnterBootloaderGuard;
  const std::vector<uint8_t> conversation =
      Join({kWake, kWake, kIdentify, Frame(0x82, {guard.arg1, 0, guard.arg3, guard.arg4, 0, 0}), kIdentify,
            Bytes(":0100000520DA"), Bytes(":01006005306A"), Bytes(":0100000531C9"), Bytes("x:0G"),
            Bytes(DataLine(0x0200)), Bytes(DataLine(0x0201)), Bytes(DataLine(protocol::kVectorBlock)),
            Bytes(":0100000533C7"), kIdentify});
  const std::vector<std::vector<std::string>> plans = {
      {}, {"record-byte:1:4"}, {"record-byte:2:100", "after-identify:3"}, {"before-record:3"}, {"mid-echo:1"},
  };
  for (const auto& cuts : plans) {
    SCOPED_TRACE(cuts.empty() ? std::string("no cut") : cuts.front());
    startWith(cuts, LoggerConfig{});
    // One read of everything, so that the look ahead sees messages of every kind behind each other.
    const Arriving arriving = Stamp(host->now, {{0ms, conversation}});
    std::size_t wakes = 0;
    for (std::size_t next = 0; next < arriving.bytes.size();) {
      auto ahead = sim->lookahead();
      std::size_t named = arriving.bytes.size();
      for (std::size_t i = next; i < arriving.bytes.size(); ++i) {
        if (ahead.due(arriving.bytes[i], arriving.at[i])) {
          named = i;
          break;
        }
      }
      for (; next < named; ++next) {
        const std::size_t traced = trace.size();
        EXPECT_TRUE(sim->receive(arriving.bytes[next], arriving.at[next]).empty()) << "byte " << next;
        EXPECT_EQ(trace.size(), traced) << "byte " << next << " traced " << trace.back();
      }
      if (next < arriving.bytes.size()) sim->receive(arriving.bytes[next], arriving.at[next]);
      ++next;
      ++wakes;
    }
    // Waking for every byte would pass the checks above; the point is to wake far less often.
    EXPECT_LT(wakes, arriving.bytes.size() / 20);
  }
}

}  // namespace
}  // namespace vek::sim
