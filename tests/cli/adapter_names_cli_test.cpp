// Ports named by their adapter on the command line: the listing that shows the names to use,
// and the adapter in every event of --json.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/port_listing.h"
#include "cli/report_output.h"

namespace vek::cli {
namespace {

using ::testing::HasSubstr;

// Compares the text and JSON forms of a port list, and the adapter object in report events, with
// exact expected strings. This one fully described port is shared by the tests; the others are
// written in place with fields left empty, to show what drops out. Its adapter fields run vendor
// id, product id, serial number, manufacturer, product, location, so reordering them breaks every
// expectation here.
const std::vector<ListedPort> kPresent{
    {"/dev/ttyUSB0", {"0403", "6001", "FT1234AB", "FTDI", "FT232R USB UART", "pci-0000:00:14.0-usb-0:2:1.0-port0"}},
};

TEST(PortListingTest, EachPortOnItsOwnLineWithItsAdapterIndentedBelow) {
  EXPECT_EQ(PortListing({}), "");
  // Three degrees of knowledge: everything known; no serial number, manufacturer or location, so
  // no "by" and no --port line; nothing known, so the device line stands alone.
  EXPECT_EQ(PortListing({kPresent[0], {"/dev/ttyACM0", {"1d6b", "0104", "", "", "Gadget Serial", ""}},
                         {"/dev/ttyUSB4", {}}}),
            "/dev/ttyUSB0\n"
            "  adapter: usb 0403:6001, serial number FT1234AB, FT232R USB UART by FTDI\n"
            "  --port serial:FT1234AB\n"
            "  --port location:pci-0000:00:14.0-usb-0:2:1.0-port0\n"
            "/dev/ttyACM0\n"
            "  adapter: usb 1d6b:0104, Gadget Serial\n"
            "/dev/ttyUSB4\n");
}

// --list-ports --json: the names --port takes in the listing's order, the device first; the
// adapter's own text as it is, which JSON's escapes carry.
TEST(PortListingTest, JsonHasAnObjectPerPortWithTheNamesToUse) {
  // 365 days of 24 hours after the 1970 epoch, which gives the fixed 1971-01-01T00:00:00.000Z
  // expected below.
  const auto at = std::chrono::system_clock::time_point{} + std::chrono::hours(24 * 365);
  EXPECT_EQ(PortListingJson({}, at), "");
  const std::string lines =
      PortListingJson({kPresent[0], {"/dev/ttyACM0", {"1d6b", "0104", "", "", "Gadget\n", "pci-0000:00:14.0-usb-0:3:1.0"}},
                       {"COM4", {}}},
                      at);
  // The whole text is compared, so key order counts too. The first adapter is built with
  // AdapterJson, whose exact form AdapterJsonTest pins down; the other two are spelled out. The
  // newline in "Gadget\n" has to come out escaped, or it would split the object over two lines.
  EXPECT_EQ(lines,
            "{\"adapter\":" + AdapterJson(kPresent[0].adapter, "/dev/ttyUSB0") +
                ",\"names\":[\"/dev/ttyUSB0\",\"serial:FT1234AB\",\"location:pci-0000:00:14.0-usb-0:2:1.0-port0\"],"
                "\"port\":\"/dev/ttyUSB0\",\"schema\":1,\"time\":\"1971-01-01T00:00:00.000Z\",\"type\":\"port\"}\n"
                "{\"adapter\":{\"device\":\"/dev/ttyACM0\",\"location\":\"pci-0000:00:14.0-usb-0:3:1.0\",\"product\":"
                "\"Gadget\\n\",\"product_id\":\"0104\",\"vendor_id\":\"1d6b\"},"
                "\"names\":[\"/dev/ttyACM0\",\"location:pci-0000:00:14.0-usb-0:3:1.0\"],"
                "\"port\":\"/dev/ttyACM0\",\"schema\":1,\"time\":\"1971-01-01T00:00:00.000Z\",\"type\":\"port\"}\n"
                "{\"adapter\":{\"device\":\"COM4\"},\"names\":[\"COM4\"],\"port\":\"COM4\",\"schema\":1,"
                "\"time\":\"1971-01-01T00:00:00.000Z\",\"type\":\"port\"}\n");
}

// A script reading the list gets no line when there is no port; a person is told on stderr.
TEST(PortListingTest, NoPortIsSaidOnStandardErrorAndListsNothing) {
  const struct {
    std::vector<ListedPort> ports;
    std::string out, err;
  } cases[] = {
      {{}, "", "vek720-update: no serial port of a logger found; plug the logger's adapter in\n"},
      {{{"/dev/ttyACM0", {}}}, "/dev/ttyACM0\n", ""},
  };
  for (const auto& c : cases) {
    char *outText = nullptr, *errText = nullptr;
    size_t outSize = 0, errSize = 0;
    std::FILE* out = open_memstream(&outText, &outSize);
    std::FILE* err = open_memstream(&errText, &errSize);
    ASSERT_TRUE(out != nullptr && err != nullptr);
    ListPorts(c.ports, out, err);
    // Closing comes before reading: open_memstream only makes the pointer and size valid after a
    // flush or close. The buffers then belong to the test, which frees them.
    std::fclose(out);
    std::fclose(err);
    EXPECT_EQ(std::string(outText, outSize), c.out);
    EXPECT_EQ(std::string(errText, errSize), c.err);
    std::free(outText);
    std::free(errText);
  }
}

TEST(AdapterJsonTest, OnlyTheFieldsTheSystemToldAndOddBytesReplaced) {
  EXPECT_EQ(AdapterJson(kPresent[0].adapter, "/dev/ttyUSB0"),
            "{\"device\":\"/dev/ttyUSB0\",\"location\":\"pci-0000:00:14.0-usb-0:2:1.0-port0\","
            "\"manufacturer\":\"FTDI\",\"product\":\"FT232R USB UART\",\"product_id\":\"6001\","
            "\"serial_number\":\"FT1234AB\",\"vendor_id\":\"0403\"}");
  // The byte 0xff cannot occur in UTF-8, so it becomes U+FFFD, the bytes ef bf bd. The empty
  // serial number, product and location leave no key behind.
  EXPECT_EQ(AdapterJson({"1a86", "7523", "", "\xff", "", ""}, "COM4"),
            "{\"device\":\"COM4\",\"manufacturer\":\"\xef\xbf\xbd\",\"product_id\":\"7523\",\"vendor_id\":\"1a86\"}");
}

// Every event of a run carries the adapter its attempt found, from the attempt's start on.
TEST(AdapterJsonTest, EveryEventAfterTheAttemptStartedCarriesTheAdapter) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* report = open_memstream(&buffer, &size);
  ASSERT_NE(report, nullptr);
  {
    // The same stream is passed twice, so events and the hint land in one buffer in the order
    // written. The inner scope ends the object before its stream is closed.
    ReportOutput out(report, OutputStyle::Json, "", report);
    const auto at = std::chrono::system_clock::now();
    // Written before SetAdapter, so this event must have no adapter.
    out.Line("before", at);
    out.SetAdapter(kPresent[0].adapter, "/dev/ttyUSB0");
    out.Line("start", at);
    out.Notification(1, 2, "note", at);
    out.Notification(3, 4, "failed", at, {"busy", "close it"});
  }
  std::fclose(report);
  const std::string written(buffer, size);
  std::free(buffer);
  const std::string adapter = "\"adapter\":" + AdapterJson(kPresent[0].adapter, "/dev/ttyUSB0");
  std::vector<std::string> lines;
  // Only text ended by a newline is collected; an unfinished last line would be missing from the
  // count below.
  for (size_t from = 0, to; (to = written.find('\n', from)) != std::string::npos; from = to + 1)
    lines.push_back(written.substr(from, to - from));
  ASSERT_EQ(lines.size(), 5u) << written;  // the hint's own line last
  EXPECT_THAT(lines[0], ::testing::Not(HasSubstr("adapter")));
  // Stops at 4 because the fifth line is the hint, not an event.
  for (size_t i = 1; i < 4; ++i) EXPECT_THAT(lines[i], HasSubstr(adapter)) << lines[i];
  EXPECT_THAT(lines[3], HasSubstr("\"cause\":\"busy\""));
}

}  // namespace
}  // namespace vek::cli
