/*
 * The split front sends the full one-page sequence, and its page build keeps the black.
 */
#include "Ribbon/RbnYMCKK.h"

RbnYMCKK::RbnYMCKK(const JobInfo& jobInfo, xImage* pxImage) : RbnYMCK(jobInfo, pxImage) {}

bool RbnYMCKK::SendSplitFirstPart() {
    return SendOnePage();
}

void RbnYMCKK::CreateNormalPage() {
    BuildYMCKPage(true);
}
