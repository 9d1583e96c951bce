/*
 * Drives a retransfer printer. The card is fed and its type is sent with 0. For each valid side,
 * the panels go to the film and one transfer puts them on the card. The card is then ejected and
 * its type is sent again with 1. The two TwiceTrans helpers add one reversal and one transfer
 * before or after the content transfer, depending on the twice-transfer setting for the side. The
 * first command-handler call that fails ends the sequence with false.
 */
#include "Printer/PrinterCorvo.h"

#include "Command/CmdHandler.h"
#include "Log/log4z.h"
#include "Ribbon/RbnType.h"

namespace {
const char kLog[] = "Printer/PrinterCorvo";
}

// Only a setting of 1 does anything: a transfer, then a reversal. Any other value returns true at
// once. The back reads BackTwiceTransfer and the front reads TwiceTransfer.
bool PrinterCorvo::TwiceTransBlankContent(bool back) {
    bool b = m_jobInfo.Bidirection();
    int twice = back ? m_jobInfo.BackTwiceTransfer() : m_jobInfo.TwiceTransfer();
    LOGD(kLog, "PrinterCorvo::TwiceTransBlankContent :: TwiceTransfer:%d", twice);
    if (twice != 1) return true;
    if (!m_pCmdHandler->wrTransfer(b, 1)) return false;
    return m_pCmdHandler->wrReverseCard(b, 1);
}

// This is the counterpart for a setting of 2, and it runs after the content: a reversal, then a
// transfer. Example: front TwiceTransfer 2 gives panels, content transfer, reversal, transfer.
bool PrinterCorvo::TwiceTransContentBlank(bool back) {
    bool b = m_jobInfo.Bidirection();
    int twice = back ? m_jobInfo.BackTwiceTransfer() : m_jobInfo.TwiceTransfer();
    LOGD(kLog, "PrinterCorvo::TwiceTransContentBlank :: TwiceTransfer:%d", twice);
    if (twice != 2) return true;
    if (!m_pCmdHandler->wrReverseCard(b, 1)) return false;
    return m_pCmdHandler->wrTransfer(b, 1);
}

bool PrinterCorvo::PrintSimplex() {
    bool b = m_jobInfo.Bidirection();
    if (!m_pCmdHandler->wrFeedCard(b, 0)) return false;
    if (!m_pCmdHandler->wrCardType(m_jobInfo.CardType(), 0, b)) return false;
    if (IsValid(m_pRbnType[FRONT])) {
        LOGD(kLog, "Ribbon front is valid");
        if (!TwiceTransBlankContent(false)) return false;
        // The film is transferred whatever the panels did; the card must come out.
        m_pRbnType[FRONT]->SendOnePage();
        if (!m_pCmdHandler->wrTransfer(b, 0)) return false;
        if (!TwiceTransContentBlank(false)) return false;
    }
    if (!m_pCmdHandler->wrOutCard(b)) return false;
    return m_pCmdHandler->wrCardType(m_jobInfo.CardType(), 1, b);
}

bool PrinterCorvo::PrintFront() {
    bool b = m_jobInfo.Bidirection();
    bool valid = IsValid(m_pRbnType[FRONT]);
    LOGD(kLog, "Ribbon front valided: %d", valid ? 1 : 0);
    if (!valid) return true;
    if (!TwiceTransBlankContent(false)) return false;
    // As in PrintSimplex, the send result is not checked, so the transfer still runs and the card
    // can come out.
    SendSide(m_pRbnType[FRONT], m_jobInfo.IsNeedSplit(), true);
    if (!m_pCmdHandler->wrTransfer(b, 0)) return false;
    return TwiceTransContentBlank(false);
}

bool PrinterCorvo::PrintBack() {
    bool b = m_jobInfo.Bidirection();
    bool valid = IsValid(m_pRbnType[BACK]);
    LOGD(kLog, "Ribbon back valided: %d", valid ? 1 : 0);
    if (!valid) return true;
    // The card is turned over only for a valid back; an invalid back returns true above without
    // turning it.
    if (!m_pCmdHandler->wrReverseCard(b, 0)) return false;
    if (!TwiceTransBlankContent(true)) return false;
    SendSide(m_pRbnType[BACK], m_jobInfo.IsNeedSplit(), false);
    if (!m_pCmdHandler->wrTransfer(b, 0)) return false;
    return TwiceTransContentBlank(true);
}

bool PrinterCorvo::PrintDuplexNormal() {
    bool b = m_jobInfo.Bidirection();
    // The chain stops at the first false. PrintFront and PrintBack return true for an invalid
    // side, so such a card is still fed and ejected.
    return m_pCmdHandler->wrFeedCard(b, 0) &&
           m_pCmdHandler->wrCardType(m_jobInfo.CardType(), 0, b) && PrintFront() && PrintBack() &&
           m_pCmdHandler->wrOutCard(b) && m_pCmdHandler->wrCardType(m_jobInfo.CardType(), 1, b);
}
