/*
 * Tracks a single deep link of the configured schemes. It is taken from the launch command line
 * when present, then replaced each time a later launch forwards its arguments, and each
 * replacement emits a deep-link event carrying the link in a one-element array. Arguments that
 * hold no such link are ignored and leave the current link as it was.
 */
#include "platform/deep_link.hpp"

#include "platform/url.hpp"

#include <algorithm>

namespace zolt::platform {

namespace {

class SchemeDeepLinks final : public DeepLinks {
 public:
  SchemeDeepLinks(std::vector<std::string> schemes, const std::vector<std::string>& launch_args)
      : schemes_(std::move(schemes)) {
    if (auto link = link_of(launch_args)) current_ = {*link};
  }

  std::vector<std::string> get_current_links() const override { return current_; }

  void forward(App& app, const std::vector<std::string>& args) override {
    auto link = link_of(args);
    if (!link) return;
    current_ = {*link};
    (void)app.emit_event("deep-link://new-url", Json::array({*link}));
  }

 private:
  // A command line of the program path and one URL of a configured scheme gives that URL's text.
  std::optional<std::string> link_of(const std::vector<std::string>& args) const {
    // Any other argument count, even one extra flag, gives no link.
    if (args.size() != 2) return std::nullopt;
    auto url = parse_url(args[1]);
    if (!url || std::ranges::find(schemes_, url->scheme) == schemes_.end()) return std::nullopt;
    return url->href;
  }

  std::vector<std::string> schemes_;
  std::vector<std::string> current_;
};

}  // namespace

std::unique_ptr<DeepLinks> make_deep_links(std::vector<std::string> schemes, const std::vector<std::string>& launch_args) {
  return std::make_unique<SchemeDeepLinks>(std::move(schemes), launch_args);
}

}  // namespace zolt::platform
