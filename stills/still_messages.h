#pragma once

#include <string>
#include <string_view>

#include "platform/window_port.h"

// The still output's failure messages, exactly as the user sees them (the trailing
// blanks are part of the texts; the caption's spelling differs between the places
// that report the same failure).
namespace stills::messages {

inline constexpr std::string_view kCreateBitmap = "Fail to Create BITMAP HANDLE";
inline constexpr std::string_view kConvertFromDib = "Fail to Convert From DIB";
inline constexpr std::string_view kOnlyBmpOrJpeg =
    "Fail to Save the Image \nOnly support bitmap or jpeg image format. ";
inline constexpr std::string_view kSaveFailed = "Fail to Save the Image ";

// An error box with no owner window, as every imaging and saving failure is shown.
inline platform::Message imagingError(std::string_view text, std::string_view caption) {
    return {platform::Window::None, platform::MessageIcon::Error, std::string(text),
            std::string(caption)};
}

}  // namespace stills::messages
