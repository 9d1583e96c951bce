/*
 * Adds silver to the interval ribbon. CombiMask builds silver first, then the interval panel, and
 * then clears silver under the interval. Every send puts silver between black and interval, and a
 * mono page drops only YMC.
 */
#include "Ribbon/RbnYMCKSI.h"

#include "Log/log4z.h"

static const char kLabel[] = "Ribbon/RbnYMCKSI";

const char* const RbnYMCKSI::S_SValidPath[2] = {"sValid.bmp", "sValidR.bmp"};

RbnYMCKSI::RbnYMCKSI(const JobInfo& jobInfo, xImage* pxImage) : RbnYMCKI(jobInfo, pxImage) {}

bool RbnYMCKSI::CombiMask(xImage*) {
    SpecialPanelSpec silver;
    silver.label = kLabel;
    silver.maskNames = S_SValidPath;
    silver.fill = 255;
    silver.loadedLog = "RbnYMCKSI Load sValid bitmap succeeded!";
    // The result is ignored, so a failed silver build still lets the interval panel be built.
    BuildSpecialPanel(m_xImageS, silver);

    xImage interval;
    // Without an interval mask, silver stays as built and CombiMask still returns true.
    if (!LoadIntervalMask(interval)) return true;
    LOGD(kLabel, "RbnYMCKSI Load iValid bitmap succeeded!");
    // Both results are ignored here, while RbnYMCKI::CombiMask returns false when the whitening
    // fails.
    WhitenUnderInterval(interval);
    BuildIntervalPanel(interval);
    // No silver under the interval.
    m_xImageS.CombiMask(&interval, MASK_VALID_WHITE, 0, 0);
    return true;
}

bool RbnYMCKSI::SendOnePage() {
    if (!m_jobInfo.IsMonoPrint() && !PrintYMC()) return false;
    return PrintK() && PrintS() && PrintI();
}

bool RbnYMCKSI::SendSplitFirstPart() {
    return PrintYMC();
}

bool RbnYMCKSI::SendSplitSecondPart() {
    return PrintK() && PrintS() && PrintI();
}

bool RbnYMCKSI::PrintS() {
    return SendSpecialPanel("Silver", m_xImageS);
}
