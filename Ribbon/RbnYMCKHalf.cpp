/*
 * Replaces only the whole-page colour send with PrintYMCHalfBand; black stays whole.
 */
#include "Ribbon/RbnYMCKHalf.h"

static const char kLabel[] = "Ribbon/RbnYMCKHalf";

RbnYMCKHalf::RbnYMCKHalf(const JobInfo& jobInfo, xImage* pxImage) : RbnYMCK(jobInfo, pxImage) {}

bool RbnYMCKHalf::PrintYMC() {
    return PrintYMCHalfBand(kLabel);
}
