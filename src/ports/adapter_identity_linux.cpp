// The adapter's identity on Linux: the attributes of the USB device the tty hangs off in sysfs,
// and udev's by-path link for where it is plugged. libudev would give the same attributes, but
// only for the live /sys; reading the tree directly lets the tests lay out one of their own.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "link/serial_port.h"
#include "ports/adapter_identity_reader.h"

namespace vek {

namespace fs = std::filesystem;

namespace {

// A tty hangs off its USB device through the interface and, for usb-serial drivers, a port
// device of their own: three levels. A few more cover hubs' odd layouts without walking the
// whole tree up to /sys/devices.
constexpr int kMaxLevelsToUsbDevice = 6;

std::string Attribute(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string text(kMaxIdentityField, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\0' || text.back() == ' ')) text.pop_back();
  return text;
}

std::string HexId(const fs::path& file) {
  std::string id = Attribute(file);
  const bool hex = id.size() == 4 && std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isxdigit(c); });
  if (!hex) return {};
  for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return id;
}

// The tty's own name: the last part of the device node's real path, so that a by-id or by-path
// link and the node itself lead to the same entry.
std::string TtyName(const std::string& portName) {
  const std::string path = PortDevicePath(portName);
  std::error_code error;
  const fs::path real = fs::canonical(path, error);
  return (error ? fs::path(path) : real).filename().string();
}

// A node has one link per form of udev's path name, two as of systemd 252; more are no form.
constexpr std::size_t kMaxByPathNames = 8;

// The names of the links that lead to `tty`, in name order: the same on every read, so that the
// first, the one offered, stays the same.
std::vector<std::string> ByPathNames(const std::string& tty, const std::string& byPathDir) {
  std::error_code error;
  std::vector<std::string> found;
  for (fs::directory_iterator it(byPathDir, error), end; !error && it != end; it.increment(error)) {
    std::error_code linkError;
    const fs::path target = fs::read_symlink(it->path(), linkError);
    if (linkError || target.filename() != tty) continue;
    found.push_back(it->path().filename().string());
  }
  std::sort(found.begin(), found.end());
  if (found.size() > kMaxByPathNames) found.resize(kMaxByPathNames);
  return found;
}

}  // namespace

AdapterIdentity ReadSysfsAdapterIdentity(const std::string& portName, const std::string& sysRoot,
                                         const std::string& byPathDir) {
  AdapterIdentity identity;
  const std::string tty = TtyName(portName);
  if (tty.empty() || tty == "." || tty == "..") return identity;
  std::vector<std::string> places = ByPathNames(tty, byPathDir);
  if (!places.empty()) {
    identity.physicalPath = places.front();
    identity.otherPhysicalPaths.assign(places.begin() + 1, places.end());
  }

  std::error_code error;
  const fs::path devices = fs::weakly_canonical(fs::path(sysRoot) / "devices", error);
  fs::path dir = fs::canonical(fs::path(sysRoot) / "class" / "tty" / tty / "device", error);
  if (error) return identity;
  for (int level = 0; level < kMaxLevelsToUsbDevice && dir.has_relative_path() && dir != devices;
       ++level, dir = dir.parent_path()) {
    std::error_code existsError;
    if (!fs::exists(dir / "idVendor", existsError)) continue;
    identity.vendorId = HexId(dir / "idVendor");
    identity.productId = HexId(dir / "idProduct");
    identity.serialNumber = Attribute(dir / "serial");
    identity.manufacturer = Attribute(dir / "manufacturer");
    identity.product = Attribute(dir / "product");
    break;
  }
  return identity;
}

AdapterIdentity ReadAdapterIdentity(const std::string& portName) { return ReadSysfsAdapterIdentity(portName); }

}  // namespace vek
