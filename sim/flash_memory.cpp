/*
 * Keeps flash contents as sparse maps of 64-byte blocks, keyed by aligned address. Reads look in
 * the application layer, then in the factory layer, and take a block found in neither as erased.
 * Erasing only empties the application map, which brings factory blocks back into view.
 */
#include "flash_memory.h"

#include <cstdio>

namespace vek::sim {

namespace {

// For example, 0x1843 gives 0x1840, with offset 3 left for the caller.
constexpr uint32_t BlockOf(uint32_t address) { return address - address % kFlashBlockSize; }

FlashBlock ErasedBlock() {
  FlashBlock block;
  block.fill(kErasedByte);
  return block;
}

void WriteByte(std::map<uint32_t, FlashBlock>& layer, uint32_t address, uint8_t value) {
  // An existing block is kept; a new one starts erased, so its other bytes read 0xFF.
  auto [it, inserted] = layer.try_emplace(BlockOf(address), ErasedBlock());
  it->second[address % kFlashBlockSize] = value;
}

}  // namespace

void FlashMemory::storeUpdateClass(uint32_t address, uint16_t updateClass) {
  WriteByte(factory_, address, static_cast<uint8_t>(updateClass & 0xFF));
  WriteByte(factory_, address + 1, static_cast<uint8_t>(updateClass >> 8));
}

// Replaces the whole block; an unaligned address is rounded down.
void FlashMemory::programBlock(uint32_t address, const FlashBlock& data) { application_[BlockOf(address)] = data; }

void FlashMemory::eraseApplication() { application_.clear(); }

bool FlashMemory::isProgrammed(uint32_t address) const { return application_.count(BlockOf(address)) != 0; }

uint8_t FlashMemory::readByte(uint32_t address) const {
  const uint32_t block = BlockOf(address);
  // A programmed block hides the factory block entirely, even where its own bytes are 0xFF.
  if (auto it = application_.find(block); it != application_.end()) return it->second[address % kFlashBlockSize];
  if (auto it = factory_.find(block); it != factory_.end()) return it->second[address % kFlashBlockSize];
  return kErasedByte;
}

FlashBlock FlashMemory::read64(uint32_t address) const {
  FlashBlock out;
  // Read byte by byte because an unaligned range spans two blocks.
  for (uint32_t i = 0; i < kFlashBlockSize; ++i) out[i] = readByte(address + i);
  return out;
}

std::map<uint32_t, FlashBlock> FlashMemory::blocks() const {
  std::map<uint32_t, FlashBlock> all = factory_;
  // Overwrites factory blocks, matching the precedence in readByte.
  for (const auto& [address, block] : application_) all[address] = block;
  return all;
}

std::string FormatFlashDump(const std::map<uint32_t, FlashBlock>& blocks) {
  std::string out;
  // Exactly six digits, a space and the terminator, so addresses must stay below 0x1000000.
  char field[8];
  for (const auto& [address, block] : blocks) {
    std::snprintf(field, sizeof field, "%06X ", static_cast<unsigned>(address));
    out += field;
    for (uint8_t b : block) {
      std::snprintf(field, sizeof field, "%02X", b);
      out += field;
    }
    out += '\n';
  }
  return out;
}

}  // namespace vek::sim
