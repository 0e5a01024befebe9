/*
 * Turns a worker notification, a code with one integer value, into the text to show and the places
 * it goes to; showing it is left to the caller. DescribeNotification chooses by code and hands
 * errors to ErrorMessage, which chooses by value. Texts about a firmware image take their class
 * and versions from the catalogue header. Where the image is SelectedImage, it is read when the
 * text is made, not when the notification was posted, so the selection must still be the one the
 * notification is about.
 */
#include "app/notification_text.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "firmware/catalogue.h"
#include "firmware/device_tables.h"
#include "link/evek.h"
#include "link/notification.h"

namespace vek {

// Formats twice: the first pass only measures, the second prints into a buffer of that length plus
// the terminator, so long texts are not cut. An empty result or a formatting error (n zero or
// negative) gives an empty string.
std::string Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  // The measuring pass uses up args, so the printing pass needs a copy made beforehand. Both lists
  // need their own va_end, also when nothing is printed.
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  std::string out;
  if (n > 0) {
    std::vector<char> buffer(static_cast<size_t>(n) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), fmt, again);
    out.assign(buffer.data(), static_cast<size_t>(n));
  }
  va_end(again);
  return out;
}

std::string StartText(std::string_view portText) {
  // A string_view need not end in a null character, so its length is passed as the precision.
  return Format("Start at serial port \"%.*s\"", static_cast<int>(portText.size()), portText.data());
}

namespace {

// The flags stand in the order report, status, message box.
constexpr NotificationOutputs kReport{true, false, false};
constexpr NotificationOutputs kReportStatus{true, true, false};
constexpr NotificationOutputs kAll{true, true, true};
constexpr NotificationOutputs kBoxOnly{false, false, true};

// Drops the upper half before a name lookup: 0x00010005 becomes 5, and -1 becomes 0xFFFF. The
// number printed beside the name is still the full value.
uint16_t Low16(int32_t v) { return static_cast<uint16_t>(v & 0xFFFF); }

// `fmt` must take one string and then four integers, in the order of the arguments below. It is
// not a literal here, so the compiler cannot check it against them as it does for other calls of
// Format.
std::string ImageText(const char* fmt, int32_t source) {
  const TBl3FileHeader h = FWGetHeader(source);
  return Format(fmt, ClassToStr(h.vek_class).c_str(), h.vek_verH, h.vek_verL, h.vek_bl, h.vek_bl_ver);
}

NotificationMessage ErrorMessage(int32_t error, std::string_view portText) {
  switch (error) {
    case err::kPortNotReady:
      return {Format("Aborted because serial port \"%.*s\" is not ready!", static_cast<int>(portText.size()),
                     portText.data()),
              kAll};
    case err::kPortIo: return {"Aborted because error when reading/writing to serial port!", kAll};
    case err::kCancelled: return {"Process cancelled!", kAll};
    case err::kNoUpdate: return {"Aborted because no update is available for this logger!", kAll};
    case err::kNotReady: return {"Aborted because the logger is not ready!", kAll};
    case err::kLastLineWrong: return {"Aborted because last line is wrong !", kAll};
    // Box only: the report gets its line, with the line number, from kConversionErrorAt.
    case err::kConversion: return {"Aborted because conversion error!", kBoxOnly};
    // No box here, because the window starts the update again after this error and a modal box
    // would hold that up until someone closed it.
    case err::kEchoMismatch: return {"Repeat because programming error!", kReportStatus};
    case err::kWrongClassAfterRestart: return {"Update was not successfull!", kAll};
    case err::kInvalidAnswer: return {"Aborted because the logger transmitted an invalid answer!", kAll};
    case err::kNoImage: return {"There is no update available or the logger has another update ID!", kAll};
    case 48: return {"Aborted because wrong answer from SD controller!", kAll};
    case 60: return {"Format was not successfull!", kAll};
    case err::kReadInfoOnly: return {"Only read update info!", kAll};
    case 71: return {"Invalid SN!", kAll};
    default: return {"Fatal Exception has occurred!", kAll};
  }
}

}  // namespace

std::optional<NotificationMessage> DescribeNotification(int32_t code, int32_t value, std::string_view portText) {
  switch (code) {
    case note::kSuccess: {
      const TBl3FileHeader h = FWGetHeader(SelectedImage.load());
      // "%.2d" pads the low version to two digits: 3 and 7 give "V3.07", 3 and 12 give "V3.12".
      return NotificationMessage{
          Format("Update %s V%d.%.2d succesfully completed.", ClassToStr(h.vek_class).c_str(), h.vek_verH, h.vek_verL),
          kAll};
    }
    // The value is printed as it came; the window limits it only for the progress bar.
    case note::kProgress: return NotificationMessage{Format("Progress %d%%", value), kReport};
    case note::kError: return ErrorMessage(value, portText);
    case note::kEchoMismatchAt:
      return NotificationMessage{Format("Aborted because programming error at line %d !", value), kReportStatus};
    case note::kConversionErrorAt:
      return NotificationMessage{Format("Aborted because conversion error at line  %d !", value), kReport};
    case note::kCommunicationRepeat:
      return NotificationMessage{"Repeat update because communication error!", kReportStatus};
    // At least three hexadecimal digits, padded with zeros: 26 is shown as "01A".
    case note::kSdTx: return NotificationMessage{Format("Wrong answer from SD controller [TX %.3X] !", value), kReport};
    case note::kSdRx: return NotificationMessage{Format("Wrong answer from SD controller [RX %.3X] !", value), kReport};
    case note::kDeviceClass:
      return NotificationMessage{Format("Class %d [%s]", value, ClassToStr(Low16(value)).c_str()), kReport};
    // Two bytes packed in one value, high version first: 517 is 0x0205 and gives "Version 2.5".
    // The low part is not padded, unlike in the image texts, and bits above the lower 16 are
    // ignored.
    case note::kDeviceVersion:
      return NotificationMessage{Format("Version %d.%d", (value >> 8) & 0xFF, value & 0xFF), kReport};
    case note::kPlatform:
      return NotificationMessage{Format("Platform %d [%s]", value, PlatformToStr(Low16(value)).c_str()), kReport};
    case note::kPrint:
      return NotificationMessage{Format("Print %d [%s]", value, PrintToStr(Low16(value)).c_str()), kReport};
    case note::kInfo: return NotificationMessage{Format("Info %d", value), kReport};
    case note::kUpdateClass:
      return NotificationMessage{Format("Update class %d [%s]", value, ClassToStr(Low16(value)).c_str()), kReport};
    // The value is ignored and the selected image is described, whereas kCheckImage below carries
    // the image to describe in its value.
    case note::kUpdateStart:
      return NotificationMessage{ImageText("Update %s V%d.%.2d BL%d.%d", SelectedImage.load()), kReportStatus};
    case note::kCheckImage: return NotificationMessage{ImageText("Check %s V%d.%.2d BL%d.%d", value), kReport};
    case note::kUpdateInfo: return NotificationMessage{Format("Update Info %.4X", value), kReport};
    case note::kFormat: return NotificationMessage{"Format..", kReportStatus};
    case note::kSerialNumber: return NotificationMessage{Format("SN %d [%d %d]", value, 0, 0), kReport};
    case note::kVectorTable:
      if (value == 0) return NotificationMessage{"Vector table is saved.", kReport};
      if (value == 1) return NotificationMessage{"Vector table is programmed.", kReport};
      return std::nullopt;
    default: return std::nullopt;
  }
}

}  // namespace vek
