// The accelerator parser: letter case of ASCII does not matter, and a parsed combination written
// back in its canonical names parses to the same combination.
#include "fuzz_check.hpp"
#include "platform/utf8.hpp"
#include "shell/accelerator.hpp"

using namespace zolt;

namespace {

std::string with_ascii_case(std::string_view text, bool upper) {
  std::string out(text);
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string canonical_text(const platform::Accelerator& a) {
  std::string out;
  if (a.alt) out += "Alt+";
  if (a.control) out += "Control+";
  if (a.shift) out += "Shift+";
  if (a.super) out += "Super+";
  return out + a.key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::as_text(data, size);
  // The setting always arrives as valid UTF-8 (the file reader refuses anything else).
  if (!platform::is_valid_utf8(text)) return -1;
  const auto parsed = shell::parse_accelerator(text);
  for (const bool upper : {true, false}) {
    const auto recased = shell::parse_accelerator(with_ascii_case(text, upper));
    fuzz::check(recased.has_value() == parsed.has_value(), "ASCII letter case does not decide success");
    if (parsed) fuzz::check(*recased == *parsed, "ASCII letter case does not change the combination");
  }
  if (!parsed) {
    fuzz::check(!parsed.error().empty(), "a refusal says why");
    return 0;
  }
  fuzz::check(!parsed->key.empty(), "a combination has a key");
  const auto again = shell::parse_accelerator(canonical_text(*parsed));
  fuzz::check(again && *again == *parsed, "the canonical text parses to the same combination");
  return 0;
}
