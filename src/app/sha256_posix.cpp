// Over nettle (Debian's libnettle8).
#include <nettle/sha2.h>

#include "app/sha256.h"

namespace vek {

struct Sha256::State {
  sha256_ctx context;
};

Sha256::Sha256() : state_(std::make_unique<State>()) { sha256_init(&state_->context); }

Sha256::~Sha256() = default;

void Sha256::update(std::span<const uint8_t> bytes) {
  // An empty span may carry a null pointer, so it never reaches nettle; the digest is the same
  // without it.
  if (!bytes.empty()) sha256_update(&state_->context, bytes.size(), bytes.data());
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  // The length asked for is the array's own, all 32 bytes.
  sha256_digest(&state_->context, digest.size(), digest.data());
  return digest;
}

}  // namespace vek
