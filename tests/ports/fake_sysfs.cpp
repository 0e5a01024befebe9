/*
 * Builds a throwaway directory tree of folders, attribute files and relative links that readers of
 * tty and USB adapter data can walk in place of the real one. The constructor makes the root and
 * class/tty, which must exist before a tty is added, and the destructor deletes the whole tree.
 * USB, ACM and UART ttys go through AddTty, which makes the device and driver side and ends in
 * AddClassLink; virtual ones go straight to AddClassLink. USB attributes and by-path links are set
 * separately from the tty.
 */
#include "fake_sysfs.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>
#include <utility>
#include <system_error>
#include <vector>

namespace vek::test {

namespace fs = std::filesystem;

namespace {

const fs::path kUsbHub = "pci0000:00/0000:00:14.0/usb1";

// Links as the kernel makes them: relative, so that they resolve inside the fake root.
void Link(const fs::path& target, const fs::path& link) {
  // The path is worked out from the text alone: class/tty/ptmx to devices/virtual/tty/ptmx becomes
  // ../../devices/virtual/tty/ptmx. An existing link makes this throw, so a tty must be removed
  // before its name is added again.
  fs::create_directory_symlink(target.lexically_relative(link.parent_path()), link);
}

}  // namespace

FakeSysfs::FakeSysfs() {
  std::string pattern = (fs::temp_directory_path() / "vek-sysfs-XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot make a folder for a fake sysfs tree");
  root_ = name.data();
  fs::create_directories(root_ / "class" / "tty");
}

FakeSysfs::~FakeSysfs() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void FakeSysfs::AddUsbSerial(const std::string& name, const std::string& usbPort, const std::string& driver) {
  AddTty(name, kUsbHub / usbPort / (usbPort + ":1.0") / name, fs::path("usb-serial") / "drivers" / driver);
}

void FakeSysfs::AddAcm(const std::string& name, const std::string& usbPort) {
  AddTty(name, kUsbHub / usbPort / (usbPort + ":1.0"), "usb/drivers/cdc_acm");
}

void FakeSysfs::AddUart(const std::string& name) { AddTty(name, "platform/serial8250", "platform/drivers/serial8250"); }

void FakeSysfs::AddUnboundUart(const std::string& name) { AddTty(name, "pnp0/00:05", {}); }

void FakeSysfs::AddVirtual(const std::string& name) {
  const fs::path ttyDir = root_ / "devices" / "virtual" / "tty" / name;
  fs::create_directories(ttyDir);
  AddClassLink(name, ttyDir);
}

void FakeSysfs::Remove(const std::string& name) {
  const fs::path link = root_ / "class" / "tty" / name;
  // Resolved while the link still exists, since it is the only record of where the tty folder
  // lies; a name that was never added throws here. The USB device folder with its attributes
  // stays, so a replug on the same USB port needs no new SetUsbDevice.
  const fs::path ttyDir = fs::canonical(link);
  fs::remove(link);
  fs::remove_all(ttyDir);
}

void FakeSysfs::SetUsbDevice(const std::string& usbPort, const std::string& vendorId, const std::string& productId,
                             const std::string& serial, const std::string& manufacturer, const std::string& product) {
  const fs::path device = root_ / "devices" / kUsbHub / usbPort;
  fs::create_directories(device);
  const std::pair<const char*, const std::string*> files[] = {{"idVendor", &vendorId},
                                                              {"idProduct", &productId},
                                                              {"serial", &serial},
                                                              {"manufacturer", &manufacturer},
                                                              {"product", &product}};
  for (const auto& [file, value] : files) {
    // Removed first so that a second call with an empty value clears what the first one wrote.
    fs::remove(device / file);
    if (!value->empty()) std::ofstream(device / file) << *value << "\n";
  }
}

void FakeSysfs::AddByPath(const std::string& link, const std::string& name) {
  fs::create_directories(byPathDir());
  // Nothing here creates the node that ../../ttyUSB0 leads to, so the link is there to be read,
  // not followed.
  fs::create_symlink(fs::path("..") / ".." / name, fs::path(byPathDir()) / link);
}

void FakeSysfs::AddTty(const std::string& name, const fs::path& deviceDir, const fs::path& driverDir) {
  const fs::path device = root_ / "devices" / deviceDir;
  const fs::path ttyDir = device / "tty" / name;
  fs::create_directories(ttyDir);
  Link(device, ttyDir / "device");
  // Ttys can share a device: ttyS0 and ttyS1 both sit on platform/serial8250, and making its
  // driver link a second time would throw. The first driver linked to a device therefore stays.
  if (!driverDir.empty() && !fs::is_symlink(device / "driver")) {
    const fs::path driver = root_ / "bus" / driverDir;
    fs::create_directories(driver);
    Link(driver, device / "driver");
  }
  AddClassLink(name, ttyDir);
}

void FakeSysfs::AddClassLink(const std::string& name, const fs::path& ttyDir) {
  Link(ttyDir, root_ / "class" / "tty" / name);
}

}  // namespace vek::test
