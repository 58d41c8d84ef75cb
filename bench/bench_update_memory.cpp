// Peak memory of the self-update facility while it installs a 500 MB package from a loopback
// HTTPS server: the process's resident size before the install, its peak during it, the growth.
#include "platform/allocator.hpp"
#include "platform/updater/updater.hpp"
#include "tests/support/update_server_process.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// The package is made by resize_file, so it is all zeros; dividing by 1e6 prints it as 500 MB.
constexpr std::uintmax_t kPackageBytes = 500'000'000;
// The helper script is located relative to this source file's path at build time, so the binary
// must run where that source tree exists.
const fs::path kSupport = fs::path(__FILE__).parent_path().parent_path() / "tests" / "support" / "update_server.py";

// True only when the shell ran the command and it exited with status 0; a failure to start counts
// as false too.
bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// Collects the whole base64 output on one line (-w0); if popen fails the pipe is null and the
// result is empty.
std::string base64_of(const fs::path& path) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(("base64 -w0 " + path.string()).c_str(), "r"), ::pclose);
  for (int c; pipe && (c = std::fgetc(pipe.get())) != EOF;) out += static_cast<char>(c);
  return out;
}

// A line "Name:   1234 kB" of /proc/self/status, in MB.
double status_mb(const std::string& name) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(name + ":", 0) == 0) return std::stod(line.substr(name.size() + 1)) / 1000.0;
  return -1;
}

}  // namespace

int main() {
  zolt::platform::set_up_allocator();
  char pattern[] = "/tmp/zolt-bench-update-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const fs::path dir = pattern;
  const std::string d = dir.string();
  // Creating an empty file and then resizing it reaches the package size without writing the bytes
  // one by one.
  std::ofstream(dir / "package").close();
  fs::resize_file(dir / "package", kPackageBytes);
  // The script writes the TLS certificates into the directory, then minisign makes a key pair with
  // no password and signs the package into package.minisig. If either step fails, the directory is
  // removed and the program exits 1.
  if (!run("/usr/bin/python3 " + kSupport.string() + " certs " + d) ||
      !run("cd " + d + " && minisign -G -W -f -p k.pub -s k.key >/dev/null && minisign -S -s k.key -m package "
           "-x package.minisig -t 'zolt-tray version:0.3.0 platform:linux-x86_64' >/dev/null")) {
    std::fprintf(stderr, "bench_update_memory: the fixtures could not be made\n");
    fs::remove_all(dir);
    return 1;
  }
  // Routes path /p to the package file with status 200, so the install downloads the package from
  // base plus "/p".
  std::ofstream(dir / "routes.json") << R"({"/p": {"status": 200, "file": ")" << (dir / "package").string() << "\"}}";
  std::ofstream(dir / "zolt-tray") << "old program";

  // Declared outside the block so the server and updater are destroyed before the directory is
  // removed.
  int status = 0;
  {
    zolt::test::ServerProcess server(kSupport, dir / "routes.json", dir / "server.pem", dir / "server.key");
    const std::string base = "https://127.0.0.1:" + std::to_string(server.port());
    auto updater = zolt::platform::updater::make_updater(
        {{base + "/releases/latest/latest.json"}, base64_of(dir / "k.pub"), "passive", (dir / "ca.pem").string()},
        "0.2.1", (dir / "zolt-tray").string());
    if (!updater) {
      std::fprintf(stderr, "bench_update_memory: %s\n", updater.error().c_str());
      status = 1;
    } else {
      // Measured before the peak reset, so the growth is the peak minus this resident size.
      const double before = status_mb("VmRSS");
      std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the present size
      const auto start = std::chrono::steady_clock::now();
      auto installed = (*updater)->install_update({"0.3.0", base + "/p", base64_of(dir / "package.minisig"), {}, {}});
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      // Read right after install_update returns; the reset above means the value covers only the
      // install.
      const double peak = status_mb("VmHWM");
      if (!installed) {
        std::fprintf(stderr, "bench_update_memory: %s\n", installed.error().c_str());
        status = 1;
      } else {
        std::printf("install of a %.0f MB package: %.1f s; resident %.1f MB before, peak %.1f MB, growth %.1f MB "
                    "(goal: at most 64 MB)\n",
                    kPackageBytes / 1e6, took.count(), before, peak, peak - before);
      }
    }
  }
  // Reached whether or not the install succeeded, so the fixtures are always removed after the
  // block.
  fs::remove_all(dir);
  return status;
}
