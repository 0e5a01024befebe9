/*
 * Checks that a bare COM name gains the device prefix, that a name already prefixed, with either
 * slash, stays unchanged, and that a failed open says why.
 */
#include <gtest/gtest.h>

#include <string>

#include "link/serial_port.h"

namespace vek {
namespace {

TEST(PortDevicePathWin32Test, PortNamesOpenInTheDeviceNamespace) {
  struct Case {
    const char* name;
    const char* path;
  } cases[] = {
      {"COM5", "\\\\.\\COM5"},
      {"COM12", "\\\\.\\COM12"},  // above COM9 only the device namespace finds the port
      {"\\\\.\\COM3", "\\\\.\\COM3"},
      {"//./COM4", "//./COM4"},
  };
  for (const auto& c : cases) EXPECT_EQ(PortDevicePath(c.name), c.path) << c.name;
}

TEST(PortDevicePathWin32Test, APortThatDoesNotExistDoesNotOpen) {
  std::string why;
  // Holds only where no COM241 exists; failure is a null port plus text in why.
  EXPECT_EQ(OpenPort("COM241", kLoggerBaud, &why), nullptr);
  EXPECT_NE(why.find("cannot open"), std::string::npos) << why;
}

}  // namespace
}  // namespace vek
