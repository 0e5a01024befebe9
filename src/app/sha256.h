// SHA-256 from the system's own well-kept implementation (nettle on Linux, BCrypt on Windows):
// the update record names the image by it and the fault campaign compares flash images by it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace vek {

using Sha256Digest = std::array<uint8_t, 32>;

class Sha256 {
 public:
  // Throws std::runtime_error when the system's hash cannot be set up (Windows only).
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const uint8_t> bytes);
  void update(const std::string& text);
  // The digest of everything given so far; the object is spent afterwards.
  Sha256Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

Sha256Digest Sha256Of(std::span<const uint8_t> bytes);
// Lower-case hexadecimal, as sha256sum prints it.
std::string DigestText(const Sha256Digest& digest);

}  // namespace vek
