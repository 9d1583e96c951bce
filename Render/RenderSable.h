/*
 * Sable renderer: adds only a log line to the common Render page steps; Tamsin derives from it.
 */
#ifndef VORTAN_RENDER_RENDERSABLE_H
#define VORTAN_RENDER_RENDERSABLE_H

#include "Render/Render.h"

class RenderSable : public Render {
public:
    explicit RenderSable(const JobInfo& jobInfo) : Render(jobInfo) {}
    bool RenderPage(xImage* pImage) override;
};

#endif
