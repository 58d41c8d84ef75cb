#pragma once
// The page store: the pages kept as brotli streams, decoded anew on every request.
#include "platform/platform.hpp"

namespace zolt::config {

struct StoredPageView {
  std::string_view path;
  std::span<const std::uint8_t> stored;
  std::size_t served_size = 0;  // decoded, when the table knows it
};

class EmbeddedPages final : public platform::PageStore {
 public:
  EmbeddedPages(std::vector<StoredPageView> pages, std::vector<std::string_view> global_hashes);
  // The pages and script hash written by the build.
  static const EmbeddedPages& built_in();

  void setup() const override {}
  std::optional<std::vector<std::uint8_t>> load_embedded_asset(std::string_view path) const override;
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list_embedded_assets() const override;
  std::vector<std::string_view> page_csp_hashes(std::string_view html_path) const override;

 private:
  std::vector<StoredPageView> pages_;
  std::vector<std::string_view> global_hashes_;
};

// One full decode of a brotli stream; nothing when the stream is damaged or ends early. The output
// starts with room for the decoded size when it is known, else for the stored size.
std::optional<std::vector<std::uint8_t>> decode_brotli(std::span<const std::uint8_t> stored,
                                                       std::size_t served_size = 0);

}  // namespace zolt::config
