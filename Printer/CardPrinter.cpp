/*
 * Holds up to two ribbon objects for each card side and drives the parts of printing a card that
 * are shared by all models. SetRibbon(xImage*) builds the ribbon class that the printer and ribbon
 * type call for, gives it the job settings and command handler, has it create its page, and stores
 * it in the slot of the side the job info names at that moment. Print chooses simplex or duplex,
 * and duplex hands off to the subclass's back-to-front or normal order. The destructor deletes
 * every stored ribbon, and SendSide and IsValid serve the subclasses when they send panels.
 */
#include "Printer/CardPrinter.h"

#include "Image/ximage.h"
#include "Log/log4z.h"
#include "Ribbon/RbnK.h"
#include "Ribbon/RbnK2Plastic.h"
#include "Ribbon/RbnK3Paper.h"
#include "Ribbon/RbnRW.h"
#include "Ribbon/RbnS.h"
#include "Ribbon/RbnW.h"
#include "Ribbon/RbnYMCFK.h"
#include "Ribbon/RbnYMCK.h"
#include "Ribbon/RbnYMCKH.h"
#include "Ribbon/RbnYMCKHalf.h"
#include "Ribbon/RbnYMCKI.h"
#include "Ribbon/RbnYMCKK.h"
#include "Ribbon/RbnYMCKO.h"
#include "Ribbon/RbnYMCKOHalf.h"
#include "Ribbon/RbnYMCKS.h"
#include "Ribbon/RbnYMCKSI.h"
#include "Ribbon/RbnYMCS.h"
#include "Ribbon/RbnYMCSK.h"
#include "Ribbon/RbnYMCWK.h"

namespace {
const char kLog[] = "Printer/CardPrinter";
}

CardPrinter::CardPrinter(const JobInfo& jobInfo) : m_jobInfo(jobInfo) {}

CardPrinter::~CardPrinter() {
    // The names pair by index with the slots below: the first ribbon set's front and back, then
    // the second set's front and back.
    static const char* const kNames[4] = {"Delete rbnType front", "Delete rbnType back",
                                          "Delete rbnType2 front", "Delete rbnType2 back"};
    RbnType** slots[4] = {&m_pRbnType[FRONT], &m_pRbnType[BACK], &m_pRbnType2[FRONT],
                          &m_pRbnType2[BACK]};
    // Only slots that are not null are logged, deleted and reset to null; empty slots are skipped.
    for (int i = 0; i < 4; ++i) {
        if (*slots[i]) {
            LOGD(kLog, "%s", kNames[i]);
            delete *slots[i];
            *slots[i] = nullptr;
        }
    }
}

bool CardPrinter::SetRibbon(xImage* page) {
    RbnType* ribbon = CreateRibbon(page);
    // On failure nothing is stored and the page stays with the caller.
    if (!ribbon) return false;
    ribbon->SetJobInfo(m_jobInfo);
    ribbon->SetCmdHandler(m_pCmdHandler);
    ribbon->CombiMask(nullptr);
    ribbon->CreatePage();
    SetRibbon(ribbon);
    return true;
}

void CardPrinter::SetRibbon(RbnType* ribbon) {
    // The job info's current side is used as the array index, so it must be FRONT or BACK when
    // this runs.
    int side = m_jobInfo.Side();
    LOGD(kLog, "Set ribbon side is %d", side);
    delete m_pRbnType[side];  // never set twice for one card; guards a leak if it were
    m_pRbnType[side] = ribbon;
}

void CardPrinter::SetRibbon2(RbnType* ribbon) {
    int side = m_jobInfo.Side();
    // The same slot rule as SetRibbon applies: whatever this side already held is deleted before
    // the new ribbon replaces it.
    delete m_pRbnType2[side];
    m_pRbnType2[side] = ribbon;
}

