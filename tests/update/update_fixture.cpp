/*
 * Builds firmware files and record lines, drives one update worker against a simulated logger and
 * gathers the outcome. A run passes from the simulator's port through the worker to a notification
 * queue, which is drained up to the final notification; trace and flash are read after the
 * simulator has stopped. The worker takes its image from global state, so SetUp and TearDown both
 * reset it, and a test that wants a loaded file must prepare it before the run.
 */
#include "update_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "firmware/catalogue.h"
#include "firmware/embedded_image.h"
#include "link/notification_queue.h"
#include "link/run_options.h"
#include "link/vek720_comm_thread.h"

namespace vek::test {

namespace {
// A full update against the unpaced simulator takes a few seconds; this only catches a hang.
constexpr std::chrono::milliseconds kRunBound{60000};
}  // namespace

// Binary mode keeps the CRLF endings exactly as written on every platform.
std::string WriteFirmwareFile(const std::string& dir, const std::string& name, const std::vector<std::string>& header,
                              const std::vector<std::string>& lines) {
  const std::string path = dir + "/" + name;
  std::ofstream f(path, std::ios::binary);
  for (const auto& l : header) f << l << "\r\n";
  for (const auto& l : lines) f << l << "\r\n";
  return path;
}

std::vector<std::string> EmbeddedHeaderLines() {
  return {"bootloader=3", "bootloader version=0", "class=26133", "versionH=3",
          "versionL=26",  "platform=15",          "print=19",    "date=25.10.2017 17:08:24"};
}

std::vector<std::string> EmbeddedLines() { return {EmbeddedFWLines.begin(), EmbeddedFWLines.end()}; }

// The address field counts 64-byte blocks, not bytes: block 0x0200 stands for byte address 0x8000.
std::string DataLine(uint16_t block, uint8_t fill) {
  HexCodec c;
  c.HexRecord[0] = 64;
  c.HexRecord[1] = static_cast<uint8_t>(block >> 8);
  c.HexRecord[2] = static_cast<uint8_t>(block);
  c.HexRecord[3] = 0;
  for (int i = 0; i < 64; ++i) c.HexRecord[static_cast<size_t>(4 + i)] = fill;
  c.FormatHexRecord();
  return c.HexLine;
}

// Assembles the text by hand because the codec's buffer does not serve every length wanted here.
// The length must fit in one byte, or the count field no longer matches the data.
std::string RecordLine(uint8_t type, uint16_t address, std::size_t length, uint8_t fill) {
  std::vector<uint8_t> bytes{static_cast<uint8_t>(length), static_cast<uint8_t>(address >> 8),
                             static_cast<uint8_t>(address), type};
  bytes.insert(bytes.end(), length, fill);
  uint8_t sum = 0;
  for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
  // The checksum brings the sum of all bytes to 0 modulo 256. For 16 bytes of 0x5A at 0x0200 the
  // sum is 0xB2 and the checksum 0x4E; a sum of 0 gives 0x100, which the cast turns into 0.
  bytes.push_back(static_cast<uint8_t>(0x100 - sum));
  std::string line = ":";
  for (uint8_t b : bytes) {
    line += HexNibbleChar(static_cast<uint8_t>(b >> 4));
    line += HexNibbleChar(b);
  }
  return line;
}

void UpdateTest::SetUp() {
  ResetRunOptions();
  SelectedImage = -1;
  LoadedFileLines.clear();
  LoadedFileHeader = TBl3FileHeader{};
  char tmpl[] = "/tmp/vek-update-test-XXXXXX";
  // mkdtemp writes the final name into tmpl, hence a writable array. A failure here keeps the test
  // body from running.
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  tempDir = tmpl;
}

void UpdateTest::TearDown() {
  ResetRunOptions();
  SelectedImage = -1;
  LoadedFileLines.clear();
  LoadedFileHeader = TBl3FileHeader{};
  std::filesystem::remove_all(tempDir);
}

Notes UpdateTest::RunWorker(SimProcess& sim, int32_t source) {
  // Only -1 is applied here; for source 0 the caller must already have loaded the file and
  // selected it.
  if (source == -1) SelectedImage = -1;
  NotificationQueue queue;
  CreateCommThread<TVEK720cCommThread>(&queue, 0, sim.port());
  Notes notes;
  // The bound applies to each wait, not to the whole run. An empty result ends the loop without a
  // final notification, which the check below reports as a hang.
  while (auto n = queue.wait(kRunBound)) {
    notes.emplace_back(n->code, n->value);
    if (IsFinalNotification(n->code)) break;
  }
  EXPECT_TRUE(!notes.empty() && IsFinalNotification(notes.back().first)) << "the worker hung";
  // The worker holds the address of the local queue, so it has to be gone before this function
  // returns.
  EXPECT_TRUE(TCommThread::WaitUntilNoneLive(kRunBound));
  return notes;
}

RunResult UpdateTest::Run(const std::vector<std::string>& simArgs, int32_t source) {
  SimProcess sim(simArgs);
  RunResult r;
  r.notes = RunWorker(sim, source);
  sim.stop();
  r.trace = sim.trace();
  r.flash = sim.flash();
  return r;
}

std::map<uint32_t, std::array<uint8_t, 64>> UpdateTest::ExpectedFlash(const std::vector<std::string>& lines) {
  std::map<uint32_t, std::array<uint8_t, 64>> blocks;
  HexCodec c;
  for (const auto& l : lines) {
    c.HexLine = l;
    // Skips lines that do not parse, data of other lengths and other record types.
    if (!c.ParseHexRecord() || c.HexRecord[0] != 64 || c.HexRecord[3] != 0) continue;
    std::array<uint8_t, 64> data{};
    for (size_t i = 0; i < 64; ++i) data[i] = c.HexRecord[4 + i];
    // Block number to byte address: 0x03DF * 64 is 0xF7C0. A repeated block keeps its last data.
    blocks[static_cast<uint32_t>(c.HexRecord[1] << 8 | c.HexRecord[2]) * 64] = data;
  }
  return blocks;
}

void UpdateTest::ExpectFlashHoldsImage(const RunResult& r, const std::vector<std::string>& lines) {
  const auto expected = ExpectedFlash(lines);
  size_t matching = 0;
  for (const auto& [address, data] : expected) {
    const auto it = r.flash.find(address);
    if (it == r.flash.end()) {
      ADD_FAILURE() << "block " << std::hex << address << " missing from the logger's flash";
      continue;
    }
    if (it->second != data) ADD_FAILURE() << "block " << std::hex << address << " differs";
    ++matching;
  }
  EXPECT_EQ(matching, expected.size());
  // Besides the image only the block that holds the update class in region 0 may be there.
  EXPECT_LE(r.flash.size(), expected.size() + 1);
}

std::vector<int32_t> ValuesOf(const Notes& notes, int32_t code) {
  std::vector<int32_t> v;
  for (const auto& [c, value] : notes)
    if (c == code) v.push_back(value);
  return v;
}

// rfind with position 0 matches at the start of the line only.
std::vector<std::string> TraceLines(const std::vector<std::string>& trace, const std::string& prefix) {
  std::vector<std::string> v;
  for (const auto& l : trace)
    if (l.rfind(prefix, 0) == 0) v.push_back(l);
  return v;
}

}  // namespace vek::test
