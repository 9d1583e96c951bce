/*
 * Black ribbon: each band goes out through RbnType::PrintK with its rectangle.
 */
#include "Ribbon/RbnK.h"

RbnK::RbnK(const JobInfo& jobInfo, xImage* pxImage) : RbnSingle(jobInfo, pxImage) {}

bool RbnK::PrintBand(const tagXRECT& rect) {
    return PrintK(rect);
}
