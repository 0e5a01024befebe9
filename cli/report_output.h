// How the command-line updater shows a run: report lines "hh-nn-ss -> text", a progress bar
// in place of the progress lines on a terminal, or one JSON object per notification and a
// summary at the end (json_objects.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "app/update_record.h"
#include "ports/adapter_identity.h"
#include "session/failure_hint.h"

namespace vek::cli {

enum class OutputStyle { Plain, Terminal, Json };

using vek::FailureHint;

class ReportOutput {
 public:
  // `err` receives the hint lines, which stay off `out` so that the report lines keep their form.
  ReportOutput(std::FILE* out, OutputStyle style, std::string portLabel, std::FILE* err = stderr);

  // A line that is not a notification (the start line).
  void Line(const std::string& text, std::chrono::system_clock::time_point at);
  // A worker notification with its text (empty when the code shows nothing).
  void Notification(int32_t code, int32_t value, const std::string& text, std::chrono::system_clock::time_point at);
  // The same with a hint: a line on `err` in every style, and in JSON the fields "cause" and
  // "hint" of the notification's object.
  void Notification(int32_t code, int32_t value, const std::string& text, std::chrono::system_clock::time_point at,
                    const FailureHint& hint);
  // The adapter of the port an attempt opens and that port's device name: from then on, every
  // JSON object carries them as "adapter" (nothing when the system told nothing).
  void SetAdapter(const AdapterIdentity& adapter, const std::string& device);
  // The port as the run was given it (a device or an adapter's name), which every JSON object
  // carries as "port".
  void SetPort(const std::string& port) { port_ = port; }
  // How the run ended, from its record entry: in JSON the run's last object, "summary";
  // nothing in the other styles, whose last report line says it.
  void Summary(const UpdateRecordEntry& entry);
  // The number of records the selected image sends, for the progress bar.
  void SetRecordTotal(int32_t total) { recordTotal_ = total; }
  // Only the run's final report line, no progress bar (--quiet); nothing changes in JSON.
  void SetQuiet(bool quiet) { quiet_ = quiet; }
  // An attempt ended and another follows.
  void AttemptEnded();
  // The run ended: its final line where it was held back (JSON, --quiet), then, with
  // `leftInBootloader`, a line on `err` in every style (led by the port's label when several
  // ports share the output); in JSON the final object carries "left_in_bootloader": true.
  void RunEnded(const FailureHint* leftInBootloader);
  // Ends a progress bar line so that what follows starts on a fresh line, and prints the final
  // notification's object that JSON holds back until then.
  void Finish();
  ~ReportOutput();
  ReportOutput(const ReportOutput&) = delete;
  ReportOutput& operator=(const ReportOutput&) = delete;

 private:
  std::string EventJson(std::optional<std::pair<int32_t, int32_t>> codeAndValue, const std::string& text,
                        std::chrono::system_clock::time_point at, const FailureHint* hint);
  void ClearBar();
  void DrawBar(int32_t percent);
  void PrintHeldFinal();
  void PrintLine(const std::string& text, std::chrono::system_clock::time_point at);
  void PrintHint(const std::string& text);

  // The final notification of an attempt, in JSON: held until the attempt's end, for what the
  // session tells of the run's end after it.
  struct HeldEvent {
    int32_t code;
    int32_t value;
    std::string text;
    std::chrono::system_clock::time_point at;
    std::optional<FailureHint> hint;
  };
  std::optional<HeldEvent> heldFinal_;
  bool leftInBootloader_ = false;
  bool quiet_ = false;
  // --quiet: the line of the latest final notification, printed once the run has ended.
  std::optional<std::pair<std::string, std::chrono::system_clock::time_point>> quietFinal_;
  std::optional<std::string> quietHint_;  // its hint, which follows it

  std::FILE* out_;
  std::FILE* err_;
  OutputStyle style_;
  std::string label_;  // "[port] " when several ports share the output, else empty
  std::string port_;
  AdapterIdentity adapter_;
  std::string device_;
  int32_t recordTotal_ = 0;
  bool lastClassWasBootloader_ = false;  // whose version a version notification tells
  bool barShown_ = false;
  int32_t lastPercent_ = 0;
  std::optional<std::chrono::steady_clock::time_point> programmingSince_;
};

// The progress bar's line, made to fit `width` columns: the bar gives up columns down to its
// narrowest first, then the elapsed time goes, then the records, then the time left; the label
// and the per cent stay (cut only where nothing else is left). `records`, `elapsed` and `left`
// are the texts after the per cent, each empty when unknown.
std::string ProgressBarLine(const std::string& label, int32_t percent, const std::string& records,
                            const std::string& elapsed, const std::string& left, int width);

// The identity as the "adapter" object of --json (AdapterObject), as text.
std::string AdapterJson(const AdapterIdentity& adapter, const std::string& device);

// "hh-nn-ss", local time.
std::string TimeStamp(std::chrono::system_clock::time_point at);

}  // namespace vek::cli
