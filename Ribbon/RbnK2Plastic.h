// Plastic black ribbon (code 35): one "BlackPl" panel of black dots.
#ifndef VORTAN_RIBBON_RBNK2PLASTIC_H
#define VORTAN_RIBBON_RBNK2PLASTIC_H

#include "Ribbon/RbnSingle.h"

class RbnK2Plastic : public RbnSingle {
public:
    RbnK2Plastic(const JobInfo& jobInfo, xImage* pxImage);

    // "BlackPl" band (rect: left, top, width, rows); never compressed.
    bool PrintK2Plastic(const tagXRECT& rect);

protected:
    bool PrintBand(const tagXRECT& rect) override;
};

#endif
