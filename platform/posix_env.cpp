// Environment, files, JSON and standard error on POSIX.
#include "platform/fd.hpp"
#include "platform/platform.hpp"
#include "platform/utf8.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zolt::platform {

namespace {

// Counts only the brackets outside strings, so valid JSON is judged exactly; stops at the first
// bracket too deep, before the parser would build anything of it.
bool nests_deeper_than(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string> read_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

Status set_env(const char* name, const std::string& value) {
  if (::setenv(name, value.c_str(), 1) != 0) return fail(std::strerror(errno));
  return {};
}

std::string join_path(std::string_view base, std::string_view component) {
  std::string out(base);
  if (!out.empty() && !out.ends_with('/')) out += '/';
  out += component;
  return out;
}

// Only a regular file is read: opening a FIFO would wait for a writer, and a device may never end.
Result<std::string> read_text_file(const std::string& path, std::size_t max_bytes) {
  const Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return fail(std::strerror(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return fail(std::strerror(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  const std::string too_large = "the file is larger than " + std::to_string(max_bytes) + " bytes";
  if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) return fail(too_large);
  std::string text;
  text.reserve(static_cast<std::size_t>(st.st_size));
  char chunk[8192];
  while (true) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::strerror(errno));
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
    // It may have grown since its size was read.
    if (text.size() > max_bytes) return fail(too_large);
  }
  if (!is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
  return text;
}

bool path_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

Result<Json> parse_json(std::string_view text, std::size_t max_depth) {
  if (text.starts_with("\xEF\xBB\xBF")) return fail("byte-order mark before the value");
  if (nests_deeper_than(text, max_depth)) return fail("nested deeper than " + std::to_string(max_depth) + " levels");
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return fail("invalid JSON");
  return value;
}

void write_stderr(std::string_view text) {
  // One write, so concurrent lines never interleave.
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace zolt::platform
