/*
 * The parts of the hash that need no system library: text is hashed as its raw bytes, and a digest
 * becomes two hex digits per byte.
 */
#include "app/sha256.h"

namespace vek {

void Sha256::update(const std::string& text) {
  update(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

Sha256Digest Sha256Of(std::span<const uint8_t> bytes) {
  Sha256 hash;
  hash.update(bytes);
  return hash.finish();
}

std::string DigestText(const Sha256Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(digest.size() * 2);
  for (const uint8_t byte : digest) {
    // High half first: 0x3A gives "3", then "a".
    text += kHex[byte >> 4];
    text += kHex[byte & 0xF];
  }
  return text;
}

}  // namespace vek
