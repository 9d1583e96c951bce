// Paper black ribbon (code 36): one "BlackPa" panel of black dots.
#ifndef VORTAN_RIBBON_RBNK3PAPER_H
#define VORTAN_RIBBON_RBNK3PAPER_H

#include "Ribbon/RbnSingle.h"

class RbnK3Paper : public RbnSingle {
public:
    RbnK3Paper(const JobInfo& jobInfo, xImage* pxImage);

    // "BlackPa" band (rect: left, top, width, rows); never compressed.
    bool PrintK3Paper(const tagXRECT& rect);

protected:
    bool PrintBand(const tagXRECT& rect) override;
};

#endif
