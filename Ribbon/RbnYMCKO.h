// YMCKO ribbon (code 4): YMCK plus an overlay panel ("OverCort") laid where
// the side's overlay mask is black. With "PrintType" 1 or 2 the black that
// falls into the mask's white area leaves the black panel and goes out as a
// separate erase-write black pass; with 2 an erase black pass, shaped by the
// erase mask, goes before it.
#ifndef VORTAN_RIBBON_RBNYMCKO_H
#define VORTAN_RIBBON_RBNYMCKO_H

#include "Ribbon/RbnYMCK.h"

class RbnYMCKO : public RbnYMCK {
public:
    RbnYMCKO(const JobInfo& jobInfo, xImage* pxImage);

    // Builds the overlay: 200 where the side's "oValid" mask is black, the
    // whole card without a mask.
    bool CombiMask(xImage* mask) override;
    // Back with "PrintType" 1/2: erase, erase-write only. Colour: YMC, K,
    // erase, erase-write, O. "MonoPrint": K, K, erase, O.
    bool SendOnePage() override;
    // Split: YMC, O with the front; K with the back.
    bool SendSplitFirstPart() override;
    bool SendSplitSecondPart() override;
    void CreateNormalPage() override;
    using RbnYMCK::PrintK;
    // The whole black panel, without the entry log line.
    bool PrintK() override;
    // The overlay, always 656 x 1016 at resolution mode 1; none on model 180.
    virtual bool PrintO();

    bool ExtractEraseWriteK();
    bool ExtractEraseK();
    bool PrintEraseK();
    bool PrintEraseWriteK();

    const xImage& PanelO() const { return m_xImageO; }
    const xImage& PanelEraseK() const { return m_xImageEraseK; }
    const xImage& PanelEraseWriteK() const { return m_xImageEraseWriteK; }

    static const char* const S_OValidPath[2];
    static const char* const S_EraseValidPath[2];

protected:
    xImage m_xImageO;
    xImage m_xImageEraseK;
    xImage m_xImageEraseWriteK;

private:
    // Quarter turn when landscape, gray, flip on the retransfer family; no
    // resampling and no 180-degree turn.
    void FitEraseMask(xImage& mask);
};

#endif
