#include "cli/report_output.h"

#include <algorithm>
#include <ctime>
#include <utility>
#include <nlohmann/json.hpp>

#include "cli/json_objects.h"
#include "cli/display_width.h"
#include "cli/terminal_redraw.h"
#include "link/notification.h"
#include "link/notification_queue.h"
#include "link/protocol.h"

namespace vek::cli {

namespace {
// Width of the bar itself, in characters, where the terminal has room for it; never below the
// narrowest while details are still shown, since the bar is what the eye follows.
constexpr int kBarWidth = 30;
constexpr int kNarrowestBar = 10;

// Records sent at `percent` of the programming: the worker tells only the percent, which it
// makes as sent * 99 / total, so this is within one percent's worth of records of the truth.
int32_t RecordsSent(int32_t percent, int32_t total) {
  return percent >= 100 ? total : static_cast<int32_t>(static_cast<int64_t>(percent) * total / 99);
}

// Minutes are not carried into hours: 3725 seconds give "62:05".
std::string Clock(std::chrono::seconds s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld", static_cast<long long>(s.count() / 60),
                static_cast<long long>(s.count() % 60));
  return buf;
}
}  // namespace

std::string TimeStamp(std::chrono::system_clock::time_point at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &t);  // the C runtime's thread-safe form, arguments swapped
#else
  localtime_r(&t, &local);
#endif
  char buf[16];
  std::strftime(buf, sizeof buf, "%H-%M-%S", &local);
  return buf;
}

std::string AdapterJson(const AdapterIdentity& adapter, const std::string& device) {
  return JsonLine(AdapterObject(adapter, device));
}

ReportOutput::ReportOutput(std::FILE* out, OutputStyle style, std::string portLabel, std::FILE* err)
    : out_(out), err_(err), style_(style), label_(std::move(portLabel)) {}

void ReportOutput::SetAdapter(const AdapterIdentity& adapter, const std::string& device) {
  adapter_ = adapter;
  device_ = device;
}

// One object of --json; `code` and `value` are null for a line that is no notification.
std::string ReportOutput::EventJson(std::optional<std::pair<int32_t, int32_t>> codeAndValue, const std::string& text,
                                    std::chrono::system_clock::time_point at, const FailureHint* hint) {
  nlohmann::json j = JsonObject("event", at);
  j["port"] = port_;
  j["code"] = nullptr;
  j["value"] = nullptr;
  j["text"] = text;
  if (codeAndValue) {
    const auto [code, value] = *codeAndValue;
    j["code"] = code;
    j["value"] = value;
    if (code == note::kProgress && recordTotal_ > 0) {
      j["records_sent"] = RecordsSent(value, recordTotal_);
      j["record_total"] = recordTotal_;
    }
    // The application and the bootloader both answer with a class and then their version:
    // which of them it was, so that a script need not know the bootloaders' class numbers.
    if (code == note::kDeviceClass)
      lastClassWasBootloader_ = protocol::IsBootloaderClass(static_cast<uint16_t>(value));
    if (code == note::kDeviceClass || code == note::kDeviceVersion)
      j["firmware"] = lastClassWasBootloader_ ? "bootloader" : "application";
  }
  if (!adapter_.empty()) j["adapter"] = AdapterObject(adapter_, device_);
  if (hint != nullptr) {
    j["cause"] = hint->cause;
    j["hint"] = hint->text;
  }
  if (codeAndValue && IsFinalNotification(codeAndValue->first) && leftInBootloader_) j["left_in_bootloader"] = true;
  return JsonLine(j);
}

void ReportOutput::Summary(const UpdateRecordEntry& entry) {
  if (style_ != OutputStyle::Json) return;
  nlohmann::json j = JsonObject("summary", entry.end);
  j["port"] = port_;
  if (!adapter_.empty()) j["adapter"] = AdapterObject(adapter_, device_);
  j["exit_status"] = entry.exitStatus;
  j["word"] = entry.word;
  // Null when the run chose no image (the port never opened, no image fits).
  j["image"] = nullptr;
  if (entry.image)
    j["image"] = {{"name", entry.image->name}, {"version", entry.image->version}, {"sha256", entry.image->sha256}};
  j["repeats"] = entry.repeats;
  if (leftInBootloader_) j["left_in_bootloader"] = true;
  j["duration_s"] =
      static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(entry.end - entry.start).count()) /
      1000.0;
  std::fprintf(out_, "%s\n", JsonLine(j).c_str());
  std::fflush(out_);
}

void ReportOutput::PrintHeldFinal() {
  if (!heldFinal_) return;
  const HeldEvent held = std::move(*heldFinal_);
  heldFinal_.reset();
  std::fprintf(out_, "%s\n",
               EventJson(std::make_pair(held.code, held.value), held.text, held.at, held.hint ? &*held.hint : nullptr)
                   .c_str());
  std::fflush(out_);
}

ReportOutput::~ReportOutput() { PrintHeldFinal(); }

void ReportOutput::AttemptEnded() {
  // Not the run's last line; a hint is never lost.
  quietFinal_.reset();
  if (quietHint_) PrintHint(*std::exchange(quietHint_, std::nullopt));
  Finish();
}

void ReportOutput::RunEnded(const FailureHint* leftInBootloader) {
  leftInBootloader_ = leftInBootloader != nullptr;
  if (quietFinal_) {
    const auto [text, at] = std::move(*quietFinal_);
    quietFinal_.reset();
    PrintLine(text, at);
  }
  if (quietHint_) PrintHint(*std::exchange(quietHint_, std::nullopt));
  Finish();
  if (leftInBootloader != nullptr) {
    std::fprintf(err_, "vek720-update: %s%s\n", label_.empty() ? "" : ("[" + label_ + "] ").c_str(),
                 leftInBootloader->text.c_str());
    std::fflush(err_);
  }
}

