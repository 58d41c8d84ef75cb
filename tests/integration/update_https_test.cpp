// The self-update facility against a real HTTPS server on loopback.
#include "platform/updater/updater.hpp"
#include "support/update_server_process.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

namespace zolt::platform::updater {
namespace {

namespace fs = std::filesystem;

// One script both writes the certificates ("certs") and runs as the HTTPS server.
const std::string kSupport = std::string(TESTS_DIR) + "/support/update_server.py";

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// Reads the command's standard output byte by byte until EOF; returns an empty string if popen
// fails.
std::string capture(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  for (int c; pipe && (c = std::fgetc(pipe.get())) != EOF;) out += static_cast<char>(c);
  return out;
}

using test::ServerProcess;

// The trusted comment signed with the package; installing checks its version and platform tokens
// against the update.
const std::string kReleaseComment = "zolt-tray version:0.3.0 platform:linux-x86_64";

class UpdaterOverHttps : public ::testing::Test {
 protected:
  // Runs once for the suite and uses two key pairs: k is the trusted key, whose public half goes
  // into pubkey, and o makes a signature that is genuine but from the wrong key. The server keeps
  // running for the whole suite; tests change its routes only by rewriting routes.json.
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/zolt-https-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
    run("/usr/bin/python3 " + kSupport + " certs " + dir.string());
    run("cd " + dir.string() + " && minisign -G -W -f -p k.pub -s k.key >/dev/null && "
        "minisign -G -W -f -p o.pub -s o.key >/dev/null");
    pubkey = capture("base64 -w0 " + (dir / "k.pub").string());
    package = "#!/bin/sh\necho new version 0.3.0\n";
    std::ofstream(dir / "package", std::ios::binary) << package;
    good_signature = sign("k", kReleaseComment);
    bad_signature = sign("o", kReleaseComment);
    std::ofstream(dir / "routes.json") << "{}";
    server = std::make_unique<ServerProcess>(kSupport, dir / "routes.json", dir / "server.pem", dir / "server.key");
  }
  static void TearDownTestSuite() {
    server.reset();
    fs::remove_all(dir);
  }

  // Each call overwrites package.minisig, so it is read back as base64 at once; the trusted
  // comment is single-quoted for the shell and must hold no quote.
  static std::string sign(const char* key, const std::string& trusted_comment) {
    const std::string d = dir.string();
    run("cd " + d + " && minisign -S -s " + key + ".key -m package -x package.minisig -t '" + trusted_comment +
        "' >/dev/null");
    return capture("base64 -w0 " + d + "/package.minisig");
  }

  // Each test gets a folder holding only "zolt-tray", set to 0600, so a mode of 0755 after
  // installing shows the updater set it; the request log is removed so requests() sees only this
  // test's requests.
  void SetUp() override {
    target = dir / "install" / "zolt-tray";
    fs::remove_all(target.parent_path());
    fs::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary) << "old program";
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    fs::remove(dir / "routes.json.log");
  }

  static std::string url(const std::string& path) { return "https://127.0.0.1:" + std::to_string(server->port()) + path; }

  // A manifest whose single platform entry points at /download/zolt-tray with the given signature.
  static std::string manifest(const std::string& version, const std::string& signature) {
    nlohmann::json m = {{"version", version},
                        {"notes", "fixes"},
                        {"platforms", {{"linux-x86_64", {{"url", url("/download/zolt-tray")}, {"signature", signature}}}}}};
    return m.dump();
  }

  static void serve(const nlohmann::json& routes) { std::ofstream(dir / "routes.json") << routes.dump(); }

  static nlohmann::json answer(int status, const std::string& body) { return {{"status", status}, {"body", body}}; }

  // The running version is 0.2.1; an empty ca leaves the server's certificate unverifiable, which
  // the untrusted-certificate case relies on.
  Result<std::unique_ptr<Updater>> updater(const std::string& ca = (dir / "ca.pem").string(),
                                           const std::string& endpoint = url("/releases/latest/latest.json")) {
    return make_updater({{endpoint}, pubkey, "passive", ca}, "0.2.1", target.string());
  }

