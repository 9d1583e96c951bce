/*
 * Builds and sends the overlay ribbon's panels. CombiMask makes the overlay from the side's oValid
 * mask. When the job's erase type is above 0, CreateNormalPage splits the extracted black into the
 * black panel and an erase-write panel, and for type 2 it also builds an erase panel from the
 * eValid mask. SendOnePage picks the panel order from the side, the erase type and mono mode. Each
 * Print method hands one image to SendBand with its own area, compression and erase settings.
 * ExtractEraseWriteK must run after ExtractK, because it splits m_xImageK, and before the
 * resampling that follows it.
 */
#include "Ribbon/RbnYMCKO.h"

#include <cstring>

#include "Log/log4z.h"

static const char kLabel[] = "Ribbon/RbnYMCKO";

const char* const RbnYMCKO::S_OValidPath[2] = {"oValid.bmp", "oValidR.bmp"};
const char* const RbnYMCKO::S_EraseValidPath[2] = {"eValid.bmp", "eValidR.bmp"};

RbnYMCKO::RbnYMCKO(const JobInfo& jobInfo, xImage* pxImage) : RbnYMCK(jobInfo, pxImage) {}

bool RbnYMCKO::CombiMask(xImage* /*mask*/) {
    SpecialPanelSpec spec;
    spec.label = kLabel;
    spec.maskNames = S_OValidPath;
    spec.width = kOverlayWidth;
    spec.height = kOverlayHeight;
    // The overlay is filled at 200, while the silver, white and interval panels use 255.
    spec.fill = 200;
    spec.missingLog = "RbnYMCKO Load oValid bitmap failed";
    return BuildSpecialPanel(m_xImageO, spec);
}

void RbnYMCKO::CreateNormalPage() {
    const int eraseType = m_jobInfo.EraseWritePrintType();
    // When BuildSplitSide reports true, the page needs nothing more here and no erase panels are
    // built.
    if (BuildSplitSide()) return;

    ExtractK(m_jobInfo.KValidMaskPath().c_str());
    // The erase panel is built only for type 2, and only after ExtractEraseWriteK returns true.
    // For example, type 1 builds the erase-write panel alone, and a failed combine there skips
    // ExtractEraseK. A missing oValid mask returns true, so type 2 still goes on to the erase
    // panel.
    if (eraseType > 0 && ExtractEraseWriteK() && eraseType == 2) ExtractEraseK();
    Sharpen();
    YMCToOutputSize();
    KToOutputSize();
    if (eraseType > 0) {
        // The erase passes were cut at the mask's size; they print over the black.
        const unsigned w = m_xImageK.GetWidth(), h = m_xImageK.GetHeight();
        // The resampling runs after KToOutputSize, so both erase passes match the final black
        // size. An empty panel is left untouched.
        if (!m_xImageEraseWriteK.IsEmpty()) m_xImageEraseWriteK.Resample(w, h, CxImage::IM_LANCZOS);
        if (eraseType == 2 && !m_xImageEraseK.IsEmpty())
            m_xImageEraseK.Resample(w, h, CxImage::IM_LANCZOS);
    }
    ColorTransform();
    ExtractYMC();
}

void RbnYMCKO::FitEraseMask(xImage& mask) {
    if (mask.GetWidth() > mask.GetHeight()) mask.Rotate(-90);
    if (mask.GetBpp() != 8) mask.ToGray();
    if (IsRetransfer()) mask.FlipVertical();
}

bool RbnYMCKO::ExtractEraseWriteK() {
    xImage mask;
    if (!mask.Load(SideMaskPath(S_OValidPath).c_str(), CXIMAGE_FORMAT_BMP)) {
        LOGD(kLabel, "No valid o mask bmp");
        log4zWarning(
            "Overlay mask %s is missing or unreadable: the overlay covers the whole card and no "
            "black goes to the erase-write pass",
            SideMaskPath(S_OValidPath).c_str());
        // True lets the job go on with the black panel left whole.
        return true;
    }
    FitEraseMask(mask);
    // The black is brought to the mask's size first, so the copy and both combines work on images
    // of equal size.
    m_xImageK.Resample(mask.GetWidth(), mask.GetHeight(), CxImage::IM_LANCZOS);
    m_xImageEraseWriteK.Create(m_xImageK.GetWidth(), m_xImageK.GetHeight(), m_xImageK.GetBpp());
    // The erase-write panel starts as a byte-for-byte copy of the resized black, and the copy
    // happens only when both buffers have the same data size.
    if (!m_xImageEraseWriteK.IsEmpty() &&
        m_xImageEraseWriteK.GetDataSize() == m_xImageK.GetDataSize())
        std::memcpy(m_xImageEraseWriteK.GetBits(), m_xImageK.GetBits(), m_xImageK.GetDataSize());
    // Black stays where the overlay will lie; the rest becomes the
    // erase-write pass.
    if (!m_xImageK.CombiMask(&mask, MASK_VALID_BLACK, 0, 0)) return false;
    return m_xImageEraseWriteK.CombiMask(&mask, MASK_VALID_WHITE, 0, 0);
}

