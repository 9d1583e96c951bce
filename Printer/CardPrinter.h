// A card printer collects the pages of one card and prints the card once its
// last page has arrived. One subclass per model family gives the order of
// card-handling commands and panel transmissions.
#ifndef VORTAN_PRINTER_CARDPRINTER_H
#define VORTAN_PRINTER_CARDPRINTER_H

#include "Job/JobInfo.h"

class CmdHandler;
class RbnType;
class xImage;

class CardPrinter {
public:
    explicit CardPrinter(const JobInfo& jobInfo);
    virtual ~CardPrinter();
    CardPrinter(const CardPrinter&) = delete;
    CardPrinter& operator=(const CardPrinter&) = delete;

    virtual bool Print();
    virtual bool PrintSimplex() = 0;
    virtual bool PrintDuplex();
    virtual bool PrintBackToFront() { return true; }
    virtual bool PrintDuplexNormal() { return true; }
    // Creates the ribbon object of the current page's side; on true the
    // page image belongs to it.
    virtual bool SetRibbon(xImage* page);

    void SetJobInfo(const JobInfo& jobInfo) { m_jobInfo = jobInfo; }
    void SetCmdHandler(CmdHandler* handler) { m_pCmdHandler = handler; }
    void SetRibbon(RbnType* ribbon);
    void SetRibbon2(RbnType* ribbon);
    RbnType* CreateRibbon(xImage* page);

protected:
    // Sends a side: the split share when the ribbon is split, else everything.
    static bool SendSide(RbnType* ribbon, bool split, bool firstPart);
    static bool IsValid(RbnType* ribbon);

    JobInfo m_jobInfo;
    RbnType* m_pRbnType[2] = {nullptr, nullptr};
    RbnType* m_pRbnType2[2] = {nullptr, nullptr};
    CmdHandler* m_pCmdHandler = nullptr;
};

#endif
