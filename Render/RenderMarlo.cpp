/*
 * Marlo's page preparation: the common Render steps, then a vertical flip that runs whatever their
 * result; a null page returns false before the flip.
 */
#include "Render/RenderMarlo.h"

#include "Log/log4z.h"

static const char kLabel[] = "Render/RenderMarlo";

bool RenderMarlo::RenderPage(xImage* pImage) {
    LOGD(kLabel, "RenderMarlo render page");
    if (pImage == nullptr) return false;
    const bool r = Render::RenderPage(pImage);
    LOGD(kLabel, "Printer is Marlo, need to filp vertical");
    pImage->FlipVertical();
    return r;
}
