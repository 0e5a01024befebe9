#include "command_line.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/help_format.h"
#include "option_values.h"
#include "tty_device.h"

namespace vek::sim {

namespace {

// Wraps a parser that returns an optional as a CLI11 validator, for which an empty string means
// accepted and other text is the error message. Parser and text are captured by value because the
// validator outlives this call. The description stays empty, since CLI11 would append it to the
// type name in the help.
template <typename Parser>
CLI::Validator Checked(Parser parse, const std::string& what) {
  return CLI::Validator(
      [parse, what](std::string& text) -> std::string {
        return parse(text) ? std::string{} : "not " + what + ": " + text;
      },
      "", what);
}

// Has to produce text that ParseVersion reads back: a default left in place is not run through the
// validators, yet it is converted after parsing like a given value.
std::string VersionText(FirmwareVersion v) { return std::to_string(v.major) + "." + std::to_string(v.minor); }

// Uses the B1,B2,B3 form of --guard, so that the default can go back through ParseGuard. Three
// bytes take 14 characters plus the terminator.
std::string GuardText(protocol::GuardBytes g) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%02X,0x%02X,0x%02X", g.arg1, g.arg3, g.arg4);
  return text;
}

}  // namespace

std::optional<SimSettings> ParseCommandLine(int argc, char** argv, int& exitCode) {
  SimSettings settings;
  LoggerConfig& logger = settings.logger;
  FaultSettings& faults = settings.faults;

  // Values that need checking are taken as text and converted once the parser accepted them.
  std::string mode = "app";
  std::string bootloader(BootloaderName(logger.bootloader));
  std::string blVersion = VersionText(logger.bootloaderVersion);
  std::string appClass = std::to_string(logger.appClass);
  std::string appVersion = VersionText(logger.appVersion);
  std::string platform = std::to_string(logger.platform);
  std::string print = std::to_string(logger.print);
  std::string info = std::to_string(logger.info);
  std::string updateClass = std::to_string(logger.updateClass);
  std::string guard = GuardText(logger.guard);
  std::vector<std::string> faultSpecs;
  std::vector<std::string> rateSpecs;
  std::string baud = std::to_string(settings.baud);
  std::string seed = std::to_string(faults.seed);
  std::string silentMs = std::to_string(faults.silentFor.count());
  std::string replugMs = std::to_string(faults.replugAfter.count());
  std::vector<std::string> powerCutSpecs;
  std::string bootMs = std::to_string(faults.bootTime.count());

  const auto word = Checked(ParseWord, "a 16-bit number (decimal or 0x-hex)");
  const auto version = Checked(ParseVersion, "a version MAJOR.MINOR");
  const auto number = Checked(ParseNumber, "a 32-bit number (decimal or 0x-hex)");

  CLI::App app{"A VEK720 data logger on a pseudo-terminal or a serial device, for tests and demos.",
               "vek720-sim"};
  app.formatter(std::make_shared<cli::HelpFormatter>());
  app.set_version_flag("--version", "vek720-sim " VEK_VERSION);
  auto* link = app.add_option("--link", settings.link,
                              "symlink to the pseudo-terminal, offered to the host (none: only /dev/pts/N)")
                   ->type_name("PATH");
  app.add_option("--device", settings.device,
                 "serve on this serial device instead of a pseudo-terminal (a USB adapter or UART wired to the "
                 "host's port by a null-modem cable, a USB gadget's ttyGS0), raw at 9600 baud 8N1; an unplug "
                 "fault only silences the logger there, and a device that goes away is opened again once back "
                 "(none by default)")
      ->type_name("PATH")
      ->excludes(link)
      ->check(CLI::Validator(
          [](std::string& path) -> std::string {
            if (path.empty() || path.size() > kMaxDevicePath)
              return "--device: a path of 1 to " + std::to_string(kMaxDevicePath) + " characters";
            return {};
          },
          "", "PATH"));
  app.add_option("--mode", mode, "starting state: app or bootloader")
      ->type_name("MODE")
      ->check(CLI::IsMember({"app", "bootloader"}).description(""))
      ->capture_default_str();
  app.add_option("--bootloader", bootloader, "bootloader kind: BL, BL2 or BL3")
      ->type_name("KIND")
      ->check(CLI::IsMember({"BL", "BL2", "BL3"}).description(""))
      ->capture_default_str();
  app.add_option("--bl-version", blVersion, "bootloader version")->type_name("MAJOR.MINOR")->check(version)->capture_default_str();
  app.add_option("--app-class", appClass, "class the application reports")->type_name("N")->check(word)->capture_default_str();
  app.add_option("--app-version", appVersion, "application version")->type_name("MAJOR.MINOR")->check(version)->capture_default_str();
  app.add_option("--platform", platform, "platform code the bootloader reports")->type_name("N")->check(word)->capture_default_str();
  app.add_option("--print", print, "print code the bootloader reports")->type_name("N")->check(word)->capture_default_str();
  app.add_option("--info", info, "info word the bootloader reports")->type_name("N")->check(word)->capture_default_str();
  app.add_option("--update-class", updateClass, "class stored at the start of flash region 0")
      ->type_name("N")->check(word)
      ->capture_default_str();
  app.add_option("--guard", guard, "guard bytes for arguments 1, 3, 4 of enter-bootloader")
      ->type_name("B1,B2,B3")
      ->check(Checked(ParseGuard, "three bytes B1,B2,B3"))
      ->capture_default_str();
  app.add_option("--baud", baud, "pace both directions like a line of N baud (8N1); 0: answer at once")
      ->type_name("N")
      ->check(number)
      ->capture_default_str();
  app.add_option("--flash-dump", settings.flashDumpFile, "write the flash to this file on stop and on SIGUSR1 (none: no dump)")
      ->type_name("FILE");
  app.add_option("--trace", settings.traceFile, "write one line per message, answer and event to this file (none: no trace)")
      ->type_name("FILE");
  app.add_option("--fault", faultSpecs,
                 "fault on the N-th message of WHAT (frame, request or record); KIND drop, corrupt, mismatch, "
                 "silent, unplug, truncate, garbage, duplicate, delay or lost-echo; repeatable (none by default)")
      ->type_name("KIND@WHAT:N")
      ->check(Checked(ParseScheduledFault, "KIND@WHAT:N"));
  app.add_option("--fault-rate", rateSpecs, "fault KIND on each answer with probability P (0..1); repeatable (none by default)")
      ->type_name("KIND=P")
      ->check(Checked(ParseFaultRate, "KIND=P"));
  app.add_option("--power-cut", powerCutSpecs,
                 "cut the power at WHERE: before-record:N, record-byte:N:K, mid-echo:N, after-echo:N (N-th data "
                 "record from 1, retries and repeats included), or before-wake, after-identify, "
                 "after-enter-bootloader, after-info, after-flash-read, after-program-start, after-vector, "
                 "after-exit, each with an optional :N (default 1); repeatable (none by default)")
      ->type_name("WHERE")
      ->check(Checked(ParsePowerCut, "a power cut point"));
  app.add_option("--boot-ms", bootMs, "how long the logger takes to boot after a power cut, silent meanwhile, ms")
      ->type_name("N")
      ->check(number)
      ->capture_default_str();
  app.add_option("--seed", seed, "seed of the random faults")->type_name("N")->check(number)->capture_default_str();
  app.add_option("--silent-ms", silentMs, "how long a silent fault lasts, ms")
      ->type_name("N")
      ->check(number)
      ->capture_default_str();
  app.add_option("--replug-ms", replugMs, "how long an unplugged device stays away, ms")
      ->type_name("N")
      ->check(number)
      ->capture_default_str();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version print as they are; a usage error is led by the program's name, as
    // every other message of it is, so that a script's log says who refused.
    app.failure_message([](const CLI::App*, const CLI::Error& error) {
      return std::string("vek720-sim: ") + error.what() + "\nRun with --help for more information.\n";
    });
    exitCode = app.exit(e);
    return std::nullopt;
  }

  logger.startInBootloader = mode == "bootloader";
  logger.bootloader = *ParseBootloaderKind(bootloader);
  logger.bootloaderVersion = *ParseVersion(blVersion);
  logger.appClass = *ParseWord(appClass);
  logger.appVersion = *ParseVersion(appVersion);
  logger.platform = *ParseWord(platform);
  logger.print = *ParseWord(print);
  logger.info = *ParseWord(info);
  logger.updateClass = *ParseWord(updateClass);
  logger.guard = *ParseGuard(guard);
  for (const auto& spec : faultSpecs) faults.scheduled.push_back(*ParseScheduledFault(spec));
  for (const auto& spec : rateSpecs) faults.rates.push_back(*ParseFaultRate(spec));
  settings.baud = *ParseNumber(baud);
  faults.seed = *ParseNumber(seed);
  faults.silentFor = std::chrono::milliseconds(*ParseNumber(silentMs));
  faults.replugAfter = std::chrono::milliseconds(*ParseNumber(replugMs));
  for (const auto& spec : powerCutSpecs) faults.powerCuts.push_back(*ParsePowerCut(spec));
  faults.bootTime = std::chrono::milliseconds(*ParseNumber(bootMs));
  exitCode = 0;
  return settings;
}

}  // namespace vek::sim
