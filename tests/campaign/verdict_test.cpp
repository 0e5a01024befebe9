// The judgement on a campaign from its runs, its trace and its flash.
#include <gtest/gtest.h>

#include "fault_campaign/verdict.h"

namespace vek::campaign {
namespace {

// Feeds Judge with hand-made runs, traces and flash results and compares each field of the Verdict
// with the flags listed for the case. The small builders make one UpdaterRun or one TraceFacts
// each, so a case reads as the story of a campaign. A flag that is not listed must be false, so a
// case also fails when the judgement says too much.
constexpr std::size_t kImageBlocks = 1215;

UpdaterRun Exit(int status) {
  UpdaterRun run;
  run.exitStatus = status;
  run.starts = 1;
  return run;
}
// Status 20 alone would count as an unexpected end, as a case below shows; with hung set, only the
// hang may be reported.
UpdaterRun Hung() {
  UpdaterRun run = Exit(20);
  run.hung = true;
  return run;
}
// exitStatus keeps its default here, since a run ended by a signal has no status of its own.
UpdaterRun Signalled(int signal) {
  UpdaterRun run;
  run.signal = signal;
  return run;
}
UpdaterRun PortHeld(int status) {
  UpdaterRun run = Exit(status);
  run.portReopened = false;
  return run;
}

// With 1215 blocks in the image, the vector block comes last when 1215 - 1 = 1214 others precede
// it. A count of 200 is early.
TraceFacts Updated() { return ReadTrace("erase\nvector programmed after 1214 blocks\nmode app\n", true); }
TraceFacts ErasedOnly() { return ReadTrace("erase\n", true); }
TraceFacts Untouched() { return ReadTrace("", true); }

// A flash that differs is a mismatch only in the cases whose trace got as far as the vector block.
// After a mere erase the logger stays in its bootloader, and the same difference is not flagged.
TEST(Verdict, JudgesEveryWayACampaignCanEnd) {
  enum Flag { Recovered, FalseAccept, FlashMismatch, VectorEarly, IsHung, Unexpected, Held, Unrecovered };
  const struct {
    const char* what;
    std::vector<UpdaterRun> runs;
    TraceFacts trace;
    bool flashMatches;
    std::vector<Flag> flags;
  } cases[] = {
      {"updated at once", {Exit(0)}, Updated(), true, {Recovered}},
      {"updated by the second run", {Exit(46), Exit(0)}, Updated(), true, {Recovered}},
      {"success with the wrong flash", {Exit(0)}, Updated(), false, {FalseAccept, FlashMismatch}},
      {"failed, the logger left in its bootloader", {Exit(30), Exit(11), Exit(40)}, ErasedOnly(), false, {Unrecovered}},
      {"failed before any erase", {Exit(10)}, Untouched(), false, {Unrecovered}},
      {"failed, an application would start from a half image", {Exit(44)}, Updated(), false,
       {FlashMismatch, Unrecovered}},
      {"vectors before the other blocks", {Exit(0)},
       ReadTrace("erase\nvector programmed after 200 blocks\nvector programmed after 1214 blocks\n", true), true,
       {Recovered, VectorEarly}},
      {"hung", {Exit(11), Hung()}, ErasedOnly(), false, {IsHung}},
      {"status 1", {Exit(1)}, Untouched(), false, {Unexpected}},
      {"cancelled though nobody cancelled", {Exit(20)}, Untouched(), false, {Unexpected}},
      {"crashed", {Signalled(11)}, ErasedOnly(), false, {Unexpected}},
      {"port held after a failure", {PortHeld(30), Exit(0)}, Updated(), true, {Recovered, Held}},
  };
  for (const auto& c : cases) {
    const Verdict v = Judge(c.runs, c.trace, c.flashMatches, kImageBlocks);
    const auto has = [&](Flag f) { return std::find(c.flags.begin(), c.flags.end(), f) != c.flags.end(); };
    EXPECT_EQ(v.recovered, has(Recovered)) << c.what;
    EXPECT_EQ(v.falseAccept, has(FalseAccept)) << c.what;
    EXPECT_EQ(v.flashMismatch, has(FlashMismatch)) << c.what;
    EXPECT_EQ(v.vectorEarly, has(VectorEarly)) << c.what;
    EXPECT_EQ(v.hung, has(IsHung)) << c.what;
    EXPECT_EQ(v.unexpectedEnd, has(Unexpected)) << c.what;
    EXPECT_EQ(v.portHeld, has(Held)) << c.what;
    EXPECT_EQ(v.unrecovered, has(Unrecovered)) << c.what;
    // Recovery alone is the one good outcome. A campaign that recovered but held the port or
    // programmed the vectors early still failed.
    EXPECT_EQ(v.failed(), c.flags != std::vector<Flag>{Recovered}) << c.what;
    // The reason must be there exactly when the campaign failed.
    EXPECT_EQ(v.why.empty(), !v.failed()) << c.what << ": " << v.why;
  }
}

}  // namespace
}  // namespace vek::campaign
