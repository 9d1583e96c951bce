/*
 * Corvo renderer: the common Render page steps with only a log line added.
 */
#ifndef VORTAN_RENDER_RENDERCORVO_H
#define VORTAN_RENDER_RENDERCORVO_H

#include "Render/Render.h"

class RenderCorvo : public Render {
public:
    explicit RenderCorvo(const JobInfo& jobInfo) : Render(jobInfo) {}
    bool RenderPage(xImage* pImage) override;
};

#endif
