/*
 * Combined-model rewritable layer. The write and erase images are built as in RbnRW, but the erase
 * mask comes from LoadAndFormatMask with the side's offsets. It is then widened by EnlargeWhite
 * and thresholded, and both images go out through wrColor with the fixed width and 1016 rows.
 */
#include "Ribbon/RbnRW2.h"

#include "Command/CmdHandler.h"
#include "Log/log4z.h"

static const char kLabel[] = "Ribbon/RbnRW2";

RbnRW2::RbnRW2(const JobInfo& jobInfo, xImage* pxImage) : RbnRW(jobInfo, pxImage) {}

bool RbnRW2::PrintImage() {
    LOGD(kLabel, "Print RW2 image function");
    if (m_pCmdHandler == nullptr) return false;
    // The printer expects ribbon code 0 on the rewritable layer.
    return m_pCmdHandler->wrColor("WrBitMap", static_cast<unsigned short>(m_rwWidth), kRWHeight, 0,
                                  static_cast<rbn_type_e>(0), m_imageData.data(),
                                  m_imageData.size(), m_jobInfo.Bidirection(), 0, 0, false, 0, 0);
}

bool RbnRW2::PrintErase() {
    LOGD(kLabel, "Print RW2 Erase function");
    if (m_pCmdHandler == nullptr) return false;
    return m_pCmdHandler->wrColor("ErBitMap", static_cast<unsigned short>(m_rwWidth), kRWHeight, 0,
                                  static_cast<rbn_type_e>(0), m_eraseData.data(),
                                  m_eraseData.size(), m_jobInfo.Bidirection(), 0, 0, false, 0, 0);
}

void RbnRW2::CreateEraseMask() {
    xImage& mask = m_xImageEraseMask;
    const std::string path = EraseMaskPath();
    bool loaded = false;
    LoadAndFormatMask(path, &mask, m_rwWidth, kRWHeight, m_jobInfo.TamsinHorOffsetOfErasable(),
                      m_jobInfo.TamsinVerOffsetOfErasable(), &loaded);
    if (!loaded)
        log4zWarning(
            "Erase mask %s is missing or unreadable: the whole card is taken as erasable: it gets "
            "no colour and its rewritable layer is erased whole",
            path.c_str());
    // Grow the area shown white (not erased) so the erased area keeps the
    // margin from the non-erasable area.
    mask.EnlargeWhite(m_jobInfo.TamsinMarginOfErasable(), mask.GetColorType() == 1 ? 255 : 0);
    // Thresholding comes after the margin, so the enlarged mask is reduced to two levels before
    // packing.
    mask.Thresdhold(55);
    PackImages();
}

bool RbnRW2::LoadAndFormatMask(const std::string& path, xImage* mask, unsigned width,
                               unsigned height, int horizontal, int vertical, bool* loaded) {
    if (mask == nullptr) return false;
    const bool read = mask->Load(path.c_str(), CXIMAGE_FORMAT_BMP);
    if (loaded != nullptr) *loaded = read;
    // Create gives an 8-bit canvas of the target size, which the following steps treat like a
    // loaded file.
    if (!read) mask->Create(width, height, 8);
    LOGD(kLabel, "Color type is %d", mask->GetColorType());
    if (mask->GetBpp() != 8) mask->ToGray();
    if (horizontal != 0 || vertical != 0) mask->Offset(horizontal, vertical);
    if (mask->GetWidth() > mask->GetHeight()) mask->Rotate(-90);
    mask->FlipVertical();
    // The size check runs after rotation: on Tamsin a 1016 x 656 file becomes 656 x 1016 and is
    // not resampled.
    if (mask->GetWidth() != width || mask->GetHeight() != height)
        mask->Resample(width, height, CxImage::IM_BOX);
    return true;
}
