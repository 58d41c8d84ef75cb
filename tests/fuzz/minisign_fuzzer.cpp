// minisign parsing: a signature verifies only when it is genuine (the key's own Ed25519
// signatures over this package and over its trusted comment), a genuine one always does, and a
// public-key file that parses describes its key completely.
#include "fuzz_check.hpp"
#include "platform/updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>

using namespace zolt;
using namespace zolt::platform::updater;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Encodes with libsodium's original base64 alphabet. The encoded length it reports counts a
// terminating NUL, so the buffer is one byte longer than the text.
std::string base64(std::span<const std::uint8_t> bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

// parse_public_key and verify_signature take whole files base64-encoded, so this overload wraps
// file text.
std::string base64(std::string_view text) {
  return base64(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Strict decoding: no characters are ignored, and any text left unconsumed refuses. A buffer the
// size of the text always fits the shorter decoded bytes.
std::optional<Bytes> unbase64(std::string_view text) {
  Bytes out(text.size());
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

Bytes concat(std::string_view a, std::span<const std::uint8_t> b, std::span<const std::uint8_t> c = {}) {
  Bytes out(a.begin(), a.end());
  out.insert(out.end(), b.begin(), b.end());
  out.insert(out.end(), c.begin(), c.end());
  return out;
}

// The key line is base64 of "Ed", the key id and the key, and the whole two-line file is then
// base64-encoded again.
std::string public_key_file(std::span<const std::uint8_t> key_id, std::span<const std::uint8_t> key) {
  return base64("untrusted comment: minisign public key\n" + base64(concat("Ed", key_id, key)) + "\n");
}

// The release key of this run, from a fixed seed so that the seed corpus carries genuine signatures.
struct ReleaseKey {
  std::array<std::uint8_t, 8> id{0x5a, 0x4f, 0x4c, 0x54, 0x46, 0x55, 0x5a, 0x5a};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> sk{};
  PublicKey parsed;

  ReleaseKey() {
    fuzz::check(sodium_init() >= 0, "the crypto library starts");
    constexpr std::string_view kSeed = "zolt tray fuzzing key, not real";
    // A seed shorter than crypto_sign_SEEDBYTES is padded with zero bytes by the zero-initialised
    // array.
    static_assert(kSeed.size() < crypto_sign_SEEDBYTES);
    std::array<std::uint8_t, crypto_sign_SEEDBYTES> seed{};
    std::ranges::copy(kSeed, seed.begin());
    crypto_sign_seed_keypair(pk.data(), sk.data(), seed.data());
    // Any change in how a key file is read stops the run here, before any input is tried.
    auto key = parse_public_key(public_key_file(id, pk));
    fuzz::check(key && std::ranges::equal(key->key_id, id) && std::ranges::equal(key->key, pk),
                "the release key's own file parses");
    parsed = *key;
  }

  Bytes sign(std::span<const std::uint8_t> message) const {
    Bytes sig(crypto_sign_BYTES);
    crypto_sign_detached(sig.data(), nullptr, message.data(), message.size(), sk.data());
    return sig;
  }

  // What the signature line carries for this package in the given algorithm ("ED" or "Ed").
  Bytes signature_line(std::span<const std::uint8_t> package, std::string_view algorithm) const {
    // "Ed" signs the package bytes themselves. Any other algorithm signs the 64-byte BLAKE2b hash
    // of the package instead.
    if (algorithm == "Ed") return concat(algorithm, id, sign(package));
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), package.data(), package.size(), nullptr, 0);
    return concat(algorithm, id, sign(hash));
  }

  Bytes global_signature(std::span<const std::uint8_t> line, std::string_view trusted) const {
    const auto trusted_bytes = std::span(reinterpret_cast<const std::uint8_t*>(trusted.data()), trusted.size());
    // Skipping 10 bytes, which are 2 algorithm bytes and 8 id bytes, leaves the raw signature. The
    // global signature covers that signature followed by the trusted comment text.
    return sign(concat("", line.subspan(10), trusted_bytes));
  }
};

std::vector<std::string_view> lines_without_cr(std::string_view text) {
  auto lines = fuzz::lines_of(text);
  // A final newline leaves an empty last piece, which is dropped. A trailing CR is cut from each
  // line, so CRLF files compare like LF ones.
  if (lines.back().empty()) lines.pop_back();
  for (auto& line : lines)
    if (line.ends_with('\r')) line.remove_suffix(1);
  return lines;
}

bool is_genuine(const ReleaseKey& key, std::span<const std::uint8_t> package, std::string_view minisig) {
  const auto lines = lines_without_cr(minisig);
  constexpr std::string_view kTrusted = "trusted comment: ";
  // Lines past the fourth are not looked at.
  if (lines.size() < 4 || !lines[2].starts_with(kTrusted)) return false;
  const auto line = unbase64(lines[1]);
  const auto global = unbase64(lines[3]);
  if (!line || !global) return false;
  // The signature line is accepted in either algorithm, and the global signature must match the
  // line actually given.
  const bool signs_package = *line == key.signature_line(package, "ED") || *line == key.signature_line(package, "Ed");
  return signs_package && *global == key.global_signature(*line, lines[2].substr(kTrusted.size()));
}

std::string minisig_text(const ReleaseKey& key, std::span<const std::uint8_t> package, std::string_view algorithm,
                         std::string_view trusted) {
  const Bytes line = key.signature_line(package, algorithm);
  return "untrusted comment: signature from minisign secret key\n" + base64(line) + "\ntrusted comment: " +
         std::string(trusted) + "\n" + base64(key.global_signature(line, trusted)) + "\n";
}

}  // namespace

// The first byte is the package's length; the package follows, then the .minisig text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ReleaseKey key;
  if (size == 0) return -1;
  // The package length is capped at the bytes that remain. For example, a first byte of 200 with
  // 50 bytes in total gives a 49-byte package and an empty .minisig text.
  const std::size_t package_size = std::min<std::size_t>(data[0], size - 1);
  const std::span<const std::uint8_t> package(data + 1, package_size);
  const auto minisig = fuzz::as_text(data + 1 + package_size, size - 1 - package_size);

  // Fuzzed signatures: verification must never succeed where the reference check finds no genuine
  // signature.
  const bool verified = verify_signature(package, base64(minisig), key.parsed).has_value();
  fuzz::check(!verified || is_genuine(key, package, minisig), "only a genuine signature verifies");
  // Freshly made signatures in both algorithms must always verify, whatever the package is.
  for (const std::string_view algorithm : {"ED", "Ed"})
    fuzz::check(verify_signature(package, base64(minisig_text(key, package, algorithm, "timestamp:1")), key.parsed)
                    .has_value(),
                "a genuine signature verifies");

  // If the fuzzed text also parses as a key file, rebuilding a file from its id and key must give
  // back that same key.
  if (const auto other = parse_public_key(base64(minisig))) {
    const auto again = parse_public_key(public_key_file(other->key_id, other->key));
    fuzz::check(again && again->key_id == other->key_id && again->key == other->key,
                "a parsed public key is the whole key");
  }
  return 0;
}
