// The logger's flash as 64-byte blocks. Two layers: the factory layer holds the update
// class at the start of region 0 and survives every erase; the application layer holds
// what data records wrote and is what programming start erases.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace vek::sim {

inline constexpr uint32_t kFlashBlockSize = 64;
inline constexpr uint8_t kErasedByte = 0xFF;

using FlashBlock = std::array<uint8_t, kFlashBlockSize>;

class FlashMemory {
 public:
  // Writes the update class at `address`, low byte first, into the factory layer.
  void storeUpdateClass(uint32_t address, uint16_t updateClass);
  // A data record's 64 bytes at a block-aligned byte address.
  void programBlock(uint32_t address, const FlashBlock& data);
  // Drops everything data records wrote.
  void eraseApplication();

  uint8_t readByte(uint32_t address) const;
  // 64 bytes from any byte address; bytes never written read 0xFF.
  FlashBlock read64(uint32_t address) const;

  // Blocks that data records wrote since the last erase, and whether one of them is at `address`.
  std::size_t programmedBlockCount() const { return application_.size(); }
  bool isProgrammed(uint32_t address) const;

  // Every block that holds anything, by block-aligned byte address, rising.
  std::map<uint32_t, FlashBlock> blocks() const;

 private:
  std::map<uint32_t, FlashBlock> factory_;
  std::map<uint32_t, FlashBlock> application_;
};

// One line per block, rising: "001800 " + 128 upper-case digits + "\n".
std::string FormatFlashDump(const std::map<uint32_t, FlashBlock>& blocks);

}  // namespace vek::sim