  // The server logs one JSON object per request, one per line, with the headers it saw.
  std::vector<nlohmann::json> requests() {
    std::vector<nlohmann::json> out;
    std::ifstream in(dir / "routes.json.log");
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }

  // Tests expect exactly {"zolt-tray"}, so any temporary file left beside the program fails them.
  std::vector<std::string> folder_entries() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(target.parent_path())) names.push_back(e.path().filename());
    return names;
  }

  static inline fs::path dir;
  static inline std::string pubkey, package, good_signature, bad_signature;
  static inline std::unique_ptr<ServerProcess> server;
  fs::path target;
};

TEST_F(UpdaterOverHttps, ANewerManifestIsAnUpdate) {
  serve({{"/releases/latest/latest.json", answer(200, manifest("0.3.0", good_signature))}});
  auto u = updater();
  ASSERT_TRUE(u) << u.error();
  auto found = (*u)->check_for_update();
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->version, "0.3.0");
  EXPECT_EQ((*found)->url, url("/download/zolt-tray"));
  EXPECT_EQ((*found)->signature, good_signature);
  EXPECT_EQ((*found)->notes, "fixes");
  auto seen = requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["accept"], "application/json");
  EXPECT_EQ(seen[0]["user_agent"], "zolt-tray-updater/0.2.1");
}

// None is an update: no content, the same version, the same version with build metadata (which
// semantic versions ignore for order), an older one, and a pre-release of the running version,
// which ranks below it.
TEST_F(UpdaterOverHttps, AnswersThatAreNoUpdate) {
  for (const auto& route : {answer(204, ""), answer(200, manifest("0.2.1", good_signature)),
                            answer(200, manifest("0.2.1+build.7", good_signature)),
                            answer(200, manifest("0.2.0", good_signature)),
                            answer(200, manifest("0.2.1-rc.1", good_signature))}) {
    serve({{"/releases/latest/latest.json", route}});
    auto u = updater();
    ASSERT_TRUE(u) << u.error();
    auto found = (*u)->check_for_update();
    ASSERT_TRUE(found) << route.dump() << ": " << found.error();
    EXPECT_FALSE(*found) << route.dump();
  }
}

