/*
 * Parses minisign public keys and signatures, each handed over as base64 of the whole file text,
 * and checks data against them with libsodium's Ed25519. parse_public_key and
 * SignatureCheck::begin decode the outer base64, split the text into lines and decode the key or
 * signature lines, checking sizes, algorithm and matching key ids. A check runs begin, then add
 * for each piece of data in order, then finish once. Prehashed signatures feed a BLAKE2b hash;
 * legacy ones collect the whole file. finish verifies the data signature, then the signature over
 * it plus the trusted comment, and returns that comment.
 */
#include "platform/updater/minisign.hpp"

#include <algorithm>
#include <cstdio>

namespace zolt::platform::updater {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  // An upper bound on the decoded size: 3 bytes per 4 characters, plus room for a short final
  // group.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // A final newline adds no empty line: "a\nb\n" gives two lines.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// As minisign prints it: the little-endian key number in hex.
std::string key_id_text(std::span<const std::uint8_t> id) {
  std::string out;
  char digits[3];
  // The bytes are printed last to first, so an id ending in bytes 02 01 begins "0102".
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    std::snprintf(digits, sizeof digits, "%02X", *it);
    out += digits;
  }
  return out;
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view base64_file) {
  auto file = decode_base64(base64_file);
  if (!file) return fail("the public key is not base64");
  const auto lines = split_lines({reinterpret_cast<const char*>(file->data()), file->size()});
  if (lines.size() < 2 || !lines[0].starts_with(kUntrustedPrefix))
    return fail("the public key is not a minisign public-key file");
  auto raw = decode_base64(lines[1]);
  // 42 bytes: two algorithm letters, the 8-byte key id, then the 32-byte Ed25519 key.
  if (!raw || raw->size() != 42) return fail("the public key line is not a minisign key");
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd') return fail("the public key is not an Ed25519 minisign key");
  PublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

Result<SignatureCheck> SignatureCheck::begin(std::string_view signature, const PublicKey& key) {
  if (sodium_init() < 0) return fail("the crypto library could not start");
  auto text = decode_base64(signature);
  if (!text) return fail("the signature is not base64");
  const auto lines = split_lines({reinterpret_cast<const char*>(text->data()), text->size()});
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
    return fail("the signature is not a minisign signature file");
  auto sig = decode_base64(lines[1]);
  // 74 bytes: two algorithm letters, the 8-byte key id, then the 64-byte signature.
  if (!sig || sig->size() != 74) return fail("the signature line is not a minisign signature");
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES) return fail("the trusted comment's signature is malformed");

  const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  const bool legacy = (*sig)[0] == 'E' && (*sig)[1] == 'd';
  if (!prehashed && !legacy) return fail("the signature uses an unknown algorithm");
  const std::span<const std::uint8_t> sig_key_id(sig->data() + 2, 8);
  // Comparing key ids before verifying turns a package signed with another key into a message
  // naming both ids.
  if (!std::ranges::equal(sig_key_id, key.key_id))
    return fail("the package was signed with key " + key_id_text(sig_key_id) + ", not with the configured key " +
                key_id_text(key.key_id));

  SignatureCheck check;
  check.key_ = key;
  check.prehashed_ = prehashed;
  std::copy_n(sig->begin() + 10, crypto_sign_BYTES, check.signature_.begin());
  std::copy_n(global->begin(), crypto_sign_BYTES, check.global_signature_.begin());
  check.trusted_comment_ = lines[2].substr(kTrustedPrefix.size());
  // The hash is set up in every case, but only a prehashed check's add feeds it.
  crypto_generichash_init(&check.hash_, nullptr, 0, crypto_generichash_BYTES_MAX);
  return check;
}

// A legacy check keeps every byte in memory until finish, since the whole file is what was signed.
void SignatureCheck::add(std::span<const std::uint8_t> bytes) {
  if (prehashed_)
    crypto_generichash_update(&hash_, bytes.data(), bytes.size());
  else
    legacy_file_.insert(legacy_file_.end(), bytes.begin(), bytes.end());
}

Result<std::string> SignatureCheck::finish() {
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
  std::span<const std::uint8_t> signed_bytes = legacy_file_;
  if (prehashed_) {
    crypto_generichash_final(&hash_, hash.data(), hash.size());
    signed_bytes = hash;
  }
  if (crypto_sign_verify_detached(signature_.data(), signed_bytes.data(), signed_bytes.size(), key_.key.data()) != 0)
    return fail("the package's signature does not verify against the configured key");

  // The trusted comment's signature covers the 64 signature bytes followed by the comment text, so
  // a changed comment fails even when the data verified.
  std::vector<std::uint8_t> global_signed(signature_.begin(), signature_.end());
  global_signed.insert(global_signed.end(), trusted_comment_.begin(), trusted_comment_.end());
  if (crypto_sign_verify_detached(global_signature_.data(), global_signed.data(), global_signed.size(),
                                  key_.key.data()) != 0)
    return fail("the trusted comment's signature does not verify");
  return trusted_comment_;
}

Result<std::string> verify_signature(std::span<const std::uint8_t> data, std::string_view signature,
                                     const PublicKey& key) {
  auto check = SignatureCheck::begin(signature, key);
  if (!check) return fail(check.error());
  check->add(data);
  return check->finish();
}

}  // namespace zolt::platform::updater
