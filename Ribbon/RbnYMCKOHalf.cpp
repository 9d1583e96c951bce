/*
 * A YMCKO ribbon whose colour panels go out through the half-band YMC sender.
 */
#include "Ribbon/RbnYMCKOHalf.h"

static const char kLabel[] = "Ribbon/RbnYMCKOHalf";

RbnYMCKOHalf::RbnYMCKOHalf(const JobInfo& jobInfo, xImage* pxImage) : RbnYMCKO(jobInfo, pxImage) {}

bool RbnYMCKOHalf::PrintYMC() {
    return PrintYMCHalfBand(kLabel);
}
