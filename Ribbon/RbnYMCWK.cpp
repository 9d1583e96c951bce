/*
 * A white-panel ribbon. CombiMask builds m_xImageW from the side's wValid mask at fill 255, and
 * the white panel goes out after the colour and before the black.
 */
#include "Ribbon/RbnYMCWK.h"

static const char kLabel[] = "Ribbon/RbnYMCWK";

const char* const RbnYMCWK::S_WValidPath[2] = {"wValid.bmp", "wValidR.bmp"};

RbnYMCWK::RbnYMCWK(const JobInfo& jobInfo, xImage* pxImage) : RbnYMCK(jobInfo, pxImage) {}

bool RbnYMCWK::CombiMask(xImage*) {
    SpecialPanelSpec spec;
    spec.label = kLabel;
    spec.maskNames = S_WValidPath;
    spec.fill = 255;
    spec.missingLog = "RbnYMCWK Load wValid bitmap failed";
    return BuildSpecialPanel(m_xImageW, spec);
}

bool RbnYMCWK::SendOnePage() {
    // A mono page skips YMC only, so the white panel still goes out before the black.
    if (!m_jobInfo.IsMonoPrint() && !PrintYMC()) return false;
    return PrintW() && PrintK();
}

bool RbnYMCWK::SendSplitFirstPart() {
    return PrintYMC() && PrintW();
}

bool RbnYMCWK::SendSplitSecondPart() {
    // The back of a split card carries only the black panel.
    return PrintK();
}

bool RbnYMCWK::PrintW() {
    return SendSpecialPanel("White", m_xImageW);
}
