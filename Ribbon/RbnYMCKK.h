// YMCKK ribbon (code 1): YMCK plus a second black panel for the back of a
// split two-sided card.
#ifndef VORTAN_RIBBON_RBNYMCKK_H
#define VORTAN_RIBBON_RBNYMCKK_H

#include "Ribbon/RbnYMCK.h"

class RbnYMCKK : public RbnYMCK {
public:
    RbnYMCKK(const JobInfo& jobInfo, xImage* pxImage);

    // Split: the front sends colour and its own black; the back (inherited)
    // its black on the second black panel.
    bool SendSplitFirstPart() override;
    // Only the split back builds black alone; the split front keeps its black.
    void CreateNormalPage() override;
};

#endif
