// Over the system's BCrypt (bcrypt.dll), so that no crypto library ships with the programs.
#include "firmware/windows_prelude.h"
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <stdexcept>
#include <string>

#include "app/sha256.h"

namespace vek {

namespace {
void Check(NTSTATUS status, const char* call) {
  if (status < 0) throw std::runtime_error(std::string("SHA-256: ") + call + " failed");
}
}  // namespace

struct Sha256::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~State() {
    if (hash != nullptr) BCryptDestroyHash(hash);
    if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  Check(BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0),
        "BCryptOpenAlgorithmProvider");
  // Without a buffer of ours BCrypt keeps the hash object itself (Windows 7 and later).
  Check(BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0), "BCryptCreateHash");
}

Sha256::~Sha256() = default;

void Sha256::update(std::span<const uint8_t> bytes) {
  // BCryptHashData takes at most 4 GiB at once.
  constexpr size_t kMostAtOnce = 0x40000000;
  while (!bytes.empty()) {
    const size_t now = bytes.size() < kMostAtOnce ? bytes.size() : kMostAtOnce;
    Check(BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(now), 0),
          "BCryptHashData");
    bytes = bytes.subspan(now);
  }
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  Check(BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0), "BCryptFinishHash");
  return digest;
}

}  // namespace vek
