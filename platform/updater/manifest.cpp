/*
 * Reads the release manifest's JSON into an UpdateInfo and checks a signed trusted comment against
 * an expected release. parse_manifest takes the top-level strings, then only the entry under the
 * given platform key. Its helpers turn missing or mistyped fields into messages naming the field
 * and where it was looked for. check_release_comment matches whole space-separated tokens with
 * has_token, so a version or platform must appear exactly.
 */
#include "platform/updater/manifest.hpp"

namespace zolt::platform::updater {

namespace {

// The message names the place: key "url" missing under where "platform linux-x86_64" gives:
// platform linux-x86_64 has no "url".
Result<std::string> string_field(const Json& object, const char* key, const std::string& where) {
  auto it = object.find(key);
  if (it == object.end()) return fail(where + " has no \"" + key + "\"");
  if (!it->is_string()) return fail("\"" + std::string(key) + "\" of " + where + " is not a string");
  return it->get<std::string>();
}

Result<std::optional<std::string>> optional_string_field(const Json& object, const char* key) {
  auto it = object.find(key);
  // Absent and null both mean no value; any other non-string fails.
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return fail("\"" + std::string(key) + "\" of the manifest is not a string");
  return it->get<std::string>();
}

bool has_token(std::string_view text, std::string_view token) {
  while (!text.empty()) {
    const std::size_t space = text.find(' ');
    // Whole tokens are compared, so "version:0.3.0" does not match "version:0.3.01"; two spaces in
    // a row yield an empty token.
    if (text.substr(0, space) == token) return true;
    if (space == std::string_view::npos) break;
    text.remove_prefix(space + 1);
  }
  return false;
}

}  // namespace

Result<UpdateInfo> parse_manifest(std::string_view text, std::string_view platform_key) {
  auto manifest = parse_json(text);
  if (!manifest) return fail("the manifest is not JSON: " + manifest.error());
  if (!manifest->is_object()) return fail("the manifest is not a JSON object");

  UpdateInfo info;
  // Fields are read in a fixed order, and only the first failure is reported.
  auto version = string_field(*manifest, "version", "the manifest");
  if (!version) return fail(version.error());
  info.version = std::move(*version);
  auto notes = optional_string_field(*manifest, "notes");
  if (!notes) return fail(notes.error());
  info.notes = std::move(*notes);
  auto pub_date = optional_string_field(*manifest, "pub_date");
  if (!pub_date) return fail(pub_date.error());
  info.pub_date = std::move(*pub_date);

  auto platforms = manifest->find("platforms");
  if (platforms == manifest->end() || !platforms->is_object()) return fail("the manifest has no \"platforms\" object");
  // Only this platform's entry is looked up, so the other entries are never checked.
  auto entry = platforms->find(platform_key);
  if (entry == platforms->end()) return fail("the manifest has no entry for platform " + std::string(platform_key));
  const std::string where = "platform " + std::string(platform_key);
  if (!entry->is_object()) return fail("the entry for " + where + " is not an object");
  auto url = string_field(*entry, "url", where);
  if (!url) return fail(url.error());
  info.url = std::move(*url);
  auto signature = string_field(*entry, "signature", where);
  if (!signature) return fail(signature.error());
  info.signature = std::move(*signature);
  return info;
}

Status check_release_comment(std::string_view trusted_comment, std::string_view version,
                             std::string_view platform_key) {
  const std::string quoted = "\"" + std::string(trusted_comment) + "\"";
  // The version token is checked first, so a comment wrong in both version and platform reports
  // the version.
  if (!has_token(trusted_comment, "version:" + std::string(version)))
    return fail("the package is not signed as version " + std::string(version) + " (its trusted comment: " + quoted + ")");
  if (!has_token(trusted_comment, "platform:" + std::string(platform_key)))
    return fail("the package is not signed for platform " + std::string(platform_key) + " (its trusted comment: " +
                quoted + ")");
  return {};
}

}  // namespace zolt::platform::updater