// Errors are matched as substrings; the redirect messages come from the transfer library. The
// oversized body is (1 << 20) + 1 = 1048577 bytes, one over the cap. The redirect loop points back
// at the manifest itself.
TEST_F(UpdaterOverHttps, FailedChecksAreErrors) {
  struct Case {
    const char* name;
    nlohmann::json routes;
    std::string ca;
    std::string error;
  };
  const std::string ca = (dir / "ca.pem").string();
  const std::string manifest_path = "/releases/latest/latest.json";
  const Case cases[] = {
      {"server error", {{manifest_path, answer(500, "oops")}}, ca, "the server answered with status 500"},
      {"not found", nlohmann::json::object(), ca, "the server answered with status 404"},
      {"not JSON", {{manifest_path, answer(200, "<html>")}}, ca, "the manifest is not JSON"},
      {"not a version", {{manifest_path, answer(200, manifest("latest", good_signature))}}, ca,
       "the manifest's version 'latest' is not a semantic version"},
      {"no entry for linux",
       {{manifest_path, answer(200, R"({"version":"0.3.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})")}},
       ca, "the manifest has no entry for platform linux-x86_64"},
      {"redirect to plain http",
       {{manifest_path, {{"status", 302}, {"headers", {{"Location", "http://127.0.0.1:1/latest.json"}}}}}}, ca,
       "Protocol \"http\" not supported"},
      {"redirect loop", {{manifest_path, {{"status", 302}, {"headers", {{"Location", url(manifest_path)}}}}}}, ca,
       "Maximum (5) redirects followed"},
      {"oversized manifest", {{manifest_path, answer(200, std::string((1 << 20) + 1, ' '))}}, ca,
       "the answer is larger than 1048576 bytes"},
      {"untrusted certificate", {{manifest_path, answer(200, manifest("0.3.0", good_signature))}}, "",
       "SSL certificate problem"},
  };
  for (const auto& c : cases) {
    serve(c.routes);
    auto u = updater(c.ca);
    ASSERT_TRUE(u) << u.error();
    auto found = (*u)->check_for_update();
    ASSERT_FALSE(found) << c.name;
    EXPECT_NE(found.error().find(c.error), std::string::npos) << c.name << " -> " << found.error();
  }
}

TEST_F(UpdaterOverHttps, HttpsRedirectsAreFollowed) {
  serve({{"/moved", {{"status", 301}, {"headers", {{"Location", url("/releases/latest/latest.json")}}}}},
         {"/releases/latest/latest.json", answer(200, manifest("0.3.0", good_signature))}});
  auto u = updater((dir / "ca.pem").string(), url("/moved"));
  ASSERT_TRUE(u) << u.error();
  auto found = (*u)->check_for_update();
  ASSERT_TRUE(found && *found) << (found ? "no update" : found.error());
}

// A changed inode shows that a new file was renamed over the program rather than the old one
// rewritten; running the result proves it is complete and executable.
TEST_F(UpdaterOverHttps, AVerifiedPackageReplacesTheProgramFile) {
  serve({{"/download/zolt-tray", {{"status", 200}, {"file", (dir / "package").string()}}}});
  auto u = updater();
  ASSERT_TRUE(u) << u.error();
  struct stat before {};
  ASSERT_EQ(::stat(target.c_str(), &before), 0);
  auto installed = (*u)->install_update({"0.3.0", url("/download/zolt-tray"), good_signature, {}, {}});
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(slurp(target), package);
  struct stat after {};
  ASSERT_EQ(::stat(target.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "a new file renamed into place, not a rewrite";
  EXPECT_EQ(after.st_mode & 0777, 0755u);
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"zolt-tray"});
  EXPECT_EQ(capture(target.string()), "new version 0.3.0\n");
  auto seen = requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["accept"], "application/octet-stream");
}

// While the server holds back the rest of the package, what came so far is in a temporary file
// beside the program, and the program file is still the old one.
TEST_F(UpdaterOverHttps, ThePackageIsWrittenBesideTheProgramAsItArrives) {
  // The server holds after 10 bytes until the gate file exists; it is removed first so a gate from
  // an earlier run cannot release it early.
  const fs::path gate = dir / "gate";
  fs::remove(gate);
  serve({{"/download/zolt-tray",
          {{"status", 200}, {"file", (dir / "package").string()}, {"hold_after", 10}, {"until", gate.string()}}}});
  auto u = updater();
  ASSERT_TRUE(u) << u.error();
  auto installing = std::async(std::launch::async, [&] {
    return (*u)->install_update({"0.3.0", url("/download/zolt-tray"), good_signature, {}, {}});
  });

  // Any file other than the program that holds exactly the first 10 bytes.
  auto partial_file = [&]() -> std::optional<fs::path> {
    for (const auto& e : fs::directory_iterator(target.parent_path()))
      if (e.path() != target && fs::file_size(e.path()) == 10) return e.path();
    return std::nullopt;
  };
  std::optional<fs::path> partial;
  for (auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       !partial && std::chrono::steady_clock::now() < give_up;
       std::this_thread::sleep_for(std::chrono::milliseconds(20)))
    partial = partial_file();
  // Read before opening the gate, while the download is still held.
  const std::string program_meanwhile = slurp(target);
  // The gate opens before any ASSERT, so a failed check can never leave install_update blocked;
  // get() then waits for the install to finish.
  std::ofstream(gate).close();
  auto installed = installing.get();

  ASSERT_TRUE(partial) << "no file beside the program held the first bytes";
  EXPECT_EQ(partial->parent_path(), target.parent_path());
  EXPECT_EQ(partial->filename().string().rfind(".zolt-tray.update-", 0), 0u) << *partial;
  EXPECT_EQ(program_meanwhile, "old program");
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(slurp(target), package);
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"zolt-tray"});
}

