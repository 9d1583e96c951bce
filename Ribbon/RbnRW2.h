// Rewritable layer of the combined model (190): as RbnRW, but the erase area
// is moved and shrunk by the model's settings and both images travel as
// colour-data commands ("WrBitMap", "ErBitMap").
#ifndef VORTAN_RIBBON_RBNRW2_H
#define VORTAN_RIBBON_RBNRW2_H

#include "Ribbon/RbnRW.h"

class RbnRW2 : public RbnRW {
public:
    RbnRW2(const JobInfo& jobInfo, xImage* pxImage);

    bool PrintImage() override;
    bool PrintErase() override;
    // Erase mask moved by the side's offsets, its white (kept) area grown
    // by the side's margin, then 1 bit. A missing file erases everything.
    void CreateEraseMask() override;

    // Loads a mask as 8-bit gray, shifted by (horizontal, vertical) in the
    // file's own orientation, turned upright, flipped and sized to
    // width x height. A missing file gives an all-black mask. False only
    // for a null mask; `loaded` tells whether the file was read. The
    // combined model's card printer uses it for the erase area of the
    // colour layer too.
    static bool LoadAndFormatMask(const std::string& path, xImage* mask, unsigned width,
                                  unsigned height, int horizontal, int vertical,
                                  bool* loaded = nullptr);
};

#endif
