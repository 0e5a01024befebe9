// Prints what `vek720-update --list-ports --json` prints for a fixed set of ports, so that the
// schema test can hold that output to the schema on a machine without a serial port: a USB
// adapter with every field, a CDC ACM device with no serial number, a port whose adapter says
// nothing, a Windows COM port with its location path, and an adapter whose descriptors carry
// an escape sequence, a line end, a C1 control, a bidirectional override and a byte that is
// not UTF-8.
#include <chrono>
#include <cstdio>
#include <vector>

#include "cli/port_listing.h"

int main() {
  const std::vector<vek::ListedPort> ports{
      {"/dev/ttyUSB0", {"0403", "6001", "FT1234AB", "FTDI", "FT232R USB UART", "pci-0000:00:14.0-usb-0:2:1.0-port0"}},
      {"/dev/ttyACM0", {"1d6b", "0104", "", "", "Gadget Serial", "pci-0000:00:14.0-usb-0:3:1.0"}},
      {"/dev/ttyS0", {}},
      {"COM7", {"1a86", "7523", "5&2B7D1F1&0&2", "wch.cn", "USB-SERIAL CH340", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)"}},
      {"/dev/ttyUSB1", {"0403", "6010", "A\x1b]0;x\x07\nB", "\xc2\x9b" "31m", "\xe2\x80\xae" "evil", "\xff"}},
  };
  std::fputs(vek::cli::PortListingJson(ports, std::chrono::system_clock::now()).c_str(), stdout);
  return 0;
}