bool RbnYMCKO::ExtractEraseK() {
    xImage mask;
    if (!mask.Load(SideMaskPath(S_EraseValidPath).c_str(), CXIMAGE_FORMAT_BMP)) {
        LOGD(kLabel, "No valid erase mask bmp");
        log4zWarning("Erase mask %s is missing or unreadable: no erase pass is printed",
                     SideMaskPath(S_EraseValidPath).c_str());
        return true;
    }
    FitEraseMask(mask);
    // The erase panel takes the mask's size and starts all 255. Its shape then comes from the
    // erase mask alone, and the page's black plays no part in it.
    m_xImageEraseK.Create(mask.GetWidth(), mask.GetHeight(), mask.GetBpp());
    if (!m_xImageEraseK.IsEmpty())
        std::memset(m_xImageEraseK.GetBits(), 255, m_xImageEraseK.GetDataSize());
    return m_xImageEraseK.CombiMask(&mask, MASK_VALID_BLACK, 0, 0);
}

bool RbnYMCKO::SendOnePage() {
    const int eraseType = m_jobInfo.EraseWritePrintType();
    // On the back with erase type 1 or 2, only the two erase passes go out: no colour, no black
    // and no overlay.
    if (m_jobInfo.Side() == BACK && (eraseType == 1 || eraseType == 2))
        return PrintEraseK() && PrintEraseWriteK();
    if (!m_jobInfo.IsMonoPrint())
        return PrintYMC() && PrintK() && PrintEraseK() && PrintEraseWriteK() && PrintO();
    // Mono: the black panel goes out twice.
    return PrintK() && PrintK() && PrintEraseK() && PrintO();
}

bool RbnYMCKO::SendSplitFirstPart() {
    return PrintYMC() && PrintO();
}

bool RbnYMCKO::SendSplitSecondPart() {
    return PrintK();
}

bool RbnYMCKO::PrintK() {
    BandSpec spec;
    spec.label = kLabel;
    spec.panelName = "Black";
    spec.panel = &m_xImageK;
    spec.area = AREA_K;
    spec.compress = COMPRESS_BY_OPTION;
    // The band covers the whole black panel at its current size, which follows any resampling done
    // in CreateNormalPage.
    return SendBand(spec, tagXRECT{0, 0, static_cast<int32_t>(m_xImageK.GetWidth()),
                                   static_cast<int32_t>(m_xImageK.GetHeight())});
}

bool RbnYMCKO::PrintEraseK() {
    BandSpec spec;
    spec.label = kLabel;
    spec.panelName = "Black";
    spec.panel = &m_xImageEraseK;
    spec.whiteLog = "m_xImageEraseK is empty or is white";
    spec.area = AREA_K;
    spec.compress = COMPRESS_BY_OPTION;
    // Mode 1 with the side's erase value marks the erase pass. PrintEraseWriteK uses mode 2 with
    // the erase-write value.
    spec.eraseMode = 1;
    spec.eraseValue = static_cast<unsigned short>(m_jobInfo.EraseValue(m_jobInfo.Side()));
    return SendBand(spec, tagXRECT{0, 0, static_cast<int32_t>(m_xImageEraseK.GetWidth()),
                                   static_cast<int32_t>(m_xImageEraseK.GetHeight())});
}

bool RbnYMCKO::PrintEraseWriteK() {
    BandSpec spec;
    spec.label = kLabel;
    spec.panelName = "Black";
    spec.panel = &m_xImageEraseWriteK;
    spec.whiteLog = "m_xImageEraseWriteK is empty or is white";
    spec.area = AREA_K;
    spec.compress = COMPRESS_BY_OPTION;
    spec.eraseMode = 2;
    spec.eraseValue = static_cast<unsigned short>(m_jobInfo.EraseWriteValue(m_jobInfo.Side()));
    return SendBand(spec, tagXRECT{0, 0, static_cast<int32_t>(m_xImageEraseWriteK.GetWidth()),
                                   static_cast<int32_t>(m_xImageEraseWriteK.GetHeight())});
}

bool RbnYMCKO::PrintO() {
    if (m_jobInfo.Printer() == PRINTER_BRASK) return true;  // model 180 has no overlay pass
    BandSpec spec;
    spec.label = kLabel;
    spec.panelName = "OverCort";
    spec.panel = &m_xImageO;
    // The overlay band is sent even when it is all white, unlike the two erase passes, which carry
    // a white log line.
    spec.skipWhite = false;
    spec.area = AREA_O;
    // The band uses the fixed overlay size rather than m_xImageO's own size.
    return SendBand(spec, tagXRECT{0, 0, static_cast<int32_t>(kOverlayWidth),
                                   static_cast<int32_t>(kOverlayHeight)});
}
