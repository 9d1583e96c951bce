// White ribbon (codes 41 and 42): one "White" panel printing the page's black dots.
#ifndef VORTAN_RIBBON_RBNW_H
#define VORTAN_RIBBON_RBNW_H

#include "Ribbon/RbnSingle.h"

class RbnW : public RbnSingle {
public:
    RbnW(const JobInfo& jobInfo, xImage* pxImage);

    // "White" band (rect: left, top, width, rows); never compressed.
    bool PrintW(const tagXRECT& rect);

protected:
    bool PrintBand(const tagXRECT& rect) override;
};

#endif
