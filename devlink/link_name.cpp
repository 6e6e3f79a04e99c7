/*
 * Builds link names from instance numbers and parses link paths back: a path counts only when it
 * is the path prefix, then the name prefix, then a decimal instance below kLinkInstanceCount.
 */
#include "devlink/link_name.h"

#include <charconv>

namespace devlink {

std::string linkName(int instance) {
    return std::string(kLinkNamePrefix) + std::to_string(instance);
}

std::optional<int> linkInstanceOfPath(std::string_view path) {
    constexpr std::string_view prefix = kLinkPathPrefix;
    if (!path.starts_with(prefix)) return std::nullopt;
    path.remove_prefix(prefix.size());
    if (!path.starts_with(kLinkNamePrefix)) return std::nullopt;
    path.remove_prefix(kLinkNamePrefix.size());
    // Digits only: no sign, no leading zero.
    if (path.empty() || path[0] < '0' || path[0] > '9' || (path.size() > 1 && path[0] == '0'))
        return std::nullopt;
    int instance = -1;
    // The rest must be all digits, so a tail such as "3x" stops early and is refused, and a value
    // too large for int fails with an error.
    const auto [end, ec] = std::from_chars(path.data(), path.data() + path.size(), instance);
    if (ec != std::errc() || end != path.data() + path.size()) return std::nullopt;
    if (instance >= kLinkInstanceCount) return std::nullopt;
    return instance;
}

}  // namespace devlink
