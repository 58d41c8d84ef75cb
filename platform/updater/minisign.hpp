#pragma once
// minisign signatures (Ed25519; "ED" signs the BLAKE2b-512 hash of the file, legacy "Ed" the file).
#include "platform/platform.hpp"

#include <sodium.h>

#include <array>

namespace zolt::platform::updater {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// The key as configured: base64 of the whole public-key file (comment line, key line).
Result<PublicKey> parse_public_key(std::string_view base64_file);

// A signature checked against a file fed to it piece by piece, as the file arrives.
class SignatureCheck {
 public:
  // signature: base64 of the whole .minisig text. Checks its form, algorithm and key id, so a
  // signature that cannot match fails before any of the file is read.
  static Result<SignatureCheck> begin(std::string_view signature, const PublicKey& key);

  // The prehashed form only hashes the bytes; the legacy form signs the file itself and keeps them.
  void add(std::span<const std::uint8_t> bytes);

  // Checks the signature over everything added, then the global signature over that signature
  // and the trusted comment; answers the verified trusted comment.
  Result<std::string> finish();

 private:
  SignatureCheck() = default;

  PublicKey key_;
  bool prehashed_ = true;
  std::array<std::uint8_t, crypto_sign_BYTES> signature_{};
  std::array<std::uint8_t, crypto_sign_BYTES> global_signature_{};
  std::string trusted_comment_;
  crypto_generichash_state hash_{};
  std::vector<std::uint8_t> legacy_file_;
};

// The whole file at once; answers the verified trusted comment.
Result<std::string> verify_signature(std::span<const std::uint8_t> data, std::string_view signature,
                                     const PublicKey& key);

}  // namespace zolt::platform::updater
