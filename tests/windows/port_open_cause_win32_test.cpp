// What a failed open of a COM port tells the user on Windows: a port held by another program
// is reported as "access denied" there, so that code means busy, not a missing permission.
#include "firmware/windows_prelude.h"

#include <gtest/gtest.h>

#include "link/serial_port.h"

namespace vek {
namespace {

TEST(PortOpenCauseWin32Test, ErrorCodesOfTheOpen) {
  const struct {
    DWORD error;
    PortOpenCause cause;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, PortOpenCause::NoSuchDevice},
      {ERROR_PATH_NOT_FOUND, PortOpenCause::NoSuchDevice},
      {ERROR_ACCESS_DENIED, PortOpenCause::Busy},
      {ERROR_SHARING_VIOLATION, PortOpenCause::Busy},
      {ERROR_GEN_FAILURE, PortOpenCause::Other},
      {ERROR_INVALID_FUNCTION, PortOpenCause::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(CauseOfOpenError(c.error), c.cause) << c.error;
}

TEST(PortOpenCauseWin32Test, APortThatDoesNotExistIsNoSuchDevice) {
  PortOpenFailure failure;
  EXPECT_EQ(OpenPort("COM241", kLoggerBaud, failure), nullptr);
  EXPECT_EQ(failure.cause, PortOpenCause::NoSuchDevice) << failure.text;
  EXPECT_NE(failure.text.find("COM241"), std::string::npos) << failure.text;
}

}  // namespace
}  // namespace vek
