/*
 * Points the main logger at a temporary folder as cp.log and restarts it. It then counts the lines
 * already there, so the start-up lines are skipped. Lines, Messages and Contains reread the file
 * on every call and parse only the lines after that count.
 */
#include "support/LogCapture.h"

#include <regex>

#include "Log/log4z.h"

namespace fixtures {

LogCapture::LogCapture() {
    ILog4zManager* mgr = ILog4zManager::getInstance();
    mgr->stop();
    mgr->setLoggerPath(LOG4Z_MAIN_LOGGER_ID, m_dir.path().c_str());
    mgr->setLoggerName(LOG4Z_MAIN_LOGGER_ID, "cp");
    mgr->start();
    Clear();
}

LogCapture::~LogCapture() {
    ILog4zManager::getInstance()->stop();
}

std::vector<LogCapture::Line> LogCapture::Lines() const {
    // Captures the level, the message and the source label before the ":line" suffix; the first
    // two space-separated fields and the bracketed number are dropped.
    static const std::regex kLine(R"(^\S+ \S+ \[\d+\] (LOG_\w+) (.*) (\S+):\d+$)");
    std::string text = ReadFile(m_dir.file("cp.log"));
    std::vector<Line> lines;
    size_t start = 0, pos, index = 0;
    // Lines end in CRLF; a final line without one is not returned.
    while ((pos = text.find("\r\n", start)) != std::string::npos) {
        std::string raw = text.substr(start, pos - start);
        start = pos + 2;
        if (index++ < m_skip) continue;
        std::smatch m;
        // Unparsable lines and LOG_ALARM lines are dropped, but they still count toward m_skip's
        // index.
        if (std::regex_match(raw, m, kLine) && m[1] != "LOG_ALARM")
            lines.push_back({m[1], m[2], m[3]});
    }
    return lines;
}

std::vector<std::string> LogCapture::Messages() const {
    std::vector<std::string> out;
    for (const Line& l : Lines()) out.push_back(l.message);
    return out;
}

bool LogCapture::Contains(const std::string& message) const {
    for (const Line& l : Lines())
        if (l.message == message) return true;
    return false;
}

void LogCapture::Clear() {
    std::string text = ReadFile(m_dir.file("cp.log"));
    size_t n = 0;
    // Counts CRLFs the same way Lines does, so the skip index lines up with it.
    for (size_t pos = 0; (pos = text.find("\r\n", pos)) != std::string::npos; pos += 2) ++n;
    m_skip = n;
}

}  // namespace fixtures
