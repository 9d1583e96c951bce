// YMCWK ribbon (code 32): the YMCK panels plus a white panel, printed before
// the black, laid where the side's "wValid" mask is black.
#ifndef VORTAN_RIBBON_RBNYMCWK_H
#define VORTAN_RIBBON_RBNYMCWK_H

#include "Ribbon/RbnYMCK.h"

class RbnYMCWK : public RbnYMCK {
public:
    RbnYMCWK(const JobInfo& jobInfo, xImage* pxImage);

    bool CombiMask(xImage* mask) override;
    // Colour: YMC, W, K. "MonoPrint": W, K.
    bool SendOnePage() override;
    // Split: YMC, W with the front; K with the back.
    bool SendSplitFirstPart() override;
    bool SendSplitSecondPart() override;
    virtual bool PrintW();

    const xImage& PanelW() const { return m_xImageW; }

    static const char* const S_WValidPath[2];

protected:
    xImage m_xImageW;
};

#endif