TEST_F(UpdaterOverHttps, FailedInstallsLeaveTheProgramFileAlone) {
  // The genuine package plus one more line, so the good signature no longer matches it.
  std::ofstream(dir / "tampered", std::ios::binary) << package << "rm -rf ~\n";
  struct Case {
    const char* name;
    nlohmann::json routes;
    std::string signature;
    std::string error;
  };
  // Each case fails at a different check: wrong key, content mismatch, a base64 value that is not
  // a signature file, a missing package, and a downgrade to plain HTTP.
  const Case cases[] = {
      {"another key", {{"/download/zolt-tray", {{"status", 200}, {"file", (dir / "package").string()}}}}, bad_signature,
       "the package was signed with key"},
      {"tampered package", {{"/download/zolt-tray", {{"status", 200}, {"file", (dir / "tampered").string()}}}},
       good_signature, "the package's signature does not verify"},
      {"garbage signature", {{"/download/zolt-tray", {{"status", 200}, {"file", (dir / "package").string()}}}},
       "bm9wZQ==", "the signature is not a minisign signature file"},
      {"missing package", nlohmann::json::object(), good_signature, "the server answered with status 404"},
      {"redirect to plain http",
       {{"/download/zolt-tray", {{"status", 307}, {"headers", {{"Location", "http://127.0.0.1:1/p"}}}}}}, good_signature,
       "Protocol \"http\" not supported"},
  };
  for (const auto& c : cases) {
    serve(c.routes);
    auto u = updater();
    ASSERT_TRUE(u) << u.error();
    auto installed = (*u)->install_update({"0.3.0", url("/download/zolt-tray"), c.signature, {}, {}});
    ASSERT_FALSE(installed) << c.name;
    EXPECT_NE(installed.error().find(c.error), std::string::npos) << c.name << " -> " << installed.error();
    EXPECT_EQ(slurp(target), "old program") << c.name;
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"zolt-tray"}) << c.name;
  }
}

// The package and its signature are genuine, but the signed comment says another release.
TEST_F(UpdaterOverHttps, APackageSignedAsAnotherReleaseIsRefused) {
  // The route stays the same; only the signature changes, re-signed with the trusted key and each
  // case's comment.
  serve({{"/download/zolt-tray", {{"status", 200}, {"file", (dir / "package").string()}}}});
  struct Case {
    const char* name;
    std::string trusted_comment, error;
  };
  const Case cases[] = {
      {"an older release replayed", "zolt-tray version:0.2.9 platform:linux-x86_64",
       "the package is not signed as version 0.3.0 (its trusted comment: \"zolt-tray version:0.2.9 "
       "platform:linux-x86_64\")"},
      {"a pre-release of it", "zolt-tray version:0.3.0-rc.1 platform:linux-x86_64",
       "the package is not signed as version 0.3.0"},
      {"the other platform", "zolt-tray version:0.3.0 platform:windows-x86_64",
       "the package is not signed for platform linux-x86_64 (its trusted comment: \"zolt-tray version:0.3.0 "
       "platform:windows-x86_64\")"},
      {"no tokens", "zolt 0.3.0 for linux-x86_64", "the package is not signed as version 0.3.0"},
      {"tokens run together", "zolt-tray version:0.3.0platform:linux-x86_64", "the package is not signed as version"},
  };
  for (const auto& c : cases) {
    const std::string signature = sign("k", c.trusted_comment);
    auto u = updater();
    ASSERT_TRUE(u) << u.error();
    auto installed = (*u)->install_update({"0.3.0", url("/download/zolt-tray"), signature, {}, {}});
    ASSERT_FALSE(installed) << c.name;
    // Matches the error's start: rfind with position 0 only finds the text as a prefix.
    EXPECT_EQ(installed.error().rfind(c.error, 0), 0u) << c.name << " -> " << installed.error();
    EXPECT_EQ(slurp(target), "old program") << c.name;
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"zolt-tray"}) << c.name;
  }
  // The tokens may stand anywhere among other words.
  const std::string reordered = sign("k", "platform:linux-x86_64 build 7 version:0.3.0 zolt-tray");
  auto u = updater();
  ASSERT_TRUE(u) << u.error();
  // Tokens are whole words found anywhere, so this order passes while "version:0.3.0platform:..."
  // above does not.
  auto installed = (*u)->install_update({"0.3.0", url("/download/zolt-tray"), reordered, {}, {}});
  EXPECT_TRUE(installed) << installed.error();
  EXPECT_EQ(slurp(target), package);
}