RbnType* CardPrinter::CreateRibbon(xImage* page) {
    // The Sable printer always gets the rewritable ribbon, whatever ribbon type the job names.
    if (m_jobInfo.Printer() == PRINTER_SABLE) {
        LOGD(kLog, "Create ribbon rw");
        return new RbnRW(m_jobInfo, page);
    }
    // Each known ribbon type maps to its own class. RBN_S and RBN_S2 share one class, as do RBN_W
    // and RBN_W2.
    switch (m_jobInfo.Ribbon()) {
    case RBN_YMCK:
        LOGD(kLog, "Create ribbon ymck");
        return new RbnYMCK(m_jobInfo, page);
    case RBN_YMCKK:
        LOGD(kLog, "Create ribbon ymckk");
        return new RbnYMCKK(m_jobInfo, page);
    case RBN_YMCK_HALF:
        LOGD(kLog, "Create ribbon ymck-half");
        return new RbnYMCKHalf(m_jobInfo, page);
    case RBN_YMCKO:
        LOGD(kLog, "Create ribbon ymcko");
        return new RbnYMCKO(m_jobInfo, page);
    case RBN_YMCKH:
        LOGD(kLog, "Create ribbon ymckh");
        return new RbnYMCKH(m_jobInfo, page);
    case RBN_YMCFK:
        LOGD(kLog, "Create ribbon ymcfk");
        return new RbnYMCFK(m_jobInfo, page);
    case RBN_YMCKI:
        LOGD(kLog, "Create ribbon ymcki");
        return new RbnYMCKI(m_jobInfo, page);
    case RBN_K:
        LOGD(kLog, "Create ribbon K-Only");
        return new RbnK(m_jobInfo, page);
    case RBN_YMCKO_HALF:
        LOGD(kLog, "Create ribbon ymcko-half");
        return new RbnYMCKOHalf(m_jobInfo, page);
    case RBN_YMCS:
        LOGD(kLog, "Create ribbon ymcs");
        return new RbnYMCS(m_jobInfo, page);
    case RBN_YMCSK:
        LOGD(kLog, "Create ribbon ymcsk");
        return new RbnYMCSK(m_jobInfo, page);
    case RBN_YMCKS:
        LOGD(kLog, "Create ribbon ymcks");
        return new RbnYMCKS(m_jobInfo, page);
    case RBN_YMCKSI:
        LOGD(kLog, "Create ribbon ymcksi");
        return new RbnYMCKSI(m_jobInfo, page);
    case RBN_YMCWK:
        LOGD(kLog, "Create ribbon ymcwk");
        return new RbnYMCWK(m_jobInfo, page);
    case RBN_K2_PLASTIC:
        LOGD(kLog, "Create ribbon K2-Plastic");
        return new RbnK2Plastic(m_jobInfo, page);
    case RBN_K3_PAPER:
        LOGD(kLog, "Create ribbon K3-Paper");
        return new RbnK3Paper(m_jobInfo, page);
    case RBN_S:
    case RBN_S2:
        LOGD(kLog, "Create ribbon S");
        return new RbnS(m_jobInfo, page);
    case RBN_W:
    case RBN_W2:
        LOGD(kLog, "Create ribbon W");
        return new RbnW(m_jobInfo, page);
    default:
        // An unknown type returns null, so SetRibbon(xImage*) returns false and stores nothing.
        LOGE(kLog, "Create ribbon failed");
        return nullptr;
    }
}

bool CardPrinter::Print() {
    if (m_jobInfo.IsSimplex()) {
        LOGD(kLog, "Print simplex");
        // PrintSimplex is pure here, so each model family supplies its own one-sided order.
        return PrintSimplex();
    }
    LOGD(kLog, "Print duplex");
    return PrintDuplex();
}

bool CardPrinter::PrintDuplex() {
    // An odd page sends nothing and reports success; the card goes out on the call for the page
    // that completes it.
    if (m_jobInfo.IsOddPage()) {
        LOGD(kLog, "Is odd page, do nothing.");
        return true;
    }
    // Both orders do nothing and return true unless a subclass overrides them.
    if (m_jobInfo.IsBackToFront()) {
        LOGD(kLog, "Print back to front");
        return PrintBackToFront();
    }
    LOGD(kLog, "Print duplex normal");
    return PrintDuplexNormal();
}

bool CardPrinter::SendSide(RbnType* ribbon, bool split, bool firstPart) {
    // A missing ribbon counts as a failed send.
    if (!ribbon) return false;
    if (!split) return ribbon->SendOnePage();
    // Subclasses pass true for the front and false for the back, so a split ribbon sends its first
    // part on the front and its second part on the back.
    return firstPart ? ribbon->SendSplitFirstPart() : ribbon->SendSplitSecondPart();
}

// A side is printable only when it has a ribbon object and that object's SideVaild reports true.
bool CardPrinter::IsValid(RbnType* ribbon) { return ribbon && ribbon->SideVaild(); }
