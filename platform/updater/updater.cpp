/*
 * Builds the updater behind the Updater interface once its settings pass checks, and then serves
 * two calls. check_for_update asks each configured endpoint in turn for a manifest held in memory,
 * and offers its release only when that version is above the running one. install_update streams
 * the package into a signature check and a temporary file beside the executable at the same time,
 * and renames that file over the executable only after the signature and the trusted comment pass.
 * The calls share only values fixed at construction.
 */
#include "platform/updater/updater.hpp"

#include "platform/updater/https_get.hpp"
#include "platform/updater/manifest.hpp"
#include "platform/updater/minisign.hpp"
#include "platform/updater/replace_file.hpp"
#include "platform/updater/semver.hpp"

namespace zolt::platform::updater {

namespace {

// Caps handed to https_get: 1 MiB for a manifest and 512 MiB for a package.
constexpr std::size_t kMaxManifestBytes = 1 << 20;
constexpr std::size_t kMaxPackageBytes = std::size_t{512} << 20;

bool is_success(long status) { return status >= 200 && status <= 299; }

class InPlaceUpdater final : public Updater {
 public:
  InPlaceUpdater(UpdaterSettings settings, SemVer current, std::string user_agent, PublicKey key, std::string executable,
                 Deadlines deadlines)
      : settings_(std::move(settings)),
        current_(std::move(current)),
        user_agent_(std::move(user_agent)),
        key_(key),
        executable_(std::move(executable)),
        deadlines_(deadlines) {}

  // The endpoints in order; the first that answers decides.
  Result<std::optional<UpdateInfo>> check_for_update() override {
    // With no endpoints this error stands; when no endpoint answers, the last endpoint's error is
    // returned.
    Result<std::optional<UpdateInfo>> outcome = fail("no update endpoint is configured");
    for (const auto& endpoint : settings_.endpoints) {
      outcome = check_endpoint(endpoint);
      if (outcome) return outcome;
    }
    return outcome;
  }

  // The package goes to a file beside the program as it arrives and is hashed on the way; only a
  // verified package signed as this release for this platform is renamed over the program.
  Status install_update(const UpdateInfo& update) override {
    // Begun before the file is created, so a malformed signature or one made with another key
    // fails with nothing written beside the program.
    auto check = SignatureCheck::begin(update.signature, key_);
    if (!check) return fail(check.error());
    auto file = ReplacementFile::create(executable_);
    if (!file) return fail(file.error());
    auto status = https_get(
        {update.url, "application/octet-stream", user_agent_, settings_.ca_file, kMaxPackageBytes, deadlines_.package},
        [&](std::span<const std::uint8_t> bytes) {
          // Every chunk goes to the signature check before it is written, so the check covers
          // exactly the bytes the file receives.
          check->add(bytes);
          return file->write(bytes);
        });
    if (!status) return fail(status.error());
    // On this failure and each later one, the ReplacementFile is dropped without a commit and its
    // destructor unlinks the temporary file, which leaves the program untouched.
    if (!is_success(*status)) return fail(update.url + ": the server answered with status " + std::to_string(*status));
    auto trusted_comment = check->finish();
    if (!trusted_comment) return fail(trusted_comment.error());
    if (auto bound = check_release_comment(*trusted_comment, update.version, kThisPlatform); !bound) return bound;
    return file->commit();
  }

 private:
  Result<std::optional<UpdateInfo>> check_endpoint(const std::string& endpoint) {
    std::string body;
    auto status = https_get(
        {endpoint, "application/json", user_agent_, settings_.ca_file, kMaxManifestBytes, deadlines_.manifest},
        [&body](std::span<const std::uint8_t> bytes) -> Status {
          body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
          return {};
        });
    if (!status) return fail(status.error());
    // 204 means the endpoint has no release to offer; the body is not parsed.
    if (*status == 204) return std::nullopt;
    if (!is_success(*status)) return fail(endpoint + ": the server answered with status " + std::to_string(*status));
    auto update = parse_manifest(body, kThisPlatform);
    if (!update) return fail(update.error());
    auto version = parse_semver(update->version);
    if (!version) return fail("the manifest's version " + version.error());
    // Equal or older releases are not offered: 1.2.0-rc.1 against a running 1.2.0 compares as less
    // and yields no update.
    if (precedence(*version, current_) != std::strong_ordering::greater) return std::nullopt;
    return update;
  }

  UpdaterSettings settings_;
  SemVer current_;
  std::string user_agent_;
  PublicKey key_;
  std::string executable_;
  Deadlines deadlines_;
};

}  // namespace

Result<std::unique_ptr<Updater>> make_updater(const UpdaterSettings& settings, std::string_view current_version,
                                              std::string executable, Deadlines deadlines) {
  if (settings.endpoints.empty()) return fail("no update endpoint is configured");
  for (const auto& endpoint : settings.endpoints)
    if (!endpoint.starts_with("https://")) return fail("the update endpoint " + endpoint + " is not an HTTPS address");
  auto key = parse_public_key(settings.pubkey);
  if (!key) return fail(key.error());
  auto current = parse_semver(current_version);
  if (!current) return fail("the program's version " + current.error());
  if (executable.empty()) return fail("the running program's path is unknown");
  // The user agent carries the version text as given, build metadata included.
  return std::make_unique<InPlaceUpdater>(settings, std::move(*current), "zolt-tray-updater/" + std::string(current_version),
                                          *key, std::move(executable), deadlines);
}

}  // namespace zolt::platform::updater
