/*
 * Silver ribbon: the black panel's band is sent under the name "Silver" through PrintSinglePanel,
 * uncompressed.
 */
#include "Ribbon/RbnS.h"

static const char kLabel[] = "Ribbon/RbnS";

RbnS::RbnS(const JobInfo& jobInfo, xImage* pxImage) : RbnSingle(jobInfo, pxImage) {}

bool RbnS::PrintS(const tagXRECT& rect) {
    return PrintSinglePanel(kLabel, "Silver", "Method PrintS in", rect);
}

bool RbnS::PrintBand(const tagXRECT& rect) {
    return PrintS(rect);
}
