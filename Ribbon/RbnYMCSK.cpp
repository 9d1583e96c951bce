/*
 * Uses RbnYMCKS's builds and print type but sends silver before black. A split job puts silver on
 * the front with the colour.
 */
#include "Ribbon/RbnYMCSK.h"

RbnYMCSK::RbnYMCSK(const JobInfo& jobInfo, xImage* pxImage) : RbnYMCKS(jobInfo, pxImage) {}

bool RbnYMCSK::SendOnePage() {
    if (m_jobInfo.IsMonoPrint()) return PrintK();
    return PrintYMC() && PrintS() && PrintK();
}

bool RbnYMCSK::SendSplitFirstPart() {
    return PrintYMC() && PrintS();
}

bool RbnYMCSK::SendSplitSecondPart() {
    return PrintK();
}
