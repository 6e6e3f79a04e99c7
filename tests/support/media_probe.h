#pragma once

#include <array>
#include <cstdio>
#include <string>

// Reading the recorder's files back with the real FFmpeg tools. The commands are the
// tests' own, on files in their own temporary folders.
namespace testing_support {

// Standard output of `command`.
inline std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        std::array<char, 4096> buf{};
        std::size_t n;
        while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
        pclose(p);
    }
    return out;
}

// ffprobe's value(s) of `entry` (e.g. "codec_name", "width,height") for the file's
// first video stream, its frames counted, one per line without the last line break.
inline std::string probeVideo(const std::string& file, const std::string& entry) {
    std::string v = commandOutput(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=" + entry +
        " -of default=nw=1:nk=1 '" + file + "'");
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
    return v;
}

// The file's duration in seconds as ffprobe reads it from the container (its header
// and index); a negative value when ffprobe finds none.
inline double probeDuration(const std::string& file) {
    const std::string v = commandOutput("ffprobe -v error -show_entries format=duration -of "
                                        "default=nw=1:nk=1 '" + file + "'");
    try {
        return std::stod(v);
    } catch (...) {
        return -1;
    }
}

// What ffmpeg says when it decodes every frame of the file: empty for a file that
// decodes without an error.
inline std::string decodeErrors(const std::string& file) {
    return commandOutput("ffmpeg -nostdin -v error -i '" + file + "' -f null - 2>&1");
}

}  // namespace testing_support
