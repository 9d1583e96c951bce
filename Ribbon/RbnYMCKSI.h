// YMCKSI ribbon (code 28): the YMCKI panels plus a silver panel. Silver is
// laid where the side's "sValid" mask is black, but never under the interval.
#ifndef VORTAN_RIBBON_RBNYMCKSI_H
#define VORTAN_RIBBON_RBNYMCKSI_H

#include "Ribbon/RbnYMCKI.h"

class RbnYMCKSI : public RbnYMCKI {
public:
    RbnYMCKSI(const JobInfo& jobInfo, xImage* pxImage);

    // Always true: a missing silver mask leaves silver everywhere, a missing
    // interval mask leaves no interval panel.
    bool CombiMask(xImage* mask) override;
    // Colour: YMC, K, S, I. "MonoPrint": K, S, I.
    bool SendOnePage() override;
    // Split: YMC with the front; K, S, I with the back.
    bool SendSplitFirstPart() override;
    bool SendSplitSecondPart() override;
    virtual bool PrintS();

    const xImage& PanelS() const { return m_xImageS; }

    static const char* const S_SValidPath[2];

protected:
    xImage m_xImageS;
};

#endif
