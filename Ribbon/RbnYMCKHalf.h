// YMCK ribbon with half-length colour panels (code 2): only the band of the
// page that holds colour, at most half the card, goes out as colour.
#ifndef VORTAN_RIBBON_RBNYMCKHALF_H
#define VORTAN_RIBBON_RBNYMCKHALF_H

#include "Ribbon/RbnYMCK.h"

class RbnYMCKHalf : public RbnYMCK {
public:
    RbnYMCKHalf(const JobInfo& jobInfo, xImage* pxImage);

    using RbnYMCK::PrintYMC;
    bool PrintYMC() override;
};

#endif