TEST_F(UpdaterOverHttps, AFolderThatCannotBeWrittenLeavesNothingBehind) {
  serve({{"/download/zolt-tray", {{"status", 200}, {"file", (dir / "package").string()}}}});
  // The program's folder does not exist, so the temporary file cannot be created beside it and
  // nothing is downloaded into place.
  auto u = make_updater({{url("/releases/latest/latest.json")}, pubkey, "passive", (dir / "ca.pem").string()}, "0.2.1",
                        (dir / "no-such-folder" / "zolt-tray").string());
  ASSERT_TRUE(u) << u.error();
  auto installed = (*u)->install_update({"0.3.0", url("/download/zolt-tray"), good_signature, {}, {}});
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().rfind("creating a file beside ", 0), 0u) << installed.error();
}

// Two bytes a second passes the stall limit; only the whole-transfer deadline ends it.
TEST_F(UpdaterOverHttps, ADrippingServerIsCutOffAtTheDeadline) {
  auto dripping = [](nlohmann::json route) {
    route["drip"] = 0.5;
    return route;
  };
  serve({{"/releases/latest/latest.json", dripping(answer(200, manifest("0.3.0", good_signature)))},
         {"/download/zolt-tray", dripping({{"status", 200}, {"file", (dir / "package").string()}})}});
  // The manifest may take 2 s in all and the package 3 s, so each transfer fails at its own
  // deadline.
  auto u = make_updater({{url("/releases/latest/latest.json")}, pubkey, "passive", (dir / "ca.pem").string()}, "0.2.1",
                        target.string(), {.manifest = std::chrono::seconds(2), .package = std::chrono::seconds(3)});
  ASSERT_TRUE(u) << u.error();

  auto found = (*u)->check_for_update();
  ASSERT_FALSE(found) << "the dripped manifest was read whole";
  EXPECT_EQ(found.error().rfind("Operation timed out after 2", 0), 0u) << found.error();

  auto installed = (*u)->install_update({"0.3.0", url("/download/zolt-tray"), good_signature, {}, {}});
  ASSERT_FALSE(installed) << "the dripped package was read whole";
  EXPECT_EQ(installed.error().rfind("Operation timed out after 3", 0), 0u) << installed.error();
  EXPECT_EQ(slurp(target), "old program");
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"zolt-tray"});
}

// make_updater refuses a plain HTTP endpoint, an empty endpoint list, an unreadable public key and
// an empty program path, all before any network use.
TEST_F(UpdaterOverHttps, BadSettingsFailTheBuild) {
  struct Case {
    const char* name;
    UpdaterSettings settings;
    std::string error;
  };
  const Case cases[] = {
      {"plain http endpoint", {{"http://127.0.0.1/releases/latest/latest.json"}, pubkey, "passive", ""},
       "is not an HTTPS address"},
      {"no endpoint", {{}, pubkey, "passive", ""}, "no update endpoint is configured"},
      {"bad key", {{url("/releases/latest/latest.json")}, "bm9wZQ==", "passive", ""},
       "the public key is not a minisign public-key file"},
  };
  for (const auto& c : cases) {
    auto u = make_updater(c.settings, "0.2.1", target.string());
    ASSERT_FALSE(u) << c.name;
    EXPECT_NE(u.error().find(c.error), std::string::npos) << c.name << " -> " << u.error();
  }
  auto no_path = make_updater({{url("/x")}, pubkey, "passive", ""}, "0.2.1", "");
  ASSERT_FALSE(no_path);
  EXPECT_EQ(no_path.error(), "the running program's path is unknown");
}

}  // namespace
}  // namespace zolt::platform::updater
