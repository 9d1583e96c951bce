/*
 * Keeps every printer's option codes in one process-wide map guarded by a mutex and mirrors it to
 * a text file. Open loads the file and remembers its path, Get hands out a copy, and Set and
 * Remove change the map and then rewrite the whole file through SaveLocked, which expects the lock
 * to be held already.
 */
#include "app/PrinterSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace app {

PrinterSettings& PrinterSettings::Instance() {
    static PrinterSettings settings;
    return settings;
}

// One line per value: printer id, option name, code.
bool PrinterSettings::Open(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_path = path;
    m_values.clear();
    if (path.empty()) return true;
    std::ifstream in(path);
    if (!in) return true;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int id = 0, code = 0;
        std::string name;
        // A line that does not parse as an integer, a word and an integer is skipped; a repeated
        // id and name keeps the last code read.
        if (fields >> id >> name >> code) m_values[id][name] = code;
    }
    return true;
}

std::map<std::string, int> PrinterSettings::Get(int printerId) const {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_values.find(printerId);
    // Returns a copy so the caller can use it after the lock is released.
    return it == m_values.end() ? std::map<std::string, int>() : it->second;
}

bool PrinterSettings::Set(int printerId, const std::map<std::string, int>& values) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_values[printerId] = values;
    // The map keeps the new values even when saving fails and false is returned.
    return SaveLocked();
}

bool PrinterSettings::Remove(int printerId) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_values.erase(printerId);
    return SaveLocked();
}

// Written whole to a temporary file that replaces the old one, readable by
// the service alone, so a crash never leaves half a file.
bool PrinterSettings::SaveLocked() const {
    if (m_path.empty()) return true;
    const std::string temp = m_path + ".tmp";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::string text;
    for (const auto& printer : m_values)
        for (const auto& value : printer.second)
            text += std::to_string(printer.first) + " " + value.first + " " +
                    std::to_string(value.second) + "\n";
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // fsync before rename puts the data on disk before the name switches; on any failure the
    // temporary file is removed and the old file stays.
    const bool synced = fsync(fd) == 0;
    close(fd);
    if (!written || !synced || rename(temp.c_str(), m_path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace app
