#pragma once
// minisign signatures (Ed25519; "ED" signs the BLAKE2b-512 hash of the file, legacy "Ed" the file).
#include "platform/platform.hpp"

#include <array>

namespace zolt::platform::updater {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// The key as configured: base64 of the whole public-key file (comment line, key line).
Result<PublicKey> parse_public_key(std::string_view base64_file);

// signature: base64 of the whole .minisig text. Checks the algorithm, the key id, the signature
// over data and the global signature over that signature and the trusted comment.
Status verify_signature(std::span<const std::uint8_t> data, std::string_view signature, const PublicKey& key);

}  // namespace zolt::platform::updater
