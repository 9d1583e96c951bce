// YMCKI ribbon (code 7): the YMCK panels plus an interval panel. The interval
// mask ("iValid") marks where the interval panel prints; nothing else may
// print there, so the page is whitened under it before the panels are built.
#ifndef VORTAN_RIBBON_RBNYMCKI_H
#define VORTAN_RIBBON_RBNYMCKI_H

#include "Ribbon/RbnYMCK.h"

class RbnYMCKI : public RbnYMCK {
public:
    RbnYMCKI(const JobInfo& jobInfo, xImage* pxImage);

    // Without its mask the interval panel is not built, and PrintI fails.
    bool CombiMask(xImage* mask) override;
    // Colour: YMC, K, I. "MonoPrint": K, I.
    bool SendOnePage() override;
    // Split: YMC with the front; K, I with the back.
    bool SendSplitFirstPart() override;
    bool SendSplitSecondPart() override;
    virtual bool PrintI();

    const xImage& PanelI() const { return m_xImageI; }

    static const char* const S_IValidPath[2];

protected:
    // Loads the side's interval mask fitted over the page.
    bool LoadIntervalMask(xImage& mask);
    // Whitens the page wherever the interval mask is not white.
    bool WhitenUnderInterval(xImage& mask);
    // The interval panel: full where the interval mask is black, 0 elsewhere.
    bool BuildIntervalPanel(xImage& mask);

    xImage m_xImageI;
};

#endif
