// Silver ribbon (codes 39 and 40): one "Silver" panel printing the page's black dots.
#ifndef VORTAN_RIBBON_RBNS_H
#define VORTAN_RIBBON_RBNS_H

#include "Ribbon/RbnSingle.h"

class RbnS : public RbnSingle {
public:
    RbnS(const JobInfo& jobInfo, xImage* pxImage);

    // "Silver" band (rect: left, top, width, rows); never compressed.
    bool PrintS(const tagXRECT& rect);

protected:
    bool PrintBand(const tagXRECT& rect) override;
};

#endif
