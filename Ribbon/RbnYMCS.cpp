/*
 * A colour ribbon with a silver panel. CombiMask builds m_xImageS from the side's sValid mask at
 * fill 255. The normal and mono builds share one colour-only path: resize, colour transform, then
 * YMC separation. All three send methods print YMC and then silver.
 */
#include "Ribbon/RbnYMCS.h"

#include "Log/log4z.h"

static const char kLabel[] = "Ribbon/RbnYMCS";

const char* const RbnYMCS::S_SValidPath[2] = {"sValid.bmp", "sValidR.bmp"};

RbnYMCS::RbnYMCS(const JobInfo& jobInfo, xImage* pxImage) : RbnType(jobInfo, pxImage) {}

bool RbnYMCS::CombiMask(xImage*) {
    SpecialPanelSpec spec;
    spec.label = kLabel;
    spec.maskNames = S_SValidPath;
    spec.fill = 255;
    // RbnYMCKS and RbnYMCSK inherit this builder and its log line.
    spec.missingLog = "RbnYMCS Load sValid bitmap failed";
    return BuildSpecialPanel(m_xImageS, spec);
}

bool RbnYMCS::SendOnePage() {
    return PrintYMC() && PrintS();
}

bool RbnYMCS::SendSplitFirstPart() {
    return PrintYMC() && PrintS();
}

bool RbnYMCS::SendSplitSecondPart() {
    // The second split part repeats YMC and silver instead of sending a separate back set.
    return PrintYMC() && PrintS();
}

bool RbnYMCS::PrintS() {
    return SendSpecialPanel("Silver", m_xImageS);
}

void RbnYMCS::CreateNormalPage() {
    BuildColourPage();
}

void RbnYMCS::CreateMonoPage() {
    BuildColourPage();
}

void RbnYMCS::BuildColourPage() {
    // Mono pages also log this CreateNormalPage line, because both builds run through here.
    LOGD(kLabel, "RbnYMCS CreateNormalPage in");
    YMCToOutputSize();
    ColorTransform();
    ExtractYMC();
}
