// Page preparation: brings a raster page into the printer's standard form
// before it is split into panels. One object per page, of the model family's
// class; the image is changed in place and stays the caller's.
#ifndef VORTAN_RENDER_RENDER_H
#define VORTAN_RENDER_RENDER_H

#include "Image/ximage.h"
#include "Job/JobInfo.h"

class Render {
public:
    // The standard size comes from the current page's header.
    explicit Render(const JobInfo& jobInfo);
    virtual ~Render();
    Render(const Render&) = delete;
    Render& operator=(const Render&) = delete;

    // Channels to the image order, the side's tone, upright, centred on the
    // standard canvas, then the 180-degree turn. True only when it turned
    // the page by 180 degrees; false for a null image.
    virtual bool RenderPage(xImage* pImage);

    int StdWidth() const { return m_stdWidth; }
    int StdHeight() const { return m_stdHeight; }

protected:
    void SetColorStyle();
    void ToVertical();
    void FormatInputSize();
    bool Rotate180();

    JobInfo m_jobInfo;
    xImage* m_pImage;
    int m_stdWidth;
    int m_stdHeight;
};

#endif
