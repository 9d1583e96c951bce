// YMCK ribbon (code 0): yellow, magenta, cyan and black panels. Base of most
// special-panel ribbons and of the overlay ribbons, which inherit its colour
// build and add panels.
#ifndef VORTAN_RIBBON_RBNYMCK_H
#define VORTAN_RIBBON_RBNYMCK_H

#include "Ribbon/RbnType.h"

class RbnYMCK : public RbnType {
public:
    // Print type 1 with a split ribbon.
    RbnYMCK(const JobInfo& jobInfo, xImage* pxImage);

    // "MonoPrint": black only; otherwise colour, then black if that succeeded.
    bool SendOnePage() override;
    // Split: colour panels with the front, black with the back.
    bool SendSplitFirstPart() override;
    bool SendSplitSecondPart() override;
    // The split front builds no black: its black prints with the colours.
    void CreateNormalPage() override;
};

#endif
