#pragma once

#include <string_view>

// The texts and captions of the device-link failures, exactly as the user sees
// them (the trailing blanks are part of the texts).
namespace devlink::messages {

inline constexpr std::string_view kDriverNotFound =
    "Fail to find USB device driver.\nCheck the USB plug or the power of the USB set. ";
inline constexpr std::string_view kCannotDetectMode =
    "Fail to find USB device driver.\nCan't detect USB Mode ";
inline constexpr std::string_view kCommunicationProblem =
    "There is a problem in communication of USB\nCheck the USB plug or the power of USB set. ";

inline constexpr std::string_view kFindFailed = "Error (AHL00001)";
inline constexpr std::string_view kDetectFailed = "Error (AHL00002)";
inline constexpr std::string_view kPostOpenFailed = "Error (AHL00003)";
inline constexpr std::string_view kSendOpenFailed = "Error (AHL00004)";
inline constexpr std::string_view kPostRequestFailed = "Error (AEP00003)";
inline constexpr std::string_view kSendRequestFailed = "Error (AEP00004)";

}  // namespace devlink::messages
