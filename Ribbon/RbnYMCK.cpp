/*
 * Sends yellow, magenta and cyan, then black, or black alone under MonoPrint. Split jobs send the
 * colours with the first part and black with the second.
 */
#include "Ribbon/RbnYMCK.h"

#include "Log/log4z.h"

RbnYMCK::RbnYMCK(const JobInfo& jobInfo, xImage* pxImage) : RbnType(jobInfo, pxImage) {
    if (m_jobInfo.IsNeedSplit()) m_printType = 1;
}

bool RbnYMCK::SendOnePage() {
    if (m_jobInfo.IsMonoPrint()) return PrintK();
    if (!PrintYMC()) return false;
    return PrintK();
}

bool RbnYMCK::SendSplitFirstPart() {
    return PrintYMC();
}
bool RbnYMCK::SendSplitSecondPart() {
    return PrintK();
}
void RbnYMCK::CreateNormalPage() {
    BuildYMCKPage(false);
}
