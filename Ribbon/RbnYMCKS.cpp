/*
 * A YMCS ribbon with a black panel added. It switches to print type 1 when split, and black always
 * goes out before silver.
 */
#include "Ribbon/RbnYMCKS.h"

RbnYMCKS::RbnYMCKS(const JobInfo& jobInfo, xImage* pxImage) : RbnYMCS(jobInfo, pxImage) {
    // Only split jobs set m_printType, and they set it to 1.
    if (m_jobInfo.IsNeedSplit()) m_printType = 1;
}

bool RbnYMCKS::SendOnePage() {
    if (m_jobInfo.IsMonoPrint()) return PrintK();
    return PrintYMC() && PrintK() && PrintS();
}

bool RbnYMCKS::SendSplitFirstPart() {
    return PrintYMC();
}

bool RbnYMCKS::SendSplitSecondPart() {
    return PrintK() && PrintS();
}

void RbnYMCKS::CreateNormalPage() {
    BuildYMCKPage(false);
}

void RbnYMCKS::CreateMonoPage() {
    // Skips RbnYMCS's colour-only build, so mono pages use RbnType's monochrome build.
    RbnType::CreateMonoPage();
}
