// YMCKO ribbon with half-length colour panels (code 13).
#ifndef VORTAN_RIBBON_RBNYMCKOHALF_H
#define VORTAN_RIBBON_RBNYMCKOHALF_H

#include "Ribbon/RbnYMCKO.h"

class RbnYMCKOHalf : public RbnYMCKO {
public:
    RbnYMCKOHalf(const JobInfo& jobInfo, xImage* pxImage);

    using RbnYMCKO::PrintYMC;
    bool PrintYMC() override;
};

#endif
