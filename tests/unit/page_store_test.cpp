/*
 * Exercises the store of embedded, Brotli-compressed web pages and the serving layer above it. The
 * built-in assets must decode to the web sources, the script hash in the policy must match the
 * script, and damaged streams must give nothing. SmallStore supplies a controlled set of streams,
 * so serve_page's path handling, fallbacks, MIME types and policy header can be pinned case by
 * case. The last test pins the capability table's size and which commands it lets through.
 */
#include "config/app_config.hpp"
#include "config/embedded_pages.hpp"
#include "config/page_serving.hpp"
#include "support/compress.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <iterator>

namespace zolt::config {
namespace {

std::string read_source(const std::string& name) {
  // TESTS_DIR comes from the build, and the web sources sit in a folder beside the tests folder.
  std::ifstream in(std::string(TESTS_DIR) + "/../web/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// A store whose streams the test controls.
struct SmallStore {
  std::vector<std::uint8_t> index = testing::brotli_compress("<p>index</p>");
  std::vector<std::uint8_t> script = testing::brotli_compress("x\r\n");
  std::vector<std::uint8_t> style = testing::brotli_compress("p{}");
  std::vector<std::uint8_t> panel = testing::brotli_compress("<p>panel</p>");
  // The second argument lists the script hashes that end up in the HTML pages' policy; 'sha256-x'
  // makes that hash easy to spot in the served header.
  EmbeddedPages pages{{{"/index.html", index}, {"/app.js", script}, {"/style.css", style}, {"/team/index.html", panel}},
                      {"'sha256-x'"}};
};

TEST(PageStore, BuiltInPagesDecodeToTheSources) {
  const auto& pages = EmbeddedPages::built_in();
  for (const char* name : {"index.html", "app.js", "style.css"}) {
    auto bytes = pages.load_embedded_asset(std::string("/") + name);
    ASSERT_TRUE(bytes) << name;
    EXPECT_EQ(as_text(*bytes), read_source(name)) << name;
  }
  // Exactly three assets are built in, and a lookup needs the leading slash and the exact case.
  EXPECT_EQ(pages.list_embedded_assets().size(), 3u);
  EXPECT_FALSE(pages.load_embedded_asset("/App.js"));
  EXPECT_FALSE(pages.load_embedded_asset("app.js"));
}

TEST(PageStore, ScriptHashIsOfTheScriptWithLfLineEnds) {
  std::string script = read_source("app.js");
  ASSERT_NE(script.find("\r\n"), std::string::npos) << "app.js must keep CRLF line ends";
  std::string lf;
  // Drops a CR only when an LF follows it, so the hash is taken over text with LF line ends while
  // a lone CR stays.
  for (std::size_t i = 0; i < script.size(); ++i)
    if (!(script[i] == '\r' && i + 1 < script.size() && script[i + 1] == '\n')) lf += script[i];
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(lf.data()), lf.size());
  char b64[64];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  const auto hashes = EmbeddedPages::built_in().page_csp_hashes("/index.html");
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_EQ(hashes[0], "'sha256-" + std::string(b64) + "'");
  // 53 = 8 for the opening quote and the sha256- prefix, plus 44 for the base64 of the 32-byte
  // digest, plus 1 for the closing quote.
  EXPECT_EQ(hashes[0].size(), 53u);
}

TEST(PageStore, DamagedOrTruncatedStreamGivesNothing) {
  SmallStore s;
  auto truncated = s.index;
  truncated.resize(truncated.size() / 2);
  auto flipped = s.index;
  // XOR with a nonzero byte always changes that byte. The damaged stream may still decode to
  // something, so the test only requires that it does not give back the original page.
  flipped[flipped.size() / 2] ^= 0x5A;
  std::vector<std::uint8_t> trailing = s.index;
  // A stray byte after a complete stream must also make the load fail rather than be ignored.
  trailing.push_back(0);
  EmbeddedPages damaged({{"/index.html", truncated}, {"/app.js", flipped}, {"/style.css", trailing}}, {});
  EXPECT_FALSE(damaged.load_embedded_asset("/index.html"));
  EXPECT_FALSE(damaged.load_embedded_asset("/style.css"));
  auto f = damaged.load_embedded_asset("/app.js");
  EXPECT_TRUE(!f || as_text(*f) != "<p>index</p>");
  // Nothing answers at all: the server has no page to fall back to.
  EXPECT_FALSE(serve_page(damaged, kContentSecurityPolicy, "/index.html"));
}

TEST(PageStore, EveryRequestDecodesAFreshBuffer) {
  SmallStore s;
  auto a = s.pages.load_embedded_asset("/index.html");
  auto b = s.pages.load_embedded_asset("/index.html");
  ASSERT_TRUE(a && b);
  // Distinct data pointers show that each call decodes into its own buffer.
  EXPECT_NE(a->data(), b->data());
  a->assign(a->size(), 'z');
  EXPECT_EQ(as_text(*s.pages.load_embedded_asset("/index.html")), "<p>index</p>");
}

TEST(PageServing, RequestPathsAndFallbacks) {
  SmallStore s;
  // A trailing slash is dropped once, and percent escapes decode with either hex case. /team finds
  // /team/index.html. Unknown names, wrong case, malformed escapes, %00 and doubled slashes all
  // fall back to /index.html rather than failing.
  struct Case {
    const char* request;
    const char* answered_by;
  } cases[] = {
      {"/", "/index.html"},           {"", "/index.html"},           {"/index.html", "/index.html"},
      {"/app.js", "/app.js"},         {"/app.js/", "/app.js"},       {"/style%2Ecss", "/style.css"},
      {"/style%2ecss", "/style.css"}, {"/App.js", "/index.html"},    {"/today", "/index.html"},
      {"/index", "/index.html"},      {"/team", "/team/index.html"}, {"/team/", "/team/index.html"},
      {"/%zz", "/index.html"},        {"/%", "/index.html"},         {"/%2", "/index.html"},
      {"/%00", "/index.html"},        {"//", "/index.html"},         {"/app.js//", "/index.html"},
  };
  for (const auto& c : cases) {
    auto page = serve_page(s.pages, kContentSecurityPolicy, c.request);
    ASSERT_TRUE(page) << c.request;
    EXPECT_EQ(page->path, c.answered_by) << c.request;
  }
}

TEST(PageServing, HtmlCarriesThePolicyWithScriptSources) {
  SmallStore s;
  auto html = serve_page(s.pages, kContentSecurityPolicy, "/");
  ASSERT_TRUE(html && html->content_security_policy);
  // The expected text up to data: is 142 characters (20 + 68 + 34 + 20), the size pinned below for
  // kContentSecurityPolicy. So serving adds a whole script-src directive holding 'self' and the
  // store's hash.
  EXPECT_EQ(*html->content_security_policy,
            "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost http://127.0.0.1:6684; "
            "style-src 'self' 'unsafe-inline'; img-src 'self' data:; script-src 'self' 'sha256-x'");
  EXPECT_EQ(html->mime_type, "text/html");
  auto script = serve_page(s.pages, kContentSecurityPolicy, "/app.js");
  // Only HTML responses carry a policy; the script and the stylesheet get none.
  EXPECT_FALSE(script->content_security_policy);
  EXPECT_EQ(script->mime_type, "text/javascript");
  EXPECT_EQ(serve_page(s.pages, kContentSecurityPolicy, "/style.css")->mime_type, "text/css");
  EXPECT_EQ(kContentSecurityPolicy.size(), 142u);
}

TEST(PageServing, ExistingScriptSourceGainsSelfOnce) {
  // When script-src already exists, 'self' and the hashes are appended to it instead of a second
  // directive being added. The next call shows that 'self' is not written twice.
  EXPECT_EQ(policy_with_script_sources("default-src 'none'; script-src https://a", {"'h'"}),
            "default-src 'none'; script-src https://a 'self' 'h'");
  EXPECT_EQ(policy_with_script_sources("script-src 'self'", {}), "script-src 'self'");
}

TEST(Capability, TableAndCheck) {
  // Only the window named main with the third argument true is allowed. Plugin names match
  // case-sensitively, so plugin:Event|listen is refused.
  EXPECT_EQ(capability_table().size(), 92u);
  EXPECT_TRUE(capability_allows("plugin:event|listen", "main", true));
  EXPECT_TRUE(capability_allows("plugin:app|version", "main", true));
  EXPECT_TRUE(capability_allows("plugin:window|is_visible", "main", true));
  EXPECT_FALSE(capability_allows("plugin:event|listen", "main", false));
  EXPECT_FALSE(capability_allows("plugin:event|listen", "other", true));
  for (const char* refused : {"plugin:window|show", "plugin:window|hide", "plugin:window|close",
                              "plugin:window|set_size", "plugin:deep-link|get_current",
                              "plugin:global-shortcut|register", "plugin:updater|check", "plugin:Event|listen"})
    EXPECT_FALSE(capability_allows(refused, "main", true)) << refused;
}

}  // namespace
}  // namespace zolt::config