void ReportOutput::Line(const std::string& text, std::chrono::system_clock::time_point at) {
  if (quiet_ && style_ != OutputStyle::Json) return;
  PrintLine(text, at);
}

void ReportOutput::PrintLine(const std::string& text, std::chrono::system_clock::time_point at) {
  PrintHeldFinal();
  if (style_ == OutputStyle::Json) {
    std::fprintf(out_, "%s\n", EventJson(std::nullopt, text, at, nullptr).c_str());
  } else {
    ClearBar();
    std::fprintf(out_, "%s%s -> %s\n", label_.empty() ? "" : ("[" + label_ + "] ").c_str(), TimeStamp(at).c_str(),
                 text.c_str());
    if (barShown_) DrawBar(lastPercent_);
  }
  std::fflush(out_);
}

void ReportOutput::Notification(int32_t code, int32_t value, const std::string& text,
                                std::chrono::system_clock::time_point at, const FailureHint& hint) {
  if (style_ == OutputStyle::Json) {
    PrintHeldFinal();
    if (IsFinalNotification(code))
      heldFinal_ = HeldEvent{code, value, text, at, hint};
    else
      std::fprintf(out_, "%s\n", EventJson(std::make_pair(code, value), text, at, &hint).c_str());
    std::fflush(out_);
  } else {
    Notification(code, value, text, at);
  }
  // After the report line, so that it reads as the explanation of that line: with --quiet,
  // after the final line at the run's end.
  if (quiet_ && style_ != OutputStyle::Json && IsFinalNotification(code))
    quietHint_ = hint.text;
  else
    PrintHint(hint.text);
}

// The hint names the port itself, so it needs no label.
void ReportOutput::PrintHint(const std::string& text) {
  std::fprintf(err_, "vek720-update: %s\n", text.c_str());
  std::fflush(err_);
}

void ReportOutput::Notification(int32_t code, int32_t value, const std::string& text,
                                std::chrono::system_clock::time_point at) {
  if (style_ == OutputStyle::Json) {
    PrintHeldFinal();
    if (IsFinalNotification(code))
      heldFinal_ = HeldEvent{code, value, text, at, std::nullopt};
    else
      std::fprintf(out_, "%s\n", EventJson(std::make_pair(code, value), text, at, nullptr).c_str());
    std::fflush(out_);
    return;
  }
  if (quiet_) {
    if (IsFinalNotification(code) && !text.empty()) quietFinal_.emplace(text, at);
    return;
  }
  if (code == note::kUpdateStart) programmingSince_ = std::chrono::steady_clock::now();
  if (code == note::kProgress && style_ == OutputStyle::Terminal) {
    DrawBar(value);
    return;
  }
  if (IsFinalNotification(code) && barShown_) {
    // The run is over: leave the bar where it stands, on its own line.
    if (code == note::kSuccess) DrawBar(100);
    Finish();
  }
  if (!text.empty()) PrintLine(text, at);
}

void ReportOutput::ClearBar() {
  // Returns to the first column and erases to the end of the line.
  if (barShown_) std::fputs("\r\033[K", out_);
}

std::string ProgressBarLine(const std::string& label, int32_t percent, const std::string& records,
                            const std::string& elapsed, const std::string& left, int width) {
  char percentText[16];
  std::snprintf(percentText, sizeof percentText, " %3d%%", static_cast<int>(percent));
  const auto line = [&](int barWidth, const std::string& detail) {
    const int filled = std::clamp(static_cast<int>(percent), 0, 100) * barWidth / 100;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(barWidth - filled), '.');
    return label + "[" + bar + "]" + percentText + detail;
  };
  const auto piece = [](const char* gap, const std::string& text) { return text.empty() ? text : gap + text; };
  // The details, fewest last, in the order they go.
  const std::string details[] = {
      piece(" ", records) + piece("  ", elapsed) + piece("  ", left),
      piece(" ", records) + piece("  ", left),
      piece(" ", left),
      "",
  };
  const int frame = DisplayWidth(label) + 2 + DisplayWidth(percentText);
  for (const std::string& detail : details) {
    const int room = width - frame - DisplayWidth(detail);
    if (room >= kNarrowestBar) return line(std::min(room, kBarWidth), detail);
  }
  return CutToWidth(line(std::clamp(width - frame, 1, kNarrowestBar), ""), std::max(width, 1));
}

void ReportOutput::DrawBar(int32_t percent) {
  lastPercent_ = percent;
  barShown_ = true;
  std::string records, elapsedText, left;
  if (recordTotal_ > 0)
    records = std::to_string(RecordsSent(percent, recordTotal_)) + "/" + std::to_string(recordTotal_) + " records";
  if (programmingSince_) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - *programmingSince_);
    elapsedText = Clock(elapsed) + " elapsed";
    if (percent > 0 && percent < 100) left = Clock(elapsed * (99 - percent) / percent) + " left";
  }
  // One column short of the terminal's width: some terminals wrap as the last one is written.
  const std::string line = ProgressBarLine(label_.empty() ? "" : "[" + label_ + "] ", percent, records, elapsedText,
                                           left, TerminalColumns(out_) - 1);
  std::fprintf(out_, "\r\033[K%s", line.c_str());
  std::fflush(out_);
}

void ReportOutput::Finish() {
  PrintHeldFinal();
  if (barShown_) {
    std::fputs("\n", out_);
    barShown_ = false;
  }
}

}  // namespace vek::cli
