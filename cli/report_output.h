// How the command-line updater shows a run: report lines "hh-nn-ss -> text", a progress bar
// in place of the progress lines on a terminal, or one JSON object per notification.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace vek::cli {

enum class OutputStyle { Plain, Terminal, Json };

class ReportOutput {
 public:
  ReportOutput(std::FILE* out, OutputStyle style, std::string portLabel);

  // A line that is not a notification (the start line).
  void Line(const std::string& text, std::chrono::system_clock::time_point at);
  // A worker notification with its text (empty when the code shows nothing).
  void Notification(int32_t code, int32_t value, const std::string& text, std::chrono::system_clock::time_point at);
  // The number of records the selected image sends, for the progress bar.
  void SetRecordTotal(int32_t total) { recordTotal_ = total; }
  // Ends a progress bar line so that what follows starts on a fresh line.
  void Finish();

 private:
  void ClearBar();
  void DrawBar(int32_t percent);

  std::FILE* out_;
  OutputStyle style_;
  std::string label_;  // "[port] " when several ports share the output, else empty
  int32_t recordTotal_ = 0;
  bool barShown_ = false;
  int32_t lastPercent_ = 0;
  std::optional<std::chrono::steady_clock::time_point> programmingSince_;
};

// "hh-nn-ss", local time.
std::string TimeStamp(std::chrono::system_clock::time_point at);

}  // namespace vek::cli
