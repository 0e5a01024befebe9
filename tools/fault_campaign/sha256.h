// SHA-256 (FIPS 180-4), small and self-contained, so that the fault campaign can fingerprint a
// flash image without a crypto library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vek::campaign {

using Sha256Digest = std::array<uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  void update(std::span<const uint8_t> bytes);
  // The digest of everything given so far; the object is spent afterwards.
  Sha256Digest finish();

 private:
  void compress(const uint8_t* block);

  std::array<uint32_t, 8> state_;
  std::array<uint8_t, 64> pending_{};
  std::size_t pendingSize_ = 0;
  uint64_t totalBytes_ = 0;
};

Sha256Digest Sha256Of(std::span<const uint8_t> bytes);
// Lower-case hexadecimal, as sha256sum prints it.
std::string DigestText(const Sha256Digest& digest);

}  // namespace vek::campaign
