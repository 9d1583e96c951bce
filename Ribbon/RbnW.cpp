/*
 * Overrides RbnSingle's PrintBand hook so each band goes through PrintW, which passes it to
 * PrintSinglePanel as "White".
 */
#include "Ribbon/RbnW.h"

static const char kLabel[] = "Ribbon/RbnW";

RbnW::RbnW(const JobInfo& jobInfo, xImage* pxImage) : RbnSingle(jobInfo, pxImage) {}

bool RbnW::PrintW(const tagXRECT& rect) {
    return PrintSinglePanel(kLabel, "White", "Method PrintW in", rect);
}

bool RbnW::PrintBand(const tagXRECT& rect) {
    return PrintW(rect);
}
