// vek720-update: the headless front end for terminals, scripts and production lines.
#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/notification_text.h"
#include "app/run_options_reader.h"
#include "app/running_mark.h"
#include "cli/action_conflicts.h"
#include "cli/console.h"
#include "cli/exit_status.h"
#include "cli/firmware_bytes_handoff.h"
#include "cli/help_format.h"
#include "cli/option_checks.h"
#include "cli/overview_json.h"
#include "cli/port_listing.h"
#include "cli/several_ports.h"
#include "cli/standard_descriptors.h"
#include "cli/station_options.h"
#include "cli/station_run.h"
#include "cli/update_record_history.h"
#include "cli/update_record_options.h"
#include "cli/update_run.h"
#include "cli/utf8_arguments.h"
#include "cli/visible_text.h"
#include "firmware/catalogue.h"
#include "firmware/firmware_file.h"
#include "link/comm_thread.h"
#include "link/evek.h"
#include "link/run_options.h"
#include "link/vek720_comm_thread.h"
#include "ports/port_identity.h"
#include "ports/port_list.h"
#include "ui/firmware_overview.h"

namespace {

using namespace vek;
using namespace vek::cli;

// The heading of the options that only the internal mode takes.
constexpr const char* kInternalModeGroup = "In the internal mode only";

// Where this system keeps the internal mode's switch, and the folders the environment moves.
#ifdef _WIN32
constexpr const char* kInternalModeSwitch =
    "  The internal mode is on when the DWORD intern under\n"
    "  HKEY_CURRENT_USER\\Software\\Pelmarine\\Vek is 9173.\n";
constexpr const char* kFolderVariables = "";
#else
constexpr const char* kInternalModeSwitch =
    "  The internal mode is on when ~/.config/Pelmarine/Vek.conf (or\n"
    "  $XDG_CONFIG_HOME/Pelmarine/Vek.conf) holds intern=9173 under [General].\n";
constexpr const char* kFolderVariables =
    "  XDG_STATE_HOME    the update record's folder is $XDG_STATE_HOME/vek720\n"
    "                    (~/.local/state/vek720 when it is not set)\n"
    "  XDG_CONFIG_HOME   the internal mode's settings file is\n"
    "                    $XDG_CONFIG_HOME/Pelmarine/Vek.conf\n"
    "                    (~/.config/Pelmarine/Vek.conf when it is not set)\n";
#endif

// After the options. The manual page has an EXIT STATUS section of its own, and leaves this
// summary out (packaging/man/without_help_exit_status.cmake).
constexpr const char* kExitTable =
    "Exit status:\n"
    "  0       the logger was updated (with --read-info-only: an image fits)\n"
    "  10      the serial port could not be opened\n"
    "  11      reading or writing the serial port failed\n"
    "  20      cancelled (Ctrl-C, SIGTERM, SIGHUP, or the question answered No)\n"
    "  30      no valid answer from the logger, repeats used up\n"
    "  40-47   the update was refused or failed (see the last report line)\n"
    "  1       any other failure, including a firmware file that cannot be read;\n"
    "          with several --port: loggers that did not all end alike\n"
    "  2       bad usage (one port named twice too), or a refusal to start\n";

constexpr const char* kNotes =
    "Notes:\n"
    "  Each of --list-ports, --info, --history and --station is a run of its own:\n"
    "  give one of them at most; --port goes with an update or --history only.\n"
    "\n"
    "  With several ports (--port A B, or --port A --port B) every logger is updated\n"
    "  in a process of its own, side by side; the status is 0 only when every logger\n"
    "  was updated. Output into a pipe that closes early does not stop an update: it\n"
    "  runs to its end. Repeats: a run that fails to communicate is repeated after\n"
    "  1.5 s, one whose echo differs at once, at most --max-repeats times.\n"
    "\n"
    "  Every run on a port appends one line to the update record (--record,\n"
    "  --no-record); --history prints it. A record that cannot be written is said at\n"
    "  the start and stops nothing, but with --require-record the run stops there,\n"
    "  with status 2.\n"
    "\n"
    "  Station (--station): every unit that passed or failed keeps its slot waiting\n"
    "  until it is taken away; states waiting, updating, passed, failed, removed,\n"
    "  and suspect for a slot whose last --suspect-after units all failed. Key r (on\n"
    "  a terminal) retries the failed units still connected. The first Ctrl-C or\n"
    "  SIGTERM takes no new units and lets running updates finish, a second cancels\n"
    "  them. Its exit status: 0 when --expect N units passed, or, without --expect,\n"
    "  when it was stopped with no unit failed; 1 when units failed; 20 when the\n"
    "  running updates were cancelled, or when it was stopped before --expect N\n"
    "  units passed; 2 bad usage. On Windows the stops are Ctrl-C or Ctrl-Break.\n";

// Last: help2man makes the manual page's ENVIRONMENT section of it, up to the end.
std::string Environment() {
  return std::string("Environment:\n") +
         "  VEK720_PORT       the port of an update when no --port is given (empty:\n"
         "                    none); --station, --history, --list-ports and --info do not\n"
         "                    use it\n" +
         kFolderVariables + "  NO_COLOR          honoured: nothing this program prints is coloured\n";
}

std::string HelpFooter() {
  return std::string(kExitTable) + "\n" + kNotes + "\n" + kInternalModeSwitch + "\n" + Environment();
}

// `--port=$PORT` with PORT unset: the parser would take the argument after it as the value
// (a following --json became the port). Split into the option and an empty value, it is
// refused as empty, as `--port ""` is.
std::vector<std::string> EmptyValuesKept(const CLI::App& app, const std::vector<std::string>& args) {
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      kept.insert(kept.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    if (i > 0 && arg.size() > 3 && arg.starts_with("--") && arg.back() == '=') {
      const std::string name = arg.substr(0, arg.size() - 1);
      const CLI::Option* option = app.get_option_no_throw(name);
      if (option != nullptr && option->get_type_size() != 0) {
        kept.insert(kept.end(), {name, ""});
        continue;
      }
    }
    kept.push_back(arg);
  }
  return kept;
}

bool Confirm();

// The question before anything is erased: nothing when the run may start, else its status.
std::optional<int> RefusalToStart(bool yes) {
  if (ExpertLevel.load() != 0 || yes) return std::nullopt;
  if (!IsTerminal(stdin)) {
    std::fprintf(stderr,
                 "vek720-update: refusing to start: nobody can confirm that the measurements are saved "
                 "(no terminal); pass --yes\n");
    return kExitUsage;
  }
  if (!Confirm()) return err::kCancelled;
  return std::nullopt;
}

bool Confirm() {
  std::fputs("Do you save your measurements ?\nDo you really continue without saving ? [y/N] ", stdout);
  std::fflush(stdout);
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
}

// The firmware file as the parent of a several-port run read and checked it (--file-bytes):
// the file itself is not opened again, its name only serves the messages.
std::optional<FirmwareFileContent> ContentHandedOver(const std::string& file, const std::string& handedBytes) {
  std::string why = "not a descriptor and a size";
  const std::optional<InheritedBytes> inherited = ParseInheritedBytes(handedBytes);
  std::optional<std::string> bytes = inherited ? TakeInheritedBytes(*inherited, why) : std::nullopt;
  if (!bytes) {
    std::fprintf(stderr, "vek720-update: cannot take the bytes of %s from --file-bytes=%s: %s\n", file.c_str(),
                 handedBytes.c_str(), why.c_str());
    return std::nullopt;
  }
  FirmwareFileContent content;
  content.FileName = file;
  content.Bytes = std::move(*bytes);
  return content;
}

void PrintOverview() {
  std::string header;
  for (const char* c : kOverviewColumns) header += Format("%-12s", c);
  std::printf("%s\n", header.c_str());
  for (const auto& h : OverviewHeaders()) {
    const auto row = OverviewRow(h);
    std::printf("%-12s%-12s%-12s%-12s%-22s%s\n", row[0].c_str(), row[1].c_str(), row[2].c_str(), row[3].c_str(),
                row[4].c_str(), row[5].c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: a closed standard output would otherwise become the port.
  if (!OpenClosedStandardDescriptors()) {
    std::perror("vek720-update: cannot open the null device in place of a closed standard stream");
    return kExitFailure;
  }
  CLI::App app{"Updates the firmware of a VEK720 data logger on a serial port.", "vek720-update"};
  app.formatter(std::make_shared<HelpFormatter>());
  app.footer(HelpFooter());
  app.set_version_flag("--version", "vek720-update " VEK_VERSION);

  std::vector<std::string> ports;
  std::string file, handedBytes, reportLabel;
  bool listPorts = false, info = false, readInfoOnly = false, yes = false, json = false, quiet = false;
  bool noCheckClass = false, noCheckFirmware = false, noCheckPlatform = false;
  int maxRepeats = 10;
  app.add_option("--port", ports,
                 "Serial port of the logger: a device path, a name under /dev (ttyUSB0), or its adapter's "
                 "serial:NUMBER or location:PLACE as --list-ports shows them (found again after a re-plug under "
                 "another name); without it, the port in VEK720_PORT. Name several ports to update several "
                 "loggers side by side: on a terminal as one table, a row per port, redrawn in place")
      ->type_name("PORT")
      ->check(NotBlank("the port's name is empty (an unset variable?); name the logger's port (see --list-ports)"));
  // Set by the parent when it runs one child per port: every report line then names its port.
  app.add_option("--report-label", reportLabel)->group("");
  // Set by the parent that runs one child per port: the bytes of --file as the parent read them.
  app.add_option("--file-bytes", handedBytes)->group("");
  app.add_flag("--list-ports", listPorts, "List the serial ports a logger can be on, and exit");
  app.add_flag("--info", info, "Show the firmware overview (with --file, the file's header first), and exit");
  app.add_flag("--yes,-y", yes, "Answer the question about saved measurements with yes");
  app.add_flag("--json", json,
               "Print JSON objects for scripts, one per line, instead of report lines: a run's events and its "
               "summary, the ports of --list-ports, the images of --info (schema 1, written down in "
               "vek720-update-events.schema.json beside this program's documentation)");
  app.add_flag("--quiet,-q", quiet,
               "Print only the run's final report line (errors and hints still go to stderr, the exit status is "
               "the same); with --json, and for the live table of several ports or of a station, it changes nothing");
  app.add_option("--max-repeats", maxRepeats, "Repeats after a communication or programming error (0: no limit)")
      ->type_name("N")
      ->check(WholeNumber(0, "(0: no limit)"))
      ->capture_default_str();
  RecordChoice record;
  AddRecordOptions(app, record);
  StationChoice station;
  AddStationOptions(app, station);
  app.add_option("--file", file, "Update from this firmware file instead of the embedded image")
      ->type_name("FILE")
      ->check(NotBlank("the file name is empty (an unset variable?); name the firmware file"))
      ->group(kInternalModeGroup);
  app.add_flag("--read-info-only", readInfoOnly, "Identify the logger and choose the image, but do not program it")
      ->group(kInternalModeGroup);
  app.add_flag("--no-check-class", noCheckClass, "Do not compare the image's class with the logger's")
      ->group(kInternalModeGroup);
  app.add_flag("--no-check-firmware", noCheckFirmware, "Switch a logger into its bootloader whatever class it reports")
      ->group(kInternalModeGroup);
  app.add_flag("--no-check-platform", noCheckPlatform, "Do not compare the image's platform with the logger's")
      ->group(kInternalModeGroup);

  MarkRunning();
  const std::vector<std::string> args = EmptyValuesKept(app, Utf8Arguments(argc, argv));
  std::vector<const char*> argPointers;
  for (const std::string& arg : args) argPointers.push_back(arg.c_str());
  try {
    app.parse(static_cast<int>(argPointers.size()), argPointers.data());
  } catch (const CLI::ParseError& e) {
    // --help and --version print as CLI11 does; every other message is a usage error, written
    // as the program's own messages are, with the words the user typed made visible.
    app.failure_message([](const CLI::App*, const CLI::Error& error) {
      return "vek720-update: " + VisibleText(error.what()) + "\nRun with --help for more information.\n";
    });
    const int code = app.exit(e);
    return code == 0 ? kExitSuccess : kExitUsage;
  }

  if (const std::string conflict = ConflictingOptions([&app](const std::string& name) { return app.count(name) > 0; });
      !conflict.empty()) {
    std::fprintf(stderr, "vek720-update: %s\n", conflict.c_str());
    return kExitUsage;
  }

  if (listPorts) {
    // The ports offered, each with its adapter's identity and the names that find it again.
    PortMap offered;
    for (const auto& p : GetComPorts(ReadSystemPortMap())) offered.push_back({{}, p});
    const std::vector<ListedPort> listed = IdentifyPorts(offered);
    // With no port there is no object to print; the line that says so is the same for both.
    if (json && !listed.empty())
      std::fputs(PortListingJson(listed, std::chrono::system_clock::now()).c_str(), stdout);
    else
      ListPorts(listed, stdout, stderr);
    return kExitSuccess;
  }
  if (record.history) return PrintHistory(record, ports, json, stdout);

  if (!handedBytes.empty() && file.empty()) {
    std::fprintf(stderr, "vek720-update: --file-bytes hands over the bytes of --file; name the file too\n");
    return kExitUsage;
  }

  const bool internal = IsInternal();
  ExpertLevel = internal ? 1 : 0;
  const bool internalOnlyUsed = !file.empty() || readInfoOnly || noCheckClass || noCheckFirmware || noCheckPlatform;
  if (internalOnlyUsed && !internal) {
    std::fprintf(stderr,
                 "vek720-update: --file, --read-info-only and --no-check-* need the internal mode "
                 "(settings Pelmarine/Vek, value intern)\n");
    return kExitUsage;
  }
  CheckClass = !noCheckClass;
  CheckFirmware = !noCheckFirmware;
  CheckPlatform = !noCheckPlatform;

  SelectedImage = -1;
  // The bytes of --file once checked and loaded, for the children of a several-port run.
  std::optional<std::string> checkedFile;
  if (!file.empty()) {
    // One read of the file: the header that chooses the image and the records that are sent
    // come from the same bytes, even when the file is rewritten meanwhile.
    std::optional<FirmwareFileContent> handed;
    if (!handedBytes.empty() && !(handed = ContentHandedOver(file, handedBytes))) return kExitFailure;
    const FirmwareFileContent content = handed ? std::move(*handed) : ReadFirmwareFileContent(file);
    // The header on its own first, to be able to say why it cannot be used; the load itself
    // only says that it failed.
    if (const std::optional<FirmwareFileError> problem = FirmwareHeaderError(content)) {
      std::fprintf(stderr, "vek720-update: cannot use firmware file: %s\n", problem->what());
      return kExitFailure;
    }
    try {
      if (!LoadFirmwareFile(content)) {
        std::fprintf(stderr, "vek720-update: cannot read the header of %s\n", file.c_str());
        return kExitFailure;
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "vek720-update: cannot load firmware file: %s\n", e.what());
      return kExitFailure;
    }
    checkedFile = content.Bytes;
  }

  if (info) {
    if (json)
      std::fputs(OverviewJson(file, std::chrono::system_clock::now()).c_str(), stdout);
    else
      PrintOverview();
    return kExitSuccess;
  }
  if (station.station) {
    if (!CheckRecordPlace(record)) return kExitUsage;
    // Asked once, for every unit the station will take.
    if (const std::optional<int> refused = RefusalToStart(yes)) return *refused;
    return RunStationCommand(app, station, RecordCheckedArgument(record), checkedFile ? &*checkedFile : nullptr,
                             !file.empty(), json, stdout);
  }
  if (!station.slots.empty() || station.anyPort || station.skipCurrent || app.count("--expect") > 0 ||
      app.count("--suspect-after") > 0) {
    std::fprintf(stderr,
                 "vek720-update: --slot, --any-port, --expect, --suspect-after and --skip-current work only with "
                 "--station\n");
    return kExitUsage;
  }
  // As esptool's ESPTOOL_PORT, for a bench whose logger is always on the same port. Only an
  // update takes it: the actions above returned, so that it neither picks the history of one
  // port nor stands against --list-ports. Exported empty, it is not set.
  if (std::string fromEnvironment = Utf8Environment("VEK720_PORT");
      ports.empty() && fromEnvironment.find_first_not_of(" \t\r\n") != std::string::npos)
    ports.push_back(std::move(fromEnvironment));
  if (ports.empty()) {
    std::fprintf(stderr, "vek720-update: no --port given, and VEK720_PORT is not set (see --list-ports and --help)\n");
    return kExitUsage;
  }

  if (const std::string problem = AdapterNamesProblem(ports); !problem.empty()) {
    std::fprintf(stderr, "vek720-update: %s\n", problem.c_str());
    return kExitUsage;
  }
  if (!record.station.empty() && ports.size() > 1) {
    // One unit's fields: on several ports every entry would claim the same slot and unit.
    std::fprintf(stderr, "vek720-update: the station's record fields name one unit: give one --port\n");
    return kExitUsage;
  }
  if (const auto same = FindSamePort(ports)) {
    std::fprintf(stderr,
                 "vek720-update: --port %s and --port %s name the same device; name each logger's port once\n",
                 same->first.c_str(), same->second.c_str());
    return kExitUsage;
  }

  // Before the question and the logger: a record that cannot be written is told at once, not
  // after the programming, and a line that requires one stops here.
  if (!CheckRecordPlace(record)) return kExitUsage;

  if (const std::optional<int> refused = RefusalToStart(yes)) return *refused;

  int status = kExitFailure;
  if (ports.size() > 1) {
    // The children append their own entries; their parent checked the place once for them all.
    std::vector<std::string> passOn =
        PassOnArguments(app, {"--port", "--report-label", "--file-bytes", "--record-checked"});
    if (const std::string checked = RecordCheckedArgument(record); !checked.empty()) passOn.push_back(checked);
    status = RunOnSeveralPorts(ports, passOn, checkedFile ? &*checkedFile : nullptr, json, readInfoOnly, stdout);
  } else {
    CommThreadClass = &CreateCommThread<TVEK720cCommThread>;
    InstallStopHandlers();
    const OutputStyle style = json                 ? OutputStyle::Json
                              : IsTerminal(stdout) ? OutputStyle::Terminal
                                                   : OutputStyle::Plain;
    ReportOutput out(stdout, style, reportLabel);
    out.SetQuiet(quiet);
    SessionOutcome outcome;
    status = RunUpdate(
        RunSettings{ports.front(), readInfoOnly, maxRepeats, file, SessionRecordPlace(record), record.station}, out,
        &outcome);
    TellRecordProblem(record, outcome.recordProblem);
  }
  // The update went on when its output was closed (`| head`, a quit pager); said once, here,
  // so that the status stays the update's.
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    std::fputs("vek720-update: report lines were lost: standard output could not be written\n", stderr);
  return status;
}
