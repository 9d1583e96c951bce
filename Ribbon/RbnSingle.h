// Common base of the single-panel ribbons (black, plastic and paper black,
// silver, white): whatever the panel's colour, it prints the black dots of a
// monochrome build, and only the band of rows that hold dots is sent, across
// the full width.
#ifndef VORTAN_RIBBON_RBNSINGLE_H
#define VORTAN_RIBBON_RBNSINGLE_H

#include "Ribbon/RbnType.h"

class RbnSingle : public RbnType {
public:
    // Always the monochrome build, whatever "MonoPrint" says.
    void CreatePage() override;
    // The band of rows holding dots; a white panel sends nothing.
    bool SendOnePage() override;
    // With a split ribbon each side still sends its own panel.
    bool SendSplitFirstPart() override;
    bool SendSplitSecondPart() override;

protected:
    RbnSingle(const JobInfo& jobInfo, xImage* pxImage);

    // The class's band sender.
    virtual bool PrintBand(const tagXRECT& rect) = 0;
    // Band sender of the non-black single panels: as PrintK with a
    // rectangle, under the panel's own name and log line, never compressed.
    // `label` is the log label of the calling class.
    bool PrintSinglePanel(const char* label, const char* panelName, const char* entryLog,
                          const tagXRECT& rect);
};

#endif
