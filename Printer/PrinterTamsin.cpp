#include "Printer/PrinterTamsin.h"

#include <memory>

#include "Command/CmdHandler.h"
#include "Image/ximage.h"
#include "Log/log4z.h"
#include "Ribbon/RbnRW2.h"

namespace {
const char kLog[] = "Printer/PrinterTamsin";
}

bool PrinterTamsin::SetRibbon(xImage* page) {
    if (!page) return false;
    // The rewritable layer works from an untouched copy of the page.
    xImage* copy = new xImage;
    page->CopyTo(copy, true);
    RbnRW2* rw = new RbnRW2(m_jobInfo, copy);
    rw->SetJobInfo(m_jobInfo);
    rw->SetCmdHandler(m_pCmdHandler);
    rw->CreatePage();
    SetRibbon2(rw);

    // Blank the colour layer wherever the rewritable layer will be erased,
    // widened by the non-erasable margin. The page still has its prepared
    // size here; the colour ribbon gets the mask at its output size.
    std::string path = m_jobInfo.ConfigFolder() + RbnRW::GetEraseMask(m_jobInfo.RWErasing());
    std::unique_ptr<xImage> mask(new xImage);
    RbnRW2::LoadAndFormatMask(path, mask.get(), m_jobInfo.OutputColorWidth(),
                              m_jobInfo.OutputColorHeight(), m_jobInfo.TamsinHorOffsetOfErasable(),
                              m_jobInfo.TamsinVerOffsetOfErasable());
    xImage pageMask;
    const bool sameSize =
        mask->GetWidth() == page->GetWidth() && mask->GetHeight() == page->GetHeight();
    if (!sameSize)
        RbnRW2::LoadAndFormatMask(path, &pageMask, page->GetWidth(), page->GetHeight(),
                                  m_jobInfo.TamsinHorOffsetOfErasable(),
                                  m_jobInfo.TamsinVerOffsetOfErasable());
    page->CombiMask(sameSize ? mask.get() : &pageMask, MASK_VALID_WHITE,
                    m_jobInfo.TamsinMarginOfNonErasable(), 255);
    page->FlipVertical();

    RbnType* color = CreateRibbon(page);
    if (!color) return false;
    color->SetJobInfo(m_jobInfo);
    color->SetCmdHandler(m_pCmdHandler);
    color->CreatePage();
    color->CombiMask(mask.get());
    SetRibbon(color);
    return true;
}

void PrinterTamsin::PrintSettings() {
    bool b = m_jobInfo.Bidirection();
    // The printer keeps going on a lost setting, so results are not checked.
    m_pCmdHandler->wrRWEnter(b);
    m_pCmdHandler->wRWCardType(m_jobInfo.RWCardType());
    m_pCmdHandler->wRWPrintTemperature(static_cast<unsigned char>(m_jobInfo.RWPrtTemp()));
    m_pCmdHandler->wRWContrast(static_cast<unsigned char>(m_jobInfo.RWPrtTemp()));
    m_pCmdHandler->wRWPrintSpeed(static_cast<unsigned char>(m_jobInfo.RWSpeed()));
    m_pCmdHandler->wRWErasingTemperature(static_cast<unsigned char>(m_jobInfo.RWEraseTemp()));
    m_pCmdHandler->wrRWLeave(b);
}

bool PrinterTamsin::PrintMarloFront() {
    if (IsValid(m_pRbnType[FRONT]) &&
        !SendSide(m_pRbnType[FRONT], m_jobInfo.IsNeedSplit(), true))
        return false;
    LOGD(kLog, "m_pRbnType[BACK] is %p", static_cast<void*>(m_pRbnType[BACK]));
    return true;
}

// The rewritable layer is written by the printer's head, not from the ribbon,
// so a split ribbon does not split it: it always goes out whole.
bool PrinterTamsin::PrintRWFront() {
    PrintSettings();
    if (!SendSide(m_pRbnType2[FRONT], false, true)) return false;
    LOGD(kLog, "m_pRbnType2[BACK] is %p", static_cast<void*>(m_pRbnType2[BACK]));
    return true;
}

bool PrinterTamsin::PrintSimplex() {
    bool b = m_jobInfo.Bidirection();
    if (!m_pCmdHandler->wrFeedCard(b, 0)) return false;
    int area = m_jobInfo.TamsinPrintArea();
    if (area == 0 || area == 1) {
        if (IsValid(m_pRbnType[FRONT]) && !m_pRbnType[FRONT]->SendOnePage()) return false;
    }
    if (area == 0 || area == 2) {
        PrintSettings();
        if (!SendSide(m_pRbnType2[FRONT], false, true)) return false;
    }
    return m_pCmdHandler->wrOutCard(b);
}

bool PrinterTamsin::PrintDuplexNormal() {
    bool b = m_jobInfo.Bidirection();
    bool split = m_jobInfo.IsNeedSplit();
    if (!m_pCmdHandler->wrFeedCard(b, 0)) return false;
    int front = m_jobInfo.TamsinPrintArea();
    int back = m_jobInfo.TamsinPrintAreaB();
    if ((front == 0 || front == 1) && !PrintMarloFront()) return false;
    if ((front == 0 || front == 2) && !PrintRWFront()) return false;
    if (!m_pCmdHandler->wrReverseCard(b, 0)) return false;  // always turned over
    if ((back == 0 || back == 1) && IsValid(m_pRbnType[BACK]) &&
        !SendSide(m_pRbnType[BACK], split, false))
        return false;
    if (back == 0 || back == 2) {
        PrintSettings();
        if (!SendSide(m_pRbnType2[BACK], false, false)) return false;
    }
    return m_pCmdHandler->wrOutCard(b);
}
