/*
 * Turns a web-view request path into a page from the store. The path is cleaned and
 * percent-decoded, then tried as given, as an .html file, as a folder's index, and finally as the
 * root index, so an unknown path falls back to the main page. HTML answers also carry the content
 * security policy, extended with a script-src directive that holds 'self' and the store's script
 * hashes; scripts and styles carry no policy.
 */
#include "config/page_serving.hpp"

#include <array>

namespace zolt::config {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string trim_blanks(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  // Only spaces and tabs are trimmed; other white space stays in the directive.
  return std::string(s.substr(first, s.find_last_not_of(" \t") - first + 1));
}

std::string mime_type_of(std::string_view path) {
  if (path.ends_with(".html")) return "text/html";
  if (path.ends_with(".js")) return "text/javascript";
  if (path.ends_with(".css")) return "text/css";
  // Anything other than .html, .js or .css is served as raw bytes.
  return "application/octet-stream";
}

}  // namespace

// A "%" not followed by two hex digits stays as written.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must fit before the end: a trailing "%4" stays as written, while "%41" becomes
    // "A".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string policy_with_script_sources(std::string_view policy, const std::vector<std::string_view>& hashes) {
  std::vector<std::string> directives;
  bool has_script_src = false;
  // Splits on each ';', including after the last one. Empty pieces, such as the one after a
  // trailing ';', are dropped.
  for (std::size_t start = 0; start <= policy.size();) {
    const auto end = std::min(policy.find(';', start), policy.size());
    std::string d = trim_blanks(policy.substr(start, end - start));
    if (!d.empty()) {
      if (d == "script-src" || d.starts_with("script-src ")) {
        has_script_src = true;
        // "script-src https:" becomes "script-src https: 'self'" followed by each hash.
        if (d.find(" 'self'") == std::string::npos) d += " 'self'";
        for (auto h : hashes) (d += ' ') += h;
      }
      directives.push_back(std::move(d));
    }
    start = end + 1;
  }
  // The app's own policy has no script-src, so this appends "script-src 'self'" and the hashes as
  // its last directive.
  if (!has_script_src) {
    std::string d = "script-src 'self'";
    for (auto h : hashes) (d += ' ') += h;
    directives.push_back(std::move(d));
  }
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d;
  }
  return out;
}

std::optional<platform::ServedPage> serve_page(const platform::PageStore& pages, std::string_view policy,
                                               std::string_view request_path) {
  std::string_view trimmed = request_path;
  // Only one trailing slash is removed: "/guide/" becomes "guide" and is tried as "/guide",
  // "/guide.html", "/guide/index.html", then "/index.html".
  if (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  std::string path = percent_decode(trimmed);
  if (path.starts_with('/')) path.erase(0, 1);
  // The root request "/" ends up here and maps to the index page.
  if (path.empty()) path = "index.html";

  const std::array<std::string, 4> candidates = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                                 "/index.html"};
  for (const auto& key : candidates) {
    auto bytes = pages.load_embedded_asset(key);
    if (!bytes) continue;
    platform::ServedPage page{key, std::move(*bytes), mime_type_of(key), std::nullopt};
    if (page.mime_type == "text/html")
      page.content_security_policy = policy_with_script_sources(policy, pages.page_csp_hashes(key));
    return page;
  }
  return std::nullopt;
}

}  // namespace zolt::config
