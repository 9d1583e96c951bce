/*
 * Prints on the rewritable printer by sending the card and print settings, then the front's
 * rewritable image, then a card-out command.
 */
#include "Printer/PrinterSable.h"

#include "Command/CmdHandler.h"
#include "Ribbon/RbnType.h"

void PrinterSable::PrintSettings() {
    // The printer keeps going on a lost setting, so results are not checked.
    m_pCmdHandler->wRWCardType(m_jobInfo.RWCardType());
    m_pCmdHandler->wRWCardInput(m_jobInfo.RWCardInput());
    m_pCmdHandler->wRWCardOutput(m_jobInfo.RWCardOutput());
    // The values are narrowed to unsigned char, so anything above 255 wraps, for example 300
    // becomes 44.
    m_pCmdHandler->wRWPrintTemperature(static_cast<unsigned char>(m_jobInfo.RWPrtTemp()));
    m_pCmdHandler->wRWContrast(static_cast<unsigned char>(m_jobInfo.RWPrtTemp()));
    m_pCmdHandler->wRWPrintSpeed(static_cast<unsigned char>(m_jobInfo.RWSpeed()));
    m_pCmdHandler->wRWErasingTemperature(static_cast<unsigned char>(m_jobInfo.RWEraseTemp()));
    m_pCmdHandler->wRWSerialStart();
    m_pCmdHandler->wRWSetCardSurface();
}

bool PrinterSable::PrintSimplex() {
    PrintSettings();
    // Split is always false, so the image goes out whole. A missing front ribbon fails the job
    // here.
    if (!SendSide(m_pRbnType[FRONT], false, true)) return false;
    return m_pCmdHandler->wRWCardOut();
}
