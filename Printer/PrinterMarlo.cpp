/*
 * Drives direct-to-card printers: the card is fed, each valid side's panels are sent, the card is
 * turned over only for a valid back, and then it is ejected. The first failed step returns false.
 */
#include "Printer/PrinterMarlo.h"

#include "Command/CmdHandler.h"
#include "Log/log4z.h"
#include "Ribbon/RbnType.h"

namespace {
const char kLog[] = "Printer/PrinterMarlo";
}

bool PrinterMarlo::PrintSimplex() {
    bool b = m_jobInfo.Bidirection();
    if (!m_pCmdHandler->wrFeedCard(b, 0)) return false;
    // An invalid front is skipped rather than treated as a failure, so a blank card is still fed
    // and ejected.
    if (IsValid(m_pRbnType[FRONT]) && !m_pRbnType[FRONT]->SendOnePage()) return false;
    return m_pCmdHandler->wrOutCard(b);
}

bool PrinterMarlo::PrintDuplexNormal() {
    bool b = m_jobInfo.Bidirection();
    bool split = m_jobInfo.IsNeedSplit();
    if (!m_pCmdHandler->wrFeedCard(b, 0)) return false;
    if (IsValid(m_pRbnType[FRONT]) && !SendSide(m_pRbnType[FRONT], split, true)) return false;
    LOGD(kLog, "m_pRbnType[BACK] is %p", static_cast<void*>(m_pRbnType[BACK]));
    // A card whose back holds nothing is not turned over.
    if (IsValid(m_pRbnType[BACK])) {
        if (!m_pCmdHandler->wrReverseCard(b, 0)) return false;
        if (!SendSide(m_pRbnType[BACK], split, false)) return false;
    }
    return m_pCmdHandler->wrOutCard(b);
}
