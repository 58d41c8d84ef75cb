#include "platform/updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstdio>

namespace zolt::platform::updater {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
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
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// As minisign prints it: the little-endian key number in hex.
std::string key_id_text(std::span<const std::uint8_t> id) {
  std::string out;
  char digits[3];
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
  if (!raw || raw->size() != 42) return fail("the public key line is not a minisign key");
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd') return fail("the public key is not an Ed25519 minisign key");
  PublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

Status verify_signature(std::span<const std::uint8_t> data, std::string_view signature, const PublicKey& key) {
  if (sodium_init() < 0) return fail("the crypto library could not start");
  auto text = decode_base64(signature);
  if (!text) return fail("the signature is not base64");
  const auto lines = split_lines({reinterpret_cast<const char*>(text->data()), text->size()});
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
    return fail("the signature is not a minisign signature file");
  auto sig = decode_base64(lines[1]);
  if (!sig || sig->size() != 74) return fail("the signature line is not a minisign signature");
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES) return fail("the trusted comment's signature is malformed");

  const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  const bool legacy = (*sig)[0] == 'E' && (*sig)[1] == 'd';
  if (!prehashed && !legacy) return fail("the signature uses an unknown algorithm");
  const std::span<const std::uint8_t> sig_key_id(sig->data() + 2, 8);
  if (!std::ranges::equal(sig_key_id, key.key_id))
    return fail("the package was signed with key " + key_id_text(sig_key_id) + ", not with the configured key " +
                key_id_text(key.key_id));
  const std::uint8_t* ed_sig = sig->data() + 10;

  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
  std::span<const std::uint8_t> signed_bytes = data;
  if (prehashed) {
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    signed_bytes = hash;
  }
  if (crypto_sign_verify_detached(ed_sig, signed_bytes.data(), signed_bytes.size(), key.key.data()) != 0)
    return fail("the package's signature does not verify against the configured key");

  const std::string_view trusted = lines[2].substr(kTrustedPrefix.size());
  std::vector<std::uint8_t> global_signed(ed_sig, ed_sig + crypto_sign_BYTES);
  global_signed.insert(global_signed.end(), trusted.begin(), trusted.end());
  if (crypto_sign_verify_detached(global->data(), global_signed.data(), global_signed.size(), key.key.data()) != 0)
    return fail("the trusted comment's signature does not verify");
  return {};
}

}  // namespace zolt::platform::updater
