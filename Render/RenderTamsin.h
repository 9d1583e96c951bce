#ifndef VORTAN_RENDER_RENDERTAMSIN_H
#define VORTAN_RENDER_RENDERTAMSIN_H

#include "Render/RenderSable.h"

// The combined model prepares its page as the rewritable model does; its
// flip comes later, after the erase mask has been combined.
class RenderTamsin : public RenderSable {
public:
    explicit RenderTamsin(const JobInfo& jobInfo) : RenderSable(jobInfo) {}
    bool RenderPage(xImage* pImage) override;
};

#endif
