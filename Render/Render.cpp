/*
 * Prepares one raster page in place for the ribbon stage. RenderPage converts the channel order
 * and applies the side's brightness, contrast and saturation. It then turns a landscape page
 * upright, centres it on the standard canvas read from JobInfo at construction, and finally turns
 * it 180 degrees when the job asks. The family subclasses run this sequence and may add steps
 * around it.
 */
#include "Render/Render.h"

#include "Log/log4z.h"

static const char kLabel[] = "Render/Render";

Render::Render(const JobInfo& jobInfo)
    : m_jobInfo(jobInfo),
      m_pImage(nullptr),
      m_stdWidth(jobInfo.StdInputWidth()),
      m_stdHeight(jobInfo.StdInputHeight()) {
    LOGD(kLabel, "std Width:%d, std Height:%d.", m_stdWidth, m_stdHeight);
}

Render::~Render() = default;

bool Render::RenderPage(xImage* pImage) {
    if (pImage == nullptr) return false;
    m_pImage = pImage;
    // Raster pixels arrive red first; the image store keeps blue first.
    m_pImage->ConvertRgbAndBgr();
    SetColorStyle();
    ToVertical();
    FormatInputSize();
    return Rotate180();
}

void Render::SetColorStyle() {
    const int side = m_jobInfo.Side();
    const int page = m_jobInfo.CurrentPage();
    if (m_jobInfo.NeedSetBrightness()) {
        m_pImage->AdjustBrightness(m_jobInfo.BrightnessValue());
        LOGD(kLabel, "Side: %d, page: %d, Brightness: %d", side, page, m_jobInfo.BrightnessValue());
    }
    if (m_jobInfo.NeedSetContrast()) {
        m_pImage->AdjustContrast(m_jobInfo.ContrastValue());
        LOGD(kLabel, "Side: %d, page: %d, Contrast: %d", side, page, m_jobInfo.ContrastValue());
    }
    if (m_jobInfo.NeedSetSaturate()) {
        m_pImage->AdjustSaturate(m_jobInfo.SaturateValue());
        LOGD(kLabel, "Side: %d, page: %d, Saturate: %d", side, page, m_jobInfo.SaturateValue());
    }
}

void Render::ToVertical() {
    const unsigned w = m_pImage->GetWidth(), h = m_pImage->GetHeight();
    // A square or portrait page is left as it is; only a page wider than it is tall is turned by
    // -90 degrees.
    if (w <= h) return;
    LOGD(kLabel, "Image width(%u) > height(%u), need to rotate", w, h);
    m_pImage->Rotate(-90);
}

void Render::FormatInputSize() {
    const int w = static_cast<int>(m_pImage->GetWidth());
    const int h = static_cast<int>(m_pImage->GetHeight());
    // CenFormat runs when either side differs from the standard size read at construction.
    if (w == m_stdWidth && h == m_stdHeight) return;
    LOGD(kLabel, "Not standard image width:%d, height:%d.", w, h);
    m_pImage->CenFormat(m_stdWidth, m_stdHeight);
}

bool Render::Rotate180() {
    // Its result becomes RenderPage's result, so false can also mean no turn was asked, not only a
    // failure.
    if (!m_jobInfo.NeedRotate()) return false;
    LOGD(kLabel, "Side: %d, page: %d, Rotate 180 degree", m_jobInfo.Side(),
         m_jobInfo.CurrentPage());
    return m_pImage->Rotate(180);
}
