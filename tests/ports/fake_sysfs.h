// A sysfs tree in a temporary folder, laid out as the kernel lays out its ttys:
// class/tty/<name> is a link into devices/; a tty that a driver serves has a `device` link to
// its device, which has a `driver` link into bus/. Virtual consoles and pseudo-terminals have
// no device. Removed with the object.
#pragma once

#include <filesystem>
#include <string>

namespace vek::test {

class FakeSysfs {
 public:
  FakeSysfs();
  ~FakeSysfs();
  FakeSysfs(const FakeSysfs&) = delete;
  FakeSysfs& operator=(const FakeSysfs&) = delete;

  // The folder that stands for /sys.
  std::string root() const { return root_.string(); }

  // The port of a USB serial adapter on USB port `usbPort` ("1-2"): a usb-serial device of
  // its own under the USB interface, driven by `driver`.
  void AddUsbSerial(const std::string& name, const std::string& usbPort, const std::string& driver = "ftdi_sio");
  // A CDC ACM device on USB port `usbPort`: the tty hangs off the USB interface itself.
  void AddAcm(const std::string& name, const std::string& usbPort);
  // A built-in UART of the 8250 platform device.
  void AddUart(const std::string& name);
  // A UART whose device has no driver bound.
  void AddUnboundUart(const std::string& name);
  // A virtual console or pseudo-terminal: no device.
  void AddVirtual(const std::string& name);
  // The device went away (unplugged): its class entry and its tty folder go.
  void Remove(const std::string& name);

  // The attributes of the USB device on `usbPort`, as the kernel shows them: one file each,
  // ending in a newline; an empty value leaves its file out, as for a device without it.
  void SetUsbDevice(const std::string& usbPort, const std::string& vendorId, const std::string& productId,
                    const std::string& serial, const std::string& manufacturer = "",
                    const std::string& product = "");
  // udev's link `link` in byPathDir() to the node of tty `name`, written as udev writes it.
  void AddByPath(const std::string& link, const std::string& name);
  // The folder that stands for /dev/serial/by-path.
  std::string byPathDir() const { return (root_ / "by-path").string(); }

 private:
  // The tty `name` under devices/`deviceDir` (relative), that device driven by bus/`driverDir`
  // (relative) unless that is empty.
  void AddTty(const std::string& name, const std::filesystem::path& deviceDir, const std::filesystem::path& driverDir);
  void AddClassLink(const std::string& name, const std::filesystem::path& ttyDir);

  std::filesystem::path root_;
};

}  // namespace vek::test
