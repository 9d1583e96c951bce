/*
 * Adds an interval panel to the YMCK ribbon. CombiMask loads the side's interval mask, whitens the
 * page under it and then builds m_xImageI from the same mask. The send methods print YMC, then K,
 * then the interval panel. When the mask cannot be loaded, CombiMask still returns true but builds
 * no panel, and PrintI logs which file is missing before it sends.
 */
#include "Ribbon/RbnYMCKI.h"

#include "Log/log4z.h"

static const char kLabel[] = "Ribbon/RbnYMCKI";

const char* const RbnYMCKI::S_IValidPath[2] = {"iValid.bmp", "iValidR.bmp"};

RbnYMCKI::RbnYMCKI(const JobInfo& jobInfo, xImage* pxImage) : RbnYMCK(jobInfo, pxImage) {}

bool RbnYMCKI::CombiMask(xImage*) {
    xImage mask;
    if (!LoadIntervalMask(mask)) {
        LOGD(kLabel, "RbnYMCKI Load iValid bitmap failed");
        // Returning true lets the job go on, only without an interval panel.
        return true;
    }
    // The page is whitened before the panel is built. A missing page image or a failed combine
    // stops here, and no panel is built.
    if (!WhitenUnderInterval(mask)) return false;
    return BuildIntervalPanel(mask);
}

bool RbnYMCKI::SendOnePage() {
    // A mono job skips YMC. In a colour job, a failed YMC stops the page before K.
    if (!m_jobInfo.IsMonoPrint() && !PrintYMC()) return false;
    return PrintK() && PrintI();
}

bool RbnYMCKI::SendSplitFirstPart() { return PrintYMC(); }
bool RbnYMCKI::SendSplitSecondPart() { return PrintK() && PrintI(); }
bool RbnYMCKI::PrintI() {
    // Without a readable interval mask there is no interval panel, and the
    // side fails: tell the user which file is missing.
    if (m_xImageI.IsEmpty())
        LOGE(kLabel, "No interval panel: %s is missing or not a readable bitmap",
             SideMaskPath(S_IValidPath).c_str());
    return SendSpecialPanel("Interval", m_xImageI);
}

bool RbnYMCKI::LoadIntervalMask(xImage& mask) {
    const std::string path = SideMaskPath(S_IValidPath);
    if (GetFormatMask(path, mask)) return true;
    log4zWarning(
        "Interval mask %s is missing or unreadable: there is no interval panel and the card is not "
        "finished",
        path.c_str());
    return false;
}

bool RbnYMCKI::WhitenUnderInterval(xImage& mask) {
    // Fails when there is no page image to whiten.
    return m_pxImage != nullptr && m_pxImage->CombiMask(&mask, MASK_VALID_WHITE, 0, 255);
}

bool RbnYMCKI::BuildIntervalPanel(xImage& mask) {
    return MakeMaskedPanel(m_xImageI, kSpecialPanelWidth, kSpecialPanelHeight, 255, mask);
}
