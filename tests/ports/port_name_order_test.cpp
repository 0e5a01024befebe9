// The order of port names: prefix as text, then the number it ends in as a number.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ports/port_name_order.h"

namespace vek {
namespace {

struct OrderCase {
  const char* first;
  const char* second;
};

TEST(PortNameOrderTest, FirstComesBeforeSecond) {
  const OrderCase cases[] = {
      {"ttyUSB2", "ttyUSB10"},     // a plain text order puts ttyUSB10 first
      {"ttyUSB9", "ttyUSB10"},     //
      {"ttyUSB0", "ttyUSB1"},      //
      {"ttyACM10", "ttyUSB0"},     // the prefix decides before the number
      {"ttyS10", "ttyUSB1"},       //
      {"rfcomm0", "ttyS0"},        //
      {"ttyUSB", "ttyUSB0"},       // no number before any number
      {"ttyUSB01", "ttyUSB1"},     // the same number: the text decides, so the order stays strict
      {"ttyUSB1", "ttyUSB002"},    // leading zeros do not count
      {"ttyUSB99999999999999999999", "ttyUSB100000000000000000000"},  // past 64 bits
      {"", "ttyS0"},
  };
  for (const OrderCase& c : cases) {
    EXPECT_TRUE(PortNameLess(c.first, c.second)) << c.first << " before " << c.second;
    EXPECT_FALSE(PortNameLess(c.second, c.first)) << c.second << " not before " << c.first;
  }
}

TEST(PortNameOrderTest, NoNameComesBeforeItself) {
  for (const char* name : {"ttyUSB10", "ttyS0", "ttyUSB", "", "007"}) EXPECT_FALSE(PortNameLess(name, name)) << name;
}

TEST(PortNameOrderTest, SortsAsAPersonCounts) {
  std::vector<std::string> names{"ttyUSB10", "ttyS1", "ttyUSB2", "ttyACM0", "ttyUSB1", "ttyS10", "ttyS2", "ttyACM11"};
  std::sort(names.begin(), names.end(), PortNameLess);
  EXPECT_EQ(names, (std::vector<std::string>{"ttyACM0", "ttyACM11", "ttyS1", "ttyS2", "ttyS10", "ttyUSB1", "ttyUSB2",
                                             "ttyUSB10"}));
}

}  // namespace
}  // namespace vek
