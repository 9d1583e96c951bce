/*
 * Plastic black ribbon: its band goes out as the "BlackPl" panel through PrintSinglePanel, which
 * skips a white panel and never compresses.
 */
#include "Ribbon/RbnK2Plastic.h"

static const char kLabel[] = "Ribbon/RbnK2Plastic";

RbnK2Plastic::RbnK2Plastic(const JobInfo& jobInfo, xImage* pxImage) : RbnSingle(jobInfo, pxImage) {}

bool RbnK2Plastic::PrintK2Plastic(const tagXRECT& rect) {
    return PrintSinglePanel(kLabel, "BlackPl", "Method PrintK2Plastic in", rect);
}

bool RbnK2Plastic::PrintBand(const tagXRECT& rect) {
    return PrintK2Plastic(rect);
}
