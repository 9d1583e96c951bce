// YMCKS ribbon (code 26): the YMCK panels plus the silver panel of RbnYMCS,
// printed after the black. "MonoPrint" sends the black alone.
#ifndef VORTAN_RIBBON_RBNYMCKS_H
#define VORTAN_RIBBON_RBNYMCKS_H

#include "Ribbon/RbnYMCS.h"

class RbnYMCKS : public RbnYMCS {
public:
    // Print type 1 with a split ribbon.
    RbnYMCKS(const JobInfo& jobInfo, xImage* pxImage);

    // Colour: YMC, K, S. "MonoPrint": K.
    bool SendOnePage() override;
    // Split: YMC with the front; K, S with the back.
    bool SendSplitFirstPart() override;
    bool SendSplitSecondPart() override;
    // The YMCK colour build (the split front builds no black) and the
    // ordinary monochrome build.
    void CreateNormalPage() override;
    void CreateMonoPage() override;
};

#endif
