/*
 * Tamsin's page preparation: a log line, then Sable's steps, so two lines are logged.
 */
#include "Render/RenderTamsin.h"

#include "Log/log4z.h"

static const char kLabel[] = "Render/RenderTamsin";

bool RenderTamsin::RenderPage(xImage* pImage) {
    LOGD(kLabel, "RenderTamsin render page");
    return RenderSable::RenderPage(pImage);
}
