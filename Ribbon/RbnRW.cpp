/*
 * Builds and sends the rewritable layer. CreatePage turns the page into a 1-bit write image.
 * CreateEraseMask then loads the side's erase pattern, and PackImages fills the two byte buffers
 * that PrintImage and PrintErase send. CreatePage must run before SendOnePage, or the buffers hold
 * nothing yet.
 */
#include "Ribbon/RbnRW.h"

#include <cstring>

#include "Command/CmdHandler.h"
#include "Log/log4z.h"

static const char kLabel[] = "Ribbon/RbnRW";

RbnRW::RbnRW(const JobInfo& jobInfo, xImage* pxImage)
    : RbnType(jobInfo, pxImage), m_rwWidth(jobInfo.Printer() == PRINTER_TAMSIN ? 656 : 648) {}

void RbnRW::CreatePage() {
    const int halftone = m_jobInfo.Halftone();
    if (m_pxImage == nullptr) return;
    if (m_pxImage->GetWidth() != m_rwWidth || m_pxImage->GetHeight() != kRWHeight)
        m_pxImage->Resample(m_rwWidth, kRWHeight, CxImage::IM_LANCZOS);
    // After the negative a set bit of the dithered page is a dark pixel of
    // the original: a pixel to write.
    m_pxImage->Invert();
    m_pxImage->Dither(halftone);
    CreateEraseMask();
}

bool RbnRW::SendOnePage() {
    // && short-circuits: a failed image send leaves the erase data unsent and returns false.
    return PrintImage() && PrintErase();
}

bool RbnRW::PrintImage() {
    LOGD(kLabel, "Print RW image function");
    if (m_pCmdHandler == nullptr) return false;
    return m_pCmdHandler->wRWImageData(m_imageData.data(), static_cast<int>(m_imageData.size()));
}

bool RbnRW::PrintErase() {
    LOGD(kLabel, "Print Erase function");
    if (m_pCmdHandler == nullptr) return false;
    return m_pCmdHandler->wRWEraseImageData(m_eraseData.data(),
                                            static_cast<int>(m_eraseData.size()));
}

void RbnRW::CreateEraseMask() {
    FormatEraseMask(EraseMaskPath());
    PackImages();
}

void RbnRW::FormatEraseMask(const std::string& path) {
    xImage& mask = m_xImageEraseMask;
    // On a failed load, a 1-bit canvas of the layer's size replaces whatever Load left.
    if (!mask.Load(path.c_str(), CXIMAGE_FORMAT_BMP)) {
        const bool created = mask.Create(m_rwWidth, kRWHeight, 1);
        LOGD(kLabel, "Load EraseMask failed, Create: %d", created ? 1 : 0);
        log4zWarning("Erase mask %s is missing or unreadable: the card is not erased",
                     path.c_str());
        // All white: nothing is erased.
        if (!mask.IsEmpty()) std::memset(mask.GetBits(), 0xFF, mask.GetDataSize());
    }
    // A landscape file is turned by -90 degrees before the flip, so both orientations end in the
    // same portrait layout.
    if (mask.GetWidth() > mask.GetHeight()) mask.Rotate(-90);
    mask.FlipVertical();
    // A wrong size is box-resampled and then thresholded at 55 to bring it back to two levels; a
    // right-sized 1-bit mask needs no threshold.
    if (mask.GetWidth() != m_rwWidth || mask.GetHeight() != kRWHeight) {
        mask.Resample(m_rwWidth, kRWHeight, CxImage::IM_BOX);
        mask.Thresdhold(55);
    } else if (mask.GetBpp() != 1) {
        // A mask of the right size but deeper than 1 bit would be packed a
        // byte or more per pixel, which the printer cannot read.
        mask.Thresdhold(55);
    }
}

std::string RbnRW::GetEraseMask(rw_erasing_e erasing) {
    static const char* const kNames[] = {
        "erasing_black.bmp",    "erasing_white.bmp",  "erasing_ISO.bmp",      "erasing_AFNOR.bmp",
        "erasing_Magnetic.bmp", "erasing_custom.bmp", "erasing_custom_r.bmp",
    };
    // A negative or too large erasing value gives an empty name, so EraseMaskPath yields the
    // config folder alone.
    if (erasing < 0 || erasing >= static_cast<int>(sizeof kNames / sizeof kNames[0]))
        return std::string();
    return kNames[erasing];
}

std::string RbnRW::EraseMaskPath() const {
    const std::string path = m_jobInfo.ConfigFolder() + GetEraseMask(m_jobInfo.RWErasing());
    LOGD(kLabel, "EraseMask is %s", path.c_str());
    return path;
}

void RbnRW::PackImages() {
    if (m_pxImage != nullptr) m_pxImage->ExtractValidBytes(m_imageData, false, 0, 0);
    // The page is packed with no inversion; only the mask's flag depends on its colour type.
    m_xImageEraseMask.ExtractValidBytes(m_eraseData, m_xImageEraseMask.GetColorType() == 1, 0, 0);
}
