// YMCS ribbon (code 24): yellow, magenta and cyan plus a silver panel laid
// where the side's "sValid" mask is black. There is no black panel: the page
// is always separated into colour, even for "MonoPrint", and every side sends
// all its panels, also with a split ribbon (print type stays 0).
#ifndef VORTAN_RIBBON_RBNYMCS_H
#define VORTAN_RIBBON_RBNYMCS_H

#include "Ribbon/RbnType.h"

class RbnYMCS : public RbnType {
public:
    RbnYMCS(const JobInfo& jobInfo, xImage* pxImage);

    bool CombiMask(xImage* mask) override;
    // YMC, S, whatever the job.
    bool SendOnePage() override;
    bool SendSplitFirstPart() override;
    bool SendSplitSecondPart() override;
    // Colour only: no black extraction, no sharpening.
    void CreateNormalPage() override;
    void CreateMonoPage() override;
    virtual bool PrintS();

    const xImage& PanelS() const { return m_xImageS; }

    static const char* const S_SValidPath[2];

protected:
    xImage m_xImageS;

private:
    void BuildColourPage();
};

#endif
