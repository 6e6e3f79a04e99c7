#pragma once

#include <optional>
#include <string>

namespace recorder {

// The note the recorder keeps of the file it is writing: made (and on the disk) before
// the first frame, removed once the file is finished. A note found at start-up names a
// recording that a crash, a kill or a power loss left unfinished.
class RecordingNote {
public:
    // An empty path keeps no note.
    explicit RecordingNote(std::string notePath = {}) : path_(std::move(notePath)) {}

    // $XDG_STATE_HOME/deskcap/unfinished-recording (~/.local/state when unset).
    [[nodiscard]] static std::string defaultPath();

    [[nodiscard]] bool write(const std::string& recording) const;
    void clear() const;
    [[nodiscard]] std::optional<std::string> read() const;
    [[nodiscard]] const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace recorder
