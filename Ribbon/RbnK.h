// Black ribbon (code 10, "K-Only"): one "Black" panel, sent by PrintK with a
// rectangle, compressed when "CompressData" is on and that shrinks it.
#ifndef VORTAN_RIBBON_RBNK_H
#define VORTAN_RIBBON_RBNK_H

#include "Ribbon/RbnSingle.h"

class RbnK : public RbnSingle {
public:
    RbnK(const JobInfo& jobInfo, xImage* pxImage);

protected:
    bool PrintBand(const tagXRECT& rect) override;
};

#endif
