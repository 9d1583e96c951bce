// YMCKH ribbon (code 5): the YMCK panels plus a heat-seal panel laid where
// the side's "hValid" mask is black.
#ifndef VORTAN_RIBBON_RBNYMCKH_H
#define VORTAN_RIBBON_RBNYMCKH_H

#include "Ribbon/RbnYMCK.h"

class RbnYMCKH : public RbnYMCK {
public:
    RbnYMCKH(const JobInfo& jobInfo, xImage* pxImage);

    bool CombiMask(xImage* mask) override;
    // Colour: YMC, K, H. "MonoPrint": K, H.
    bool SendOnePage() override;
    // Split: YMC with the front; K, H with the back.
    bool SendSplitFirstPart() override;
    bool SendSplitSecondPart() override;
    virtual bool PrintH();

    const xImage& PanelH() const { return m_xImageH; }

    static const char* const S_HValidPath[2];

protected:
    xImage m_xImageH;
};

#endif
