#pragma once

#include <optional>
#include <string>
#include <string_view>

// How the camera's device links are named and opened.
namespace devlink {

// Link instance n is named "VZ-30-n", n written in decimal without a leading zero.
inline constexpr std::string_view kLinkNamePrefix = "VZ-30-";
inline constexpr int kLinkInstanceCount = 32;  // VZ-30-0 … VZ-30-31

// "\\.\" in front of a link name makes the path the driver opens.
inline constexpr char kLinkPathPrefix[] = "\\\\.\\";

[[nodiscard]] std::string linkName(int instance);

// The instance of a link path ("\\.\VZ-30-n"); nullopt for any other text, a
// name without the path prefix included.
[[nodiscard]] std::optional<int> linkInstanceOfPath(std::string_view path);

}  // namespace devlink
