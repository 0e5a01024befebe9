// Writes the firmware file of the image that the updater compiles in:
//   vek_fw_image_gen OUTPUT.fw
//
// The record framing (addresses, lengths, types, the end-of-file record) and the header are
// those of the VEK720 3.26 image for platform 15, print 19, bootloader 3.0. The data bytes
// stand in for the logger's firmware, which the updater forwards without looking at it.
// They are pseudo-random, so that a record swapped, dropped or corrupted on its way shows:
// a splitmix64 stream seeded with kImageDataSeed, eight outputs per record, each written
// low byte first, records in file order. Same program, same file, byte for byte; a test
// holds the checked-in file to that.
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "firmware/hex_record.h"

namespace {

// "VEK720" in ASCII followed by the version 3.26; any fixed value would do.
constexpr uint64_t kImageDataSeed = 0x5645'4B37'3230'0326ULL;

constexpr uint8_t kTypeData = 0x00;
constexpr uint8_t kTypeEndOfFile = 0x01;
constexpr uint8_t kRecordDataLength = 64;

// Address fields count 64-byte blocks. The vector record 0x03DF sits between the two
// runs in the file; the update sequence sends it last.
struct TAddressRun {
  uint16_t First;
  uint16_t Last;
};
constexpr std::array<TAddressRun, 3> kAddressRuns{{
    {0x0200, 0x03D8},
    {0x03DF, 0x03DF},
    {0x0400, 0x06E4},
}};

constexpr std::array<const char*, 8> kHeaderLines{{
    "bootloader=3",
    "bootloader version=0",
    "class=26133",
    "versionH=3",
    "versionL=26",
    "platform=15",
    "print=19",
    "date=25.10.2017 17:08:24",
}};

// splitmix64 (Steele, Lea, Flood 2014): small, well mixed and fully determined by its seed.
class SplitMix64 {
 public:
  explicit SplitMix64(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E37'79B9'7F4A'7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58'476D'1CE4'E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D0'49BB'1331'11EBULL;
    return z ^ (z >> 31);
  }

 private:
  uint64_t state_;
};

std::vector<std::string> MakeRecordLines() {
  SplitMix64 random(kImageDataSeed);
  vek::HexCodec codec;
  std::vector<std::string> lines;
  for (const TAddressRun& run : kAddressRuns) {
    for (uint32_t address = run.First; address <= run.Last; ++address) {
      codec.HexRecord[0] = kRecordDataLength;
      codec.HexRecord[1] = static_cast<uint8_t>(address >> 8);
      codec.HexRecord[2] = static_cast<uint8_t>(address);
      codec.HexRecord[3] = kTypeData;
      for (int word = 0; word < kRecordDataLength / 8; ++word) {
        uint64_t value = random.Next();
        for (int b = 0; b < 8; ++b, value >>= 8) {
          codec.HexRecord[4 + 8 * word + b] = static_cast<uint8_t>(value);
        }
      }
      codec.FormatHexRecord();
      lines.push_back(codec.HexLine);
    }
  }
  codec.HexRecord[0] = 0;
  codec.HexRecord[1] = 0;
  codec.HexRecord[2] = 0;
  codec.HexRecord[3] = kTypeEndOfFile;
  codec.FormatHexRecord();
  lines.push_back(codec.HexLine);
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.fw\n", argv[0]);
    return 2;
  }
  std::ofstream out(argv[1], std::ios::out | std::ios::binary | std::ios::trunc);
  for (const char* line : kHeaderLines) out << line << "\r\n";
  for (const std::string& line : MakeRecordLines()) out << line << "\r\n";
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
