#pragma once

#include <cstdint>
#include <string>

#include "recorder/media/media_result.h"

namespace recorder::media {

// Makes a recording that was cut off (the program killed or crashed, the power lost)
// playable again: its frames are read back from what reached the disk, without the
// index the unfinished file lacks, and written with header and index into a new file
// in the same folder, which replaces the broken one only once it is complete. A last
// frame cut in half is left out. `framesKept` receives the frames the repaired file
// holds. Result::CannotCreate when `path` holds no readable frame (nothing is changed then),
// the write's failure when the new file cannot be written (the old one stays).
[[nodiscard]] Result RepairAvi(const std::string& path, std::int64_t& framesKept);

}  // namespace recorder::media
