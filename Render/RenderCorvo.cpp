/*
 * Corvo's page preparation: a log line, then the common Render steps unchanged.
 */
#include "Render/RenderCorvo.h"

#include "Log/log4z.h"

static const char kLabel[] = "Render/RenderCorvo";

bool RenderCorvo::RenderPage(xImage* pImage) {
    LOGD(kLabel, "RenderCorvo render page");
    return Render::RenderPage(pImage);
}
