/*
 * Single-panel ribbons share one flow. CreatePage makes the monochrome black panel m_xImageK.
 * SendOnePage then finds the band of rows holding dots and hands it to the subclass's PrintBand.
 */
#include "Ribbon/RbnSingle.h"

RbnSingle::RbnSingle(const JobInfo& jobInfo, xImage* pxImage) : RbnType(jobInfo, pxImage) {}

void RbnSingle::CreatePage() {
    CreateMonoPage();
}

bool RbnSingle::SendOnePage() {
    // A panel with no nonzero byte sends nothing and still succeeds.
    if (IsWhite(&m_xImageK)) return true;
    return PrintBand(ValidBand(m_xImageK, true, false));
}

bool RbnSingle::SendSplitFirstPart() {
    return SendOnePage();
}

bool RbnSingle::SendSplitSecondPart() {
    return SendOnePage();
}

bool RbnSingle::PrintSinglePanel(const char* label, const char* panelName, const char* entryLog,
                                 const tagXRECT& rect) {
    BandSpec spec;
    spec.label = label;
    spec.panelName = panelName;
    spec.panel = &m_xImageK;
    spec.entryLog = entryLog;
    spec.area = AREA_K;
    spec.compress = COMPRESS_NEVER;
    spec.skipWhite = true;
    return SendBand(spec, rect);
}
