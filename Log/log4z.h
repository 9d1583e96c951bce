// A small logging facility with the manager interface the filter expects:
// one main logger (id 0), every line written through to one file, opened and
// closed per line under a lock so the log stays complete if the filter dies.
#ifndef VORTAN_LOG_LOG4Z_H
#define VORTAN_LOG_LOG4Z_H

#include <cstdio>

enum {
    LOG_LEVEL_TRACE = 0,
    LOG_LEVEL_DEBUG = 1,
    LOG_LEVEL_INFO = 2,
    LOG_LEVEL_WARN = 3,
    LOG_LEVEL_ERROR = 4,
    LOG_LEVEL_ALARM = 5,
    LOG_LEVEL_FATAL = 6,
};

const int LOG4Z_MAIN_LOGGER_ID = 0;
const int LOG4Z_LOG_BUF_SIZE = 8192;

// One log record: the text buffer already holds the line's prefix.
struct LogData {
    int _id = 0;
    int _level = 0;
    int _contentLen = 0;
    int _prefixLen = 0;  // where the message starts
    char _content[LOG4Z_LOG_BUF_SIZE];
};

// Where a thread's lines go instead of the log file, for a front end that
// runs several jobs in one process and keeps each job's lines with the job.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual bool Wants(int level) const = 0;
    // `message` is the formatted text without the line's prefix.
    virtual void Line(int level, const char* label, const char* message) = 0;
};

class ILog4zManager {
public:
    virtual ~ILog4zManager() = default;
    static ILog4zManager* getInstance();

    virtual bool setLoggerPath(int id, const char* path) = 0;
    virtual bool setLoggerName(int id, const char* name) = 0;
    virtual bool start() = 0;
    virtual bool stop() = 0;

    virtual bool prePushLog(int id, int level) = 0;
    virtual LogData* makeLogData(int id, int level) = 0;
    virtual void pushLog(LogData* data, const char* file, int line) = 0;

    // CUPS shows "ERROR: ..." lines on standard error as the job's state
    // message; the job frame switches this on so failures reach the user.
    virtual void setErrorEcho(FILE* stream) = 0;
    // Lines of the calling thread go to `sink` (null: back to the file).
    static void setThreadSink(LogSink* sink);
    // "WARNING: <message>" on the echo stream, for a fallback the user should
    // hear of (CUPS shows it as the job's state message). The log file does
    // not get it. Each text goes out once until the echo is set again, that
    // is once per job, however many cards fall back the same way.
    virtual void echoWarning(const char* message) = 0;
};

// Appends a formatted message to a record with snprintf semantics.
void log4zFormat(LogData* data, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Formats a message and hands it to echoWarning.
void log4zWarning(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The one call form: nothing is formatted unless the level is enabled.
#define VLOG(level, label, ...)                                              \
    do {                                                                      \
        ILog4zManager* vlog_mgr_ = ILog4zManager::getInstance();              \
        if (vlog_mgr_->prePushLog(LOG4Z_MAIN_LOGGER_ID, (level))) {           \
            LogData* vlog_rec_ = vlog_mgr_->makeLogData(LOG4Z_MAIN_LOGGER_ID, (level)); \
            log4zFormat(vlog_rec_, __VA_ARGS__);                              \
            vlog_mgr_->pushLog(vlog_rec_, (label), __LINE__);                 \
        }                                                                     \
    } while (0)

#define LOGD(label, ...) VLOG(LOG_LEVEL_DEBUG, label, __VA_ARGS__)
#define LOGE(label, ...) VLOG(LOG_LEVEL_ERROR, label, __VA_ARGS__)

#endif
