// YMCSK ribbon (code 25): as RbnYMCKS with the silver panel before the black.
#ifndef VORTAN_RIBBON_RBNYMCSK_H
#define VORTAN_RIBBON_RBNYMCSK_H

#include "Ribbon/RbnYMCKS.h"

class RbnYMCSK : public RbnYMCKS {
public:
    RbnYMCSK(const JobInfo& jobInfo, xImage* pxImage);

    // Colour: YMC, S, K. "MonoPrint": K.
    bool SendOnePage() override;
    // Split: YMC, S with the front; K with the back.
    bool SendSplitFirstPart() override;
    bool SendSplitSecondPart() override;
};

#endif
