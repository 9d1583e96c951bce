// Printer status: one query through the command channel, the decoding of
// the reply, and the wait until the printer is ready.
//
// Status reply (offsets from its first byte, both protocol variants):
//   16..19  main status     big-endian 32-bit
//   24..27  error status    big-endian; 45 00 00 00 = no error
//   28..31  warning status  big-endian; 57 00 00 00 = no warning
//   39      remaining buffer
#ifndef VORTAN_STATUS_STATUSHANDLER_H
#define VORTAN_STATUS_STATUSHANDLER_H

#include <csignal>
#include <cstdint>
#include <functional>

class CmdHandler;

// The process-wide cancel flag: written by the SIGTERM handler, read by the
// page loop and the status wait.
typedef volatile sig_atomic_t cancel_flag_t;

class StatusHandler {
public:
    static constexpr int kReplyLen = 40;
    static constexpr uint32_t kNoError = 0x45000000;
    static constexpr uint32_t kNoWarning = 0x57000000;
    static constexpr uint32_t kWaiting1 = 0x4D000101;
    static constexpr uint32_t kWaitingA = 0x4D000A01;

    StatusHandler();
    ~StatusHandler() = default;

    void SetCmdHandler(CmdHandler* handler) { m_pCmdHandler = handler; }

    // One query; on success the reply becomes the last status.
    bool GetStatus();
    // Polls once a second until the printer is ready (true), a query fails
    // or the job is cancelled (false).
    bool Check();

    uint32_t MainStatus() const { return ByteToUint(m_lastStatus + 16, 4); }
    uint32_t ErrorStatus() const { return ByteToUint(m_lastStatus + 24, 4); }
    uint32_t WarningStatus() const { return ByteToUint(m_lastStatus + 28, 4); }
    unsigned char RemainBuf() const { return m_lastStatus[39]; }
    bool HasError() const { return ErrorStatus() != kNoError; }
    bool HasWarning() const { return WarningStatus() != kNoWarning; }
    bool IsBufEnough() const { return RemainBuf() > 1; }

    // The receive buffer; n is clamped to 0..39.
    unsigned char* operator[](int n);
    operator unsigned char*() { return m_recvBuf; }
    const unsigned char* Data() const { return m_recvBuf; }
    int GetLen() const { return kReplyLen; }

    // n bytes (at most 4; negative counts as 4), most significant first.
    static uint32_t ByteToUint(const unsigned char* p, int n);

    static cancel_flag_t* s_Cancel;

    // Seam (tests): replaces the one-second sleep between polls.
    using SleepFn = std::function<void(unsigned seconds)>;
    void SetSleep(SleepFn fn) { m_sleep = std::move(fn); }
    // A job's own cancel flag, read in place of s_Cancel, for a front end
    // that runs several jobs in one process.
    void SetCancelFlag(cancel_flag_t* flag) { m_cancel = flag; }
    // Called after every query with the printer's readiness, so a front end
    // can show "not ready" while the wait goes on.
    using ReadyFn = std::function<void(bool ready, const StatusHandler& status)>;
    void SetReadyReport(ReadyFn fn) { m_report = std::move(fn); }

private:
    bool IsReady() const;
    bool Cancelled() const {
        const cancel_flag_t* flag = m_cancel ? m_cancel : s_Cancel;
        return flag && *flag != 0;
    }

    unsigned char m_recvBuf[kReplyLen];
    unsigned char m_lastStatus[kReplyLen];
    CmdHandler* m_pCmdHandler = nullptr;
    SleepFn m_sleep;
    ReadyFn m_report;
    cancel_flag_t* m_cancel = nullptr;
};

#endif
