/*
 * Checks the minisign verifier against keys and signatures made once per suite by the minisign
 * tool in a temporary folder. Keys and signatures reach the verifier as base64 of their whole file
 * text, so the helpers encode, decode and split those files by line to build damaged variants.
 * Passing cases must return the trusted comment, and each failing case must yield its own error
 * message.
 */
#include "config/app_config.hpp"
#include "platform/updater/minisign.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace zolt::platform::updater {
namespace {

namespace fs = std::filesystem;

// libsodium's encoded length counts a terminating NUL, which the encoder writes; dropping it
// leaves only the base64 text.
std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

// Decoded data is never longer than its text, so text.size() bytes are enough; the string is then
// cut to the length the decoder reports.
std::string unbase64(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                    &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
  out.resize(length);
  return out;
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Only newline-terminated pieces become lines, and a trailing piece without one is dropped, so
// join_lines gives back any text that ends in a newline.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Keys and signatures made by the minisign tool itself, once for the suite.
class Signatures : public ::testing::Test {
 protected:
  // Makes two password-less keys, k and o (-W, with -f to overwrite), then signs the package with
  // k in the default prehashed mode and in legacy mode (-l), and with o, all under the trusted
  // comment the passing tests expect back.
  static void SetUpTestSuite() {
    ASSERT_GE(sodium_init(), 0);
    char pattern[] = "/tmp/zolt-minisign-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
    package = "\x7f" "ELF fake program\n";
    package += std::string(100000, 'z');
    std::ofstream(dir / "package", std::ios::binary) << package;
    // std::system returns 0 only if the whole command succeeds; the failing command is printed.
    auto run = [](const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; };
    const std::string d = dir.string();
    run("cd " + d + " && minisign -G -W -f -p k.pub -s k.key >/dev/null && minisign -G -W -f -p o.pub -s o.key >/dev/null");
    run("cd " + d + " && minisign -S -s k.key -m package -x prehashed.minisig -t 'release 0.3.0' >/dev/null");
    run("cd " + d + " && minisign -S -l -s k.key -m package -x legacy.minisig -t 'release 0.3.0' >/dev/null");
    run("cd " + d + " && minisign -S -s o.key -m package -x other.minisig -t 'release 0.3.0' >/dev/null");
  }
  static void TearDownTestSuite() { fs::remove_all(dir); }

  // The key is given as base64 of all of k.pub, both lines, not just its key line.
  static PublicKey key() {
    auto k = parse_public_key(base64(slurp(dir / "k.pub")));
    EXPECT_TRUE(k) << k.error();
    return *k;
  }
  static std::string signature(const char* name) { return slurp(dir / name); }
  static std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
  }

  static inline fs::path dir;
  static inline std::string package;
};

TEST_F(Signatures, PackagesSignedWithTheKeyPass) {
  for (const char* name : {"prehashed.minisig", "legacy.minisig"}) {
    auto verified = verify_signature(bytes(package), base64(signature(name)), key());
    ASSERT_TRUE(verified) << name << ": " << verified.error();
    EXPECT_EQ(*verified, "release 0.3.0") << name;
  }
}

// Fed in uneven pieces, as a download arrives, the check answers as for the whole file.
TEST_F(Signatures, APackageFedInPiecesIsCheckedAsAWhole) {
  std::string flipped = package;
  flipped[99999] ^= 0x01;
  for (const char* name : {"prehashed.minisig", "legacy.minisig"}) {
    for (const auto& [data, genuine] : {std::pair{package, true}, {flipped, false}}) {
      auto check = SignatureCheck::begin(base64(signature(name)), key());
      ASSERT_TRUE(check) << check.error();
      // Pieces grow as 1, 4, 13, 40, ... (piece*3+1) from offsets 0, 1, 5, 18, 58; the last piece
      // is clipped to what remains, and the flipped byte at 99999 is reached only near the end.
      for (std::size_t at = 0, piece = 1; at < data.size(); at += piece, piece = piece * 3 + 1)
        check->add(bytes(data).subspan(at, std::min(piece, data.size() - at)));
      auto verified = check->finish();
      EXPECT_EQ(verified.has_value(), genuine) << name;
      if (genuine && verified) {
        EXPECT_EQ(*verified, "release 0.3.0") << name;
      }
    }
  }
}

TEST_F(Signatures, AnythingElseFailsWithAClearError) {
  std::string flipped = package;
  flipped[5000] ^= 0x01;

  // Another key's signature carrying the configured key's id.
  auto other = lines_of(signature("other.minisig"));
  // The second line decodes to two algorithm bytes, the eight-byte key id at offset 2 and the
  // signature; copying k's id from k.pub over o's gets past the key-id check, so only the
  // signature check can reject it.
  std::string raw = unbase64(other[1]);
  const std::string own_id = unbase64(lines_of(slurp(dir / "k.pub"))[1]).substr(2, 8);
  raw.replace(2, 8, own_id);
  other[1] = base64(raw);
  const std::string forged = join_lines(other);

  auto tampered_lines = lines_of(signature("prehashed.minisig"));
  // Changing the trusted comment leaves the package signature valid, so only the global signature
  // over the comment can fail.
  tampered_lines[2] = "trusted comment: release 9.9.9";
  const std::string tampered = join_lines(tampered_lines);

  auto unknown_lines = lines_of(signature("prehashed.minisig"));
  std::string unknown_raw = unbase64(unknown_lines[1]);
  unknown_raw[1] = 'X';
  unknown_lines[1] = base64(unknown_raw);

  const std::string good = signature("prehashed.minisig");
  auto short_lines = lines_of(good);
  // Forty bytes cannot hold algorithm, key id and signature, so the line's length check fails
  // first.
  short_lines[1] = base64(unbase64(short_lines[1]).substr(0, 40));

  struct Case {
    const char* name;
    std::string data, signature, error;
  };
  const Case cases[] = {
      {"flipped byte", flipped, base64(good), "the package's signature does not verify"},
      {"flipped byte, legacy", flipped, base64(signature("legacy.minisig")), "the package's signature does not verify"},
      {"another key", package, base64(signature("other.minisig")), "the package was signed with key "},
      {"forged key id", package, base64(forged), "the package's signature does not verify"},
      {"tampered trusted comment", package, base64(tampered), "the trusted comment's signature does not verify"},
      {"unknown algorithm", package, base64(join_lines(unknown_lines)), "the signature uses an unknown algorithm"},
      {"only two lines", package, base64(good.substr(0, good.find("trusted comment:"))),
       "the signature is not a minisign signature file"},
      {"short signature line", package, base64(join_lines(short_lines)), "the signature line is not a minisign signature"},
      {"truncated base64", package, base64(good).substr(0, 101), "the signature is not base64"},
      {"not base64", package, "this is not base64!", "the signature is not base64"},
      {"raw minisig text", package, good, "the signature is not base64"},
      {"empty", package, "", "the signature is not a minisign signature file"},
  };
  for (const auto& c : cases) {
    auto verified = verify_signature(bytes(c.data), c.signature, key());
    ASSERT_FALSE(verified) << c.name;
    // rfind at position 0 tests for a prefix, so a message may carry detail after the expected
    // text, as the another-key message, whose expected text ends in a space, does.
    EXPECT_EQ(verified.error().rfind(c.error, 0), 0u) << c.name << " -> " << verified.error();
  }
}

TEST_F(Signatures, PublicKeysAreChecked) {
  EXPECT_TRUE(parse_public_key(config::updater_settings().pubkey));
  const std::string pub = slurp(dir / "k.pub");
  struct Case {
    const char* name;
    std::string text, error;
  };
  // The short key carries only "Ed" and an eight-byte id with no key bytes; the other-algorithm
  // case keeps k's id and key but replaces the algorithm bytes with "Xx". These messages are
  // compared whole.
  const Case cases[] = {
      {"not base64", "%%%", "the public key is not base64"},
      {"no comment line", base64(pub.substr(pub.find('\n') + 1)), "the public key is not a minisign public-key file"},
      {"short key", base64(lines_of(pub)[0] + "\n" + base64("Ed12345678") + "\n"), "the public key line is not a minisign key"},
      {"other algorithm",
       base64(lines_of(pub)[0] + "\n" + base64("Xx" + unbase64(lines_of(pub)[1]).substr(2)) + "\n"),
       "the public key is not an Ed25519 minisign key"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_public_key(c.text);
    ASSERT_FALSE(parsed) << c.name;
    EXPECT_EQ(parsed.error(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace zolt::platform::updater
