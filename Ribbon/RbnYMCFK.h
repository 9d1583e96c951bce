// YMCFK ribbon (code 6): the YMCK panels plus a fluorescent panel, printed
// before the black, laid where the side's "fValid" mask is black.
#ifndef VORTAN_RIBBON_RBNYMCFK_H
#define VORTAN_RIBBON_RBNYMCFK_H

#include "Ribbon/RbnYMCK.h"

class RbnYMCFK : public RbnYMCK {
public:
    RbnYMCFK(const JobInfo& jobInfo, xImage* pxImage);

    bool CombiMask(xImage* mask) override;
    // Colour: YMC, F, K. "MonoPrint": F, K.
    bool SendOnePage() override;
    // Split: YMC, F with the front; K with the back.
    bool SendSplitFirstPart() override;
    bool SendSplitSecondPart() override;
    virtual bool PrintF();

    const xImage& PanelF() const { return m_xImageF; }

    static const char* const S_FValidPath[2];
    // Fluorescent ink is laid at less than full strength.
    static constexpr unsigned char kFluorLevel = 180;

protected:
    xImage m_xImageF;
};

#endif
