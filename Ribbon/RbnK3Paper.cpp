/*
 * Paper black ribbon: bands go out as the "BlackPa" panel through PrintSinglePanel, with the black
 * area command and no compression.
 */
#include "Ribbon/RbnK3Paper.h"

static const char kLabel[] = "Ribbon/RbnK3Paper";

RbnK3Paper::RbnK3Paper(const JobInfo& jobInfo, xImage* pxImage) : RbnSingle(jobInfo, pxImage) {}

bool RbnK3Paper::PrintK3Paper(const tagXRECT& rect) {
    return PrintSinglePanel(kLabel, "BlackPa", "Method PrintK3Paper in", rect);
}

bool RbnK3Paper::PrintBand(const tagXRECT& rect) {
    return PrintK3Paper(rect);
}
