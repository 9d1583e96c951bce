#ifndef VORTAN_RENDER_RENDERMARLO_H
#define VORTAN_RENDER_RENDERMARLO_H

#include "Render/Render.h"

// The direct colour family prints the page top to bottom: it is flipped
// after the common steps.
class RenderMarlo : public Render {
public:
    explicit RenderMarlo(const JobInfo& jobInfo) : Render(jobInfo) {}
    bool RenderPage(xImage* pImage) override;
};

#endif
