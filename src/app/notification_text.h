// What the program says for each worker notification: the texts the report, the status bar
// and the message boxes show, shared by the desktop and the command-line front ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vek {

// Where a notification's text goes, in this order: report line, status bar, message box.
struct NotificationOutputs {
  bool report = false;
  bool status = false;
  bool messageBox = false;
};

struct NotificationMessage {
  std::string text;
  NotificationOutputs outputs;
};

// The text of a notification and where it goes; nothing for a code that shows nothing
// (an unknown code, 40 with a value other than 0 or 1). Code 10 is looked up by its error
// code; `portText` fills the text of error 10. Image headers come from the catalogue.
std::optional<NotificationMessage> DescribeNotification(int32_t code, int32_t value, std::string_view portText);

// "Start at serial port "%s"".
std::string StartText(std::string_view portText);

// printf-style formatting into a std::string, for the fixed texts.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vek
