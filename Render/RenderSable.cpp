/*
 * Sable's page preparation: a log line, then the common Render steps unchanged.
 */
#include "Render/RenderSable.h"

#include "Log/log4z.h"

static const char kLabel[] = "Render/RenderSable";

bool RenderSable::RenderPage(xImage* pImage) {
    LOGD(kLabel, "RenderSable render page");
    return Render::RenderPage(pImage);
}
