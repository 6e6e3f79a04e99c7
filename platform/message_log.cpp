/*
 * Returns a callback that opens the named file in append mode for each message and closes it
 * afterwards.
 */
#include "platform/message_log.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace platform {

std::function<void(const Message&)> messageLogFromEnvironment() {
    const char* path = std::getenv("VZ30_MESSAGE_LOG");
    if (!path || !*path) return {};
    return [file = std::string(path)](const Message& m) {
        std::ofstream out(file, std::ios::app);
        if (!out) return;
        out << m.caption << '\t';
        // Only newlines are escaped; tabs or backslashes in the text pass through unchanged.
        for (char c : m.text) {
            if (c == '\n')
                out << "\\n";
            else
                out << c;
        }
        out << '\n';
    };
}

}  // namespace platform
