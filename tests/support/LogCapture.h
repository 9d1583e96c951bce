// Runs the log facility into a temporary folder for the life of the object
// and hands back the messages written.
#ifndef VORTAN_TESTS_LOGCAPTURE_H
#define VORTAN_TESTS_LOGCAPTURE_H

#include <string>
#include <vector>

#include "support/Fixtures.h"

namespace fixtures {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    struct Line {
        std::string level;    // "LOG_DEBUG", ...
        std::string message;  // without the time prefix and the source part
        std::string source;   // "CmdHandler" (the label's last component)
    };
    // The lines written since construction (or since the last Clear), start lines excluded.
    std::vector<Line> Lines() const;
    std::vector<std::string> Messages() const;
    bool Contains(const std::string& message) const;
    void Clear();

private:
    TempDir m_dir;
    size_t m_skip = 0;
};

}  // namespace fixtures

#endif
