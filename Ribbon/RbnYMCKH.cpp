/*
 * Adds a heat-seal panel to the YMCK ribbon. CombiMask fills it at 255 where the side's hValid
 * mask is black, and every send order puts it last, after the black.
 */
#include "Ribbon/RbnYMCKH.h"

static const char kLabel[] = "Ribbon/RbnYMCKH";

const char* const RbnYMCKH::S_HValidPath[2] = {"hValid.bmp", "hValidR.bmp"};

RbnYMCKH::RbnYMCKH(const JobInfo& jobInfo, xImage* pxImage) : RbnYMCK(jobInfo, pxImage) {}

bool RbnYMCKH::CombiMask(xImage*) {
    SpecialPanelSpec spec;
    spec.label = kLabel;
    spec.maskNames = S_HValidPath;
    spec.fill = 255;
    spec.missingLog = "RbnYMCKH Load hValid bitmap failed";
    return BuildSpecialPanel(m_xImageH, spec);
}

bool RbnYMCKH::SendOnePage() {
    if (!m_jobInfo.IsMonoPrint() && !PrintYMC()) return false;
    return PrintK() && PrintH();
}

bool RbnYMCKH::SendSplitFirstPart() {
    return PrintYMC();
}

bool RbnYMCKH::SendSplitSecondPart() {
    // Heat seal goes out with the second part, after that part's black.
    return PrintK() && PrintH();
}

bool RbnYMCKH::PrintH() {
    return SendSpecialPanel("HeatSeal", m_xImageH);
}
