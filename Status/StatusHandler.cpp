#include "Status/StatusHandler.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "Command/CmdHandler.h"
#include "Log/log4z.h"

namespace {
const char kLabel[] = "Status/StatusHandler";
}

cancel_flag_t* StatusHandler::s_Cancel = nullptr;

StatusHandler::StatusHandler() {
    memset(m_recvBuf, 0, sizeof m_recvBuf);
    memset(m_lastStatus, 0, sizeof m_lastStatus);
}

unsigned char* StatusHandler::operator[](int n) {
    if (n < 0) n = 0;
    if (n >= kReplyLen) n = kReplyLen - 1;
    return &m_recvBuf[n];
}

uint32_t StatusHandler::ByteToUint(const unsigned char* p, int n) {
    if (n < 0 || n > 4) n = 4;
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

bool StatusHandler::GetStatus() {
    if (!m_pCmdHandler) return false;
    // A short reply must not be completed by bytes of an earlier one: what
    // the printer did not send reads as 0, that is "not ready".
    memset(m_recvBuf, 0, sizeof m_recvBuf);
    unsigned long len = kReplyLen;
    if (!m_pCmdHandler->GetStatus(m_recvBuf, len)) return false;
    memcpy(m_lastStatus, m_recvBuf, sizeof m_lastStatus);
    LOGD(kLabel, "Main status: 0x%08x, Remain buf: %d", MainStatus(), RemainBuf());
    LOGD(kLabel, "Error status: 0x%08x, Warning: 0x%08x", ErrorStatus(), WarningStatus());
    return true;
}

bool StatusHandler::IsReady() const {
    uint32_t main = MainStatus();
    return ErrorStatus() == kNoError && main != kWaiting1 && main != kWaitingA && RemainBuf() >= 2;
}

bool StatusHandler::Check() {
    if (Cancelled()) return false;
    // CUPS shows the last INFO line as the printer's state: say why the job
    // waits, once per change, not once a second.
    uint32_t told[4] = {};
    bool toldAny = false;
    for (;;) {
        if (m_sleep)
            m_sleep(1);
        else
            sleep(1);
        if (!GetStatus()) return false;
        const bool ready = IsReady();
        if (m_report) {
            m_report(ready, *this);
            if (ready) return true;
            if (Cancelled()) return false;
            continue;
        }
        if (ready) return true;
        const uint32_t now[4] = {MainStatus(), ErrorStatus(), WarningStatus(), RemainBuf()};
        if (!toldAny || memcmp(told, now, sizeof now) != 0) {
            fprintf(stderr,
                    "INFO: Printer not ready (main status 0x%08x, error 0x%08x, warning 0x%08x, "
                    "buffer %u)\n",
                    now[0], now[1], now[2], now[3]);
            memcpy(told, now, sizeof now);
            toldAny = true;
        }
        if (Cancelled()) return false;
    }
}
