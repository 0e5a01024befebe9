// The SHA-256 helper the campaign and the update record share, against the FIPS 180-4
// examples: it must give the standard digests whatever library is beneath it.
#include <gtest/gtest.h>

#include <string>

#include "app/sha256.h"

namespace vek {
namespace {

std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(Sha256, GivesTheStandardDigests) {
  const struct {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the padding needs a block of its own.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
  for (const auto& c : cases) EXPECT_EQ(DigestText(Sha256Of(Bytes(c.message))), c.digest) << c.message.size();
}

TEST(Sha256, StreamsAcrossBlocksInPiecesOfAnySize) {
  // A million 'a' in pieces of 7 bytes: no piece lines up with a 64-byte block.
  Sha256 hash;
  const std::string piece(7, 'a');
  for (int i = 0; i < 1000000 / 7; ++i) hash.update(Bytes(piece));
  hash.update(std::string(1000000 % 7, 'a'));
  EXPECT_EQ(DigestText(hash.finish()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
}  // namespace vek
