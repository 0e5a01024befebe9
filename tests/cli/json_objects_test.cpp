// What every --json object shares, and the objects of a run as ReportOutput makes them: the
// frame with its time in UTC whatever the zone, text from outside made safe for a terminal,
// the class objects telling the application from the bootloader, and the run's summary.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/json_objects.h"
#include "cli/report_output.h"

namespace vek::cli {
namespace {

using namespace std::chrono;

const system_clock::time_point kAt = sys_days{year{2027} / January / 2} + hours(19) + milliseconds(123);

// The local zone, set for one test: a time written as local would be off by hours.
class InZone {
 public:
  explicit InZone(const char* zone) {
    if (const char* was = std::getenv("TZ")) saved_ = was;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~InZone() {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

TEST(JsonObjectsTest, TheFrameCarriesTheSchemaTheTypeAndTheTimeInUtc) {
  for (const char* zone : {"UTC0", "EST5EDT", "NZST-12"}) {
    SCOPED_TRACE(zone);
    const InZone inZone(zone);
    EXPECT_EQ(JsonObject("summary", kAt).dump(),
              R"({"schema":1,"time":"2027-01-02T19:00:00.123Z","type":"summary"})");
  }
}

TEST(JsonObjectsTest, OutsideTextReachesNoTerminalRawAndOddBytesCannotThrow) {
  nlohmann::json j = JsonObject("port", kAt);
  j["product"] = "\xc2\x9b" "2J \xe2\x80\xae" "evil \x1b[31m \xff";
  const std::string line = JsonLine(j);
  for (const char* raw : {"\x1b", "\xc2\x9b", "\xe2\x80\xae", "\xff"})
    EXPECT_EQ(line.find(raw), std::string::npos) << "raw bytes " << raw << " in " << line;
  EXPECT_EQ(nlohmann::json::parse(line)["product"], "\xc2\x9b" "2J \xe2\x80\xae" "evil \x1b[31m \xef\xbf\xbd");
}

// The objects a ReportOutput writes, parsed.
class ReportJson {
 public:
  ReportJson() : file_(open_memstream(&buffer_, &size_)), out_(file_, OutputStyle::Json, "", file_) {}
  ~ReportJson() {
    std::fclose(file_);
    std::free(buffer_);
  }
  ReportOutput& out() { return out_; }
  std::vector<nlohmann::json> Objects() {
    std::fflush(file_);
    std::vector<nlohmann::json> objects;
    const std::string written(buffer_, size_);
    for (size_t from = 0, to; (to = written.find('\n', from)) != std::string::npos; from = to + 1)
      objects.push_back(nlohmann::json::parse(written.substr(from, to - from)));
    return objects;
  }

 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
  std::FILE* file_;
  ReportOutput out_;
};

// The bootloader (51202, BL3) answers first; after the restart the application (26133) does.
// A version belongs to the class before it.
TEST(ReportOutputJsonTest, ClassesAndTheirVersionsTellTheApplicationFromTheBootloader) {
  ReportJson report;
  report.out().SetPort("serial:FT1234AB");
  const struct {
    int32_t code, value;
    const char* firmware;  // nullptr: the object has none
  } notes[] = {
      {20, 26133, "application"}, {21, 0x0319, "application"}, {20, 51200, "bootloader"},
      {21, 0x0300, "bootloader"}, {22, 15, nullptr},            {20, 51202, "bootloader"},
      {1, 50, nullptr},           {20, 26133, "application"},   {0, 0, nullptr},
  };
  for (const auto& n : notes) report.out().Notification(n.code, n.value, "text", kAt);
  // The final notification's object waits for the run's end.
  report.out().Finish();
  const auto objects = report.Objects();
  ASSERT_EQ(objects.size(), std::size(notes));
  for (size_t i = 0; i < objects.size(); ++i) {
    SCOPED_TRACE(objects[i].dump());
    EXPECT_EQ(objects[i]["type"], "event");
    EXPECT_EQ(objects[i]["port"], "serial:FT1234AB");
    EXPECT_EQ(objects[i].value("firmware", "(none)"), notes[i].firmware != nullptr ? notes[i].firmware : "(none)");
  }
}

TEST(ReportOutputJsonTest, TheSummaryTellsHowTheRunEnded) {
  UpdateRecordEntry updated;
  updated.start = kAt;
  updated.end = kAt + milliseconds(38250);
  updated.image = ImageFacts{"embedded", "3.26", std::string(64, 'a')};
  updated.exitStatus = 0;
  updated.word = "updated";
  updated.repeats = 2;
  UpdateRecordEntry notOpened;
  notOpened.start = notOpened.end = kAt;
  notOpened.exitStatus = 10;
  notOpened.word = "port-not-opened";

  ReportJson report;
  report.out().SetPort("/dev/ttyUSB0");
  report.out().SetAdapter({"0403", "6001", "FT1234AB", "", "", ""}, "/dev/ttyUSB0");
  report.out().Summary(updated);
  report.out().Summary(notOpened);
  const auto objects = report.Objects();
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0].dump(),
            R"({"adapter":{"device":"/dev/ttyUSB0","product_id":"6001","serial_number":"FT1234AB","vendor_id":"0403"},)"
            R"("duration_s":38.25,"exit_status":0,"image":{"name":"embedded","sha256":")" + std::string(64, 'a') +
                R"(","version":"3.26"},"port":"/dev/ttyUSB0","repeats":2,"schema":1,)"
                R"("time":"2027-01-02T19:00:38.373Z","type":"summary","word":"updated"})");
  EXPECT_EQ(objects[1]["exit_status"], 10);
  EXPECT_EQ(objects[1]["word"], "port-not-opened");
  EXPECT_TRUE(objects[1]["image"].is_null());
  EXPECT_EQ(objects[1]["duration_s"], 0.0);

  // Report lines say the end themselves: no summary there.
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* plain = open_memstream(&buffer, &size);
  ASSERT_NE(plain, nullptr);
  ReportOutput(plain, OutputStyle::Plain, "", plain).Summary(updated);
  std::fclose(plain);
  EXPECT_EQ(size, 0u);
  std::free(buffer);
}

}  // namespace
}  // namespace vek::cli
