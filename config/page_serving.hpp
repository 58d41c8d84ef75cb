#pragma once
// How the shell answers a web-view request from the page store.
#include "platform/platform.hpp"

namespace zolt::config {

// The policy with a script-src directive that holds 'self' and the given hashes.
std::string policy_with_script_sources(std::string_view policy, const std::vector<std::string_view>& hashes);

std::optional<platform::ServedPage> serve_page(const platform::PageStore& pages, std::string_view policy,
                                               std::string_view request_path);

std::string percent_decode(std::string_view text);

}  // namespace zolt::config
