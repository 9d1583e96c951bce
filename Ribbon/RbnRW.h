// Rewritable card layer (model 171, whatever the ribbon code): the printer
// writes and erases the card by heat from two 1-bit images per side, the
// image to write and the area to erase, each 1016 rows of packed bits (a set
// bit marks a pixel to act on). No ribbon panel is built, so SideVaild is
// always false.
#ifndef VORTAN_RIBBON_RBNRW_H
#define VORTAN_RIBBON_RBNRW_H

#include <cstdint>
#include <string>
#include <vector>

#include "Ribbon/RbnType.h"

class RbnRW : public RbnType {
public:
    RbnRW(const JobInfo& jobInfo, xImage* pxImage);

    // Page to m_rwWidth x 1016, negative, halftoned to 1 bit; then the
    // erase mask and the packed images (CreateEraseMask).
    void CreatePage() override;
    // PrintImage, then PrintErase if that succeeded.
    bool SendOnePage() override;
    virtual bool PrintImage();
    virtual bool PrintErase();
    virtual void CreateEraseMask();

    // Loads the erase mask into m_xImageEraseMask and brings it to
    // m_rwWidth x 1016 at 1 bit; a missing file erases nothing.
    void FormatEraseMask(const std::string& path);
    // File name of an erase pattern; empty outside 0..6.
    static std::string GetEraseMask(rw_erasing_e erasing);

    unsigned RWWidth() const { return m_rwWidth; }
    const std::vector<unsigned char>& ImageData() const { return m_imageData; }
    const std::vector<unsigned char>& EraseData() const { return m_eraseData; }
    const xImage& EraseMask() const { return m_xImageEraseMask; }

    static constexpr unsigned kRWHeight = 1016;

protected:
    // ConfigFolder + the side's erase pattern file, logged.
    std::string EraseMaskPath() const;
    // Packs the halftoned page and the erase mask into m_imageData and
    // m_eraseData; the mask's bits are inverted when its palette starts
    // with black, so that a set bit always means "erase".
    void PackImages();

    xImage m_xImageEraseMask;
    std::vector<unsigned char> m_imageData;
    std::vector<unsigned char> m_eraseData;
    uint32_t m_rwWidth;
};

#endif
