/*
 * Implements the process-wide logger. A line is built by makeLogData, filled by log4zFormat and
 * handed to pushLog, which frees it. The line then goes either to the calling thread's sink or to
 * the log file, which is opened, appended to and closed once per line under a lock. Error lines
 * and warnings are echoed to the stream given by setErrorEcho, and each distinct warning text is
 * echoed once. start() runs a thread that writes the start lines and waits for stop(); lines sent
 * without a sink are dropped until start() has marked the logger running.
 */
#include "Log/log4z.h"

#include "Log/LogFolder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace {

const char* const kLevelNames[] = {"LOG_TRACE", "LOG_DEBUG", "LOG_INFO", "LOG_WARN",
                                   "LOG_ERROR", "LOG_ALARM", "LOG_FATAL"};
const int kMaxLineText = 8189;  // before CR LF, so a line is at most 8191 bytes
// The calling thread's sink, when a front end set one.
thread_local LogSink* t_sink = nullptr;
// Without a sink, trace lines are always dropped.
const int kLoggerLevel = LOG_LEVEL_DEBUG;
const char kLabel[] = "Log/log4z";

// Kernel thread id shown in each line's prefix.
long CurrentThreadId() { return static_cast<long>(syscall(SYS_gettid)); }

// Returns what follows the last slash or backslash: "a/b\\c.cpp" gives "c.cpp", and a name without
// separators comes back whole.
const char* BaseName(const char* label) {
    const char* base = label;
    for (const char* p = label; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    return base;
}

class LogManager final : public ILog4zManager {
public:
    ~LogManager() override { stop(); }

    // Only the main logger is configurable. A trailing slash is added so that path plus name forms
    // a file path: "/var/x" becomes "/var/x/". An empty path stays empty, so the file is relative
    // to the working directory.
    bool setLoggerPath(int id, const char* path) override {
        if (id != LOG4Z_MAIN_LOGGER_ID || !path) return false;
        std::lock_guard<std::mutex> lock(m_lock);
        m_path = path;
        if (!m_path.empty() && m_path.back() != '/' && m_path.back() != '\\') m_path += '/';
        return true;
    }

    bool setLoggerName(int id, const char* name) override {
        if (id != LOG4Z_MAIN_LOGGER_ID || !name) return false;
        std::lock_guard<std::mutex> lock(m_lock);
        m_name = name;
        return true;
    }

    // Returns false while a thread is still joinable. Re-enabling file output and the folder check
    // lets a new start retry after an earlier failure.
    bool start() override {
        if (m_thread.joinable()) return false;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_fileOutput = true;
            m_folderChecked = false;
        }
        // Cleared before the thread starts, so the wait below cannot see a previous run's true.
        m_started = false;
        m_running = true;
        m_thread = std::thread([this] { Run(); });
        // Wait for the start lines, but not forever.
        std::unique_lock<std::mutex> lock(m_stateLock);
        // After 300 ms, start() returns false even though the thread keeps running and will still
        // mark the logger started.
        m_stateChanged.wait_for(lock, std::chrono::milliseconds(300), [this] { return m_started.load(); });
        return m_started;
    }

    bool stop() override {
        {
            std::lock_guard<std::mutex> lock(m_stateLock);
            // Changing m_running under the same mutex as Run's wait keeps the notification from
            // landing between Run's check and its sleep.
            m_running = false;
        }
        m_stateChanged.notify_all();
        if (m_thread.joinable()) m_thread.join();
        return true;
    }

    // With a sink, the sink alone decides the level. Otherwise the logger must be running and the
    // level must lie between debug and fatal.
    bool prePushLog(int id, int level) override {
        if (t_sink) return id == LOG4Z_MAIN_LOGGER_ID && t_sink->Wants(level);
        return id == LOG4Z_MAIN_LOGGER_ID && m_running && level >= kLoggerLevel &&
               level <= LOG_LEVEL_FATAL;
    }

    LogData* makeLogData(int id, int level) override {
        LogData* data = new LogData;
        data->_id = id;
        data->_level = level;
        struct timeval tv;
        gettimeofday(&tv, nullptr);
        struct tm lt;
        time_t secs = tv.tv_sec;
        localtime_r(&secs, &lt);
        int n = snprintf(data->_content, LOG4Z_LOG_BUF_SIZE,
                         "%04d-%02d-%02d %02d:%02d:%02d.%03ld [%04ld] %s ", lt.tm_year + 1900,
                         lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec,
                         static_cast<long>(tv.tv_usec / 1000), CurrentThreadId(),
                         kLevelNames[std::clamp(level, 0, static_cast<int>(LOG_LEVEL_FATAL))]);
        // snprintf may report more than it wrote or a negative value, so the length is clamped to
        // the buffer; _prefixLen marks where the message starts.
        data->_contentLen = std::clamp(n, 0, LOG4Z_LOG_BUF_SIZE - 1);
        data->_prefixLen = data->_contentLen;
        return data;
    }

    void pushLog(LogData* data, const char* file, int line) override {
        // Frees the line on every return path, including the dropped ones.
        std::unique_ptr<LogData> owned(data);
        if (t_sink) {
            data->_content[std::min(data->_contentLen, LOG4Z_LOG_BUF_SIZE - 1)] = '\0';
            t_sink->Line(data->_level, file ? file : "", data->_content + data->_prefixLen);
            return;
        }
        if (!m_running || data->_level < kLoggerLevel) return;
        // Capped so that CR LF still fits within 8191 bytes.
        std::string text(data->_content, std::min(data->_contentLen, kMaxLineText));
        EchoError(*data, text);
        AppendSource(text, file, line);
        text += "\r\n";
        // Serialises file writes and the one-time folder check across threads, the start-line
        // thread included.
        std::lock_guard<std::mutex> lock(m_lock);
        WriteLine(text);
    }

    void setErrorEcho(FILE* stream) override {
        std::lock_guard<std::mutex> lock(m_echoLock);
        m_echo = stream;
        m_warned.clear();
    }

    // Warnings are deduplicated by their exact text until setErrorEcho is called again.
    void echoWarning(const char* message) override {
        // A front end with a sink per job tells that job's user.
        if (t_sink) {
            if (message) t_sink->Line(LOG_LEVEL_WARN, "", message);
            return;
        }
        std::lock_guard<std::mutex> lock(m_echoLock);
        FILE* echo = m_echo;
        if (!echo || !message || !m_warned.insert(message).second) return;
        fprintf(echo, "WARNING: %s\n", message);
        fflush(echo);
    }

private:
    void Run() {
        WriteStartLine("-----------------  log4z thread started!   ----------------------------",
                       __LINE__);
        std::string path;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            path = m_path;
        }
        std::string info = "logger id=0 key=Main name=" + m_name + " path=" + path +
                           " level=" + std::to_string(kLoggerLevel) + " display=true";
        WriteStartLine(info.c_str(), __LINE__);
        // Woken at once by start() and stop(): a job neither waits for the
        // logger to come up nor for it to notice the end.
        std::unique_lock<std::mutex> lock(m_stateLock);
        m_started = true;
        m_stateChanged.notify_all();
        m_stateChanged.wait(lock, [this] { return !m_running.load(); });
    }

    void WriteStartLine(const char* msg, int line) {
        LogData* data = makeLogData(LOG4Z_MAIN_LOGGER_ID, LOG_LEVEL_ALARM);
        log4zFormat(data, "%s", msg);
        pushLog(data, kLabel, line);
    }

    // " file:line", shortened to what is left of the line; the number is
    // dropped when 64 bytes or fewer remain.
    static void AppendSource(std::string& text, const char* file, int line) {
        // With 100 bytes left the result is " c.cpp:42"; with 40 left, the bare name is cut to 40
        // bytes.
        int room = kMaxLineText - static_cast<int>(text.size());
        if (room <= 0) return;
        std::string src = std::string(" ") + BaseName(file ? file : "");
        if (room > 64) src += ":" + std::to_string(line);
        text += src.substr(0, static_cast<size_t>(room));
    }

    void EchoError(const LogData& data, const std::string& text) {
        FILE* echo = m_echo;
        if (!echo || data._level != LOG_LEVEL_ERROR) return;
        // Echoes only the message, skipping the time and level prefix, and adds "ERROR:" unless
        // the message already starts with it.
        const char* msg = text.c_str() + std::min<size_t>(data._prefixLen, text.size());
        fprintf(echo, strncmp(msg, "ERROR:", 6) == 0 ? "%s\n" : "ERROR: %s\n", msg);
        fflush(echo);
    }

    // Open, write once, close: the file is complete after every line. A
    // symbolic link at the log path is refused rather than followed, and so
    // is a folder others could plant a file in.
    void WriteLine(const std::string& text) {
        if (!m_fileOutput) return;
        std::string file = m_path + m_name + ".log";
        // The folder is checked once per start(); a failure stops all file output until the next
        // start().
        if (!m_folderChecked) {
            m_folderChecked = true;
            if (!PrepareLogFolder(m_path)) {
                SwitchFileOutputOff(file, "no such folder can be made, or others may write to it");
                return;
            }
        }
        // O_NOFOLLOW makes open fail on a symbolic link, and the failure switches file output off.
        int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                      0644);
        if (fd < 0) {
            SwitchFileOutputOff(file, strerror(errno));
            return;
        }
        ssize_t done = write(fd, text.data(), text.size());
        if (done > 0) m_written += static_cast<size_t>(done);
        close(fd);
    }

    // For the rest of the process; the job goes on and says so once.
    void SwitchFileOutputOff(const std::string& file, const char* why) {
        // Stays off until start() is called again.
        m_fileOutput = false;
        FILE* echo = m_echo;
        if (!echo) return;
        fprintf(echo, "WARNING: The log %s cannot be written (%s); printing goes on without it\n",
                file.c_str(), why);
        fflush(echo);
    }

    std::mutex m_lock;
    std::string m_path = "./log/";
    std::string m_name = "log";
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_started{false};
    std::mutex m_stateLock;  // m_running and m_started, for the waits below
    std::condition_variable m_stateChanged;
    std::atomic<FILE*> m_echo{nullptr};
    std::mutex m_echoLock;
    std::set<std::string> m_warned;  // warnings already echoed for this job
    bool m_fileOutput = true;
    bool m_folderChecked = false;
    size_t m_written = 0;
};

}  // namespace

// Per thread: each thread sets its own sink, and nullptr sends that thread's lines back to the
// file path.
void ILog4zManager::setThreadSink(LogSink* sink) { t_sink = sink; }

// Built on first call; at exit its destructor stops and joins the thread.
ILog4zManager* ILog4zManager::getInstance() {
    static LogManager manager;
    return &manager;
}

void log4zFormat(LogData* data, const char* fmt, ...) {
    // A previous write may have filled the buffer, in which case nothing more is appended.
    int room = LOG4Z_LOG_BUF_SIZE - data->_contentLen;
    if (room <= 0) return;
    va_list args;
    va_start(args, fmt);
    int n = vsnprintf(data->_content + data->_contentLen, static_cast<size_t>(room), fmt, args);
    va_end(args);
    // vsnprintf returns the untruncated length, so a cut message can leave _contentLen at the full
    // buffer size; pushLog clamps it before reading.
    data->_contentLen += std::clamp(n, 0, room);
}

void log4zWarning(const char* fmt, ...) {
    // Longer warnings are cut to 1023 characters, and deduplication compares the cut text.
    char text[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    ILog4zManager::getInstance()->echoWarning(text);
}
