/*
 * Adds a fluorescent panel to the YMCK ribbon. CombiMask builds it at kFluorLevel where the side's
 * fValid mask is black, and every send order puts it after the colours and before the black.
 */
#include "Ribbon/RbnYMCFK.h"

static const char kLabel[] = "Ribbon/RbnYMCFK";

const char* const RbnYMCFK::S_FValidPath[2] = {"fValid.bmp", "fValidR.bmp"};

RbnYMCFK::RbnYMCFK(const JobInfo& jobInfo, xImage* pxImage) : RbnYMCK(jobInfo, pxImage) {}

bool RbnYMCFK::CombiMask(xImage*) {
    SpecialPanelSpec spec;
    spec.label = kLabel;
    spec.maskNames = S_FValidPath;
    spec.fill = kFluorLevel;
    spec.missingLog = "RbnYMCFK Load fValid bitmap failed";
    return BuildSpecialPanel(m_xImageF, spec);
}

bool RbnYMCFK::SendOnePage() {
    // MonoPrint skips the colours. A failed colour send returns before F and K go out.
    if (!m_jobInfo.IsMonoPrint() && !PrintYMC()) return false;
    return PrintF() && PrintK();
}

bool RbnYMCFK::SendSplitFirstPart() {
    return PrintYMC() && PrintF();
}

bool RbnYMCFK::SendSplitSecondPart() {
    return PrintK();
}

bool RbnYMCFK::PrintF() {
    return SendSpecialPanel("Fluor", m_xImageF);
}
