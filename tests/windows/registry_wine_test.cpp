// The registry readers against Wine's registry. tests/stages/windows-test.sh writes the values with
// `wine reg add` into a fresh prefix and says here, in the environment, what must come out:
//   VEK_EXPECTED_COM_PORTS  the port list, comma-separated, in order
//   VEK_EXPECTED_INTERNAL   "true" or "false"
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/run_options_reader.h"
#include "ports/port_list.h"

namespace vek {
namespace {

std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> items;
  std::istringstream in(text);
  for (std::string item; std::getline(in, item, ',');) items.push_back(item);
  return items;
}

TEST(PortMapWineTest, VirtualComPortsInTheRegistrysOrder) {
  const char* expected = std::getenv("VEK_EXPECTED_COM_PORTS");
  ASSERT_NE(expected, nullptr);
  EXPECT_EQ(GetComPorts(ReadSystemPortMap()), SplitCommas(expected));
}

TEST(InternalModeWineTest, FollowsTheRegistryValue) {
  const char* expected = std::getenv("VEK_EXPECTED_INTERNAL");
  ASSERT_NE(expected, nullptr);
  ASSERT_TRUE(std::string(expected) == "true" || std::string(expected) == "false") << expected;
  EXPECT_EQ(IsInternal(), std::string(expected) == "true");
}

}  // namespace
}  // namespace vek
