/*
 * Shared machinery of every ribbon class: it builds panels from the page image it owns (m_pxImage)
 * and sends them through the borrowed CmdHandler. Builds write m_xImageK, m_xImageY, m_xImageM and
 * m_xImageC, which the print methods then read, so a build must come before any send. Each send
 * turns a band rectangle into a start row and takes those rows from the panel, LZO-compressing
 * them when allowed. The direct-to-card models get an area command first, then SendColorData
 * issues the data command. SetCmdHandler must come before sending any non-white panel, or the send
 * fails.
 */
#include "Ribbon/RbnType.h"

#include <lzo/lzo1x.h>

#include <cstring>
#include <new>

#include "Command/CmdHandler.h"
#include "Log/log4z.h"

const char RbnType::kLogLabel[] = "Ribbon/RbnType";
static const char kLabel[] = "Ribbon/RbnType";

namespace {

// LZO1X-1's dictionary, shared by every compression of the process; the
// filter is single-threaded, so compressions never overlap.
const size_t kLzoWorkMemSize = 131072;
// Stops the build if the library needs more work memory than this fixed buffer gives.
static_assert(LZO1X_1_MEM_COMPRESS <= kLzoWorkMemSize, "LZO work memory too small");
// One per thread: the printer application compresses several jobs at once.
alignas(16) thread_local unsigned char s_lzoWorkMem[kLzoWorkMemSize];

// 8-bit image of width x height, every byte `fill`.
void FillPanel(xImage& panel, unsigned width, unsigned height, unsigned char fill) {
    // If Create fails, the panel stays empty and unfilled, and IsWhite then treats it as white.
    panel.Create(width, height, 8);
    if (!panel.IsEmpty()) std::memset(panel.GetBits(), fill, panel.GetDataSize());
}

}  // namespace

// The page image becomes this object's, and the destructor deletes it; m_printType 0 goes with
// every colour command.
RbnType::RbnType(const JobInfo& jobInfo, xImage* pxImage)
    : m_pxImage(pxImage), m_jobInfo(jobInfo), m_pCmdHandler(nullptr), m_printType(0) {}

RbnType::~RbnType() {
    if (m_pxImage != nullptr) {
        delete m_pxImage;
        m_pxImage = nullptr;
        LOGD(kLabel, "Delete xImage instance in ribbon type.");
    }
}

// ---------------------------------------------------------------- builds

void RbnType::CreatePage() {
    // RbnSingle overrides this and always takes the monochrome build.
    if (m_jobInfo.IsMonoPrint())
        CreateMonoPage();
    else
        CreateNormalPage();
}

// The base ignores the mask and reports success.
bool RbnType::CombiMask(xImage* /*mask*/) {
    return true;
}

// The base builds no panel here, so without an override the panels keep whatever they held.
void RbnType::CreateNormalPage() {
    LOGD(kLabel, "Method CreateNormalPage");
}

void RbnType::CreateMonoPage() {
    LOGD(kLabel, "Method CreateMonoPage in, pxImage: %p", static_cast<void*>(m_pxImage));
    if (m_pxImage == nullptr) return;
    // The page is brought to the monochrome output size first, so the halftone and the black
    // extraction work at that size.
    m_pxImage->Resample(static_cast<unsigned>(m_jobInfo.OutputMonoWidth()),
                        static_cast<unsigned>(m_jobInfo.OutputMonoHeight()), CxImage::IM_LANCZOS);

    // Maps the monochrome dpi mode to an ordered-dither matrix: 2 gives 1, 4 gives 2, 0 gives 3
    // and any other mode 0; only halftone 1 reads it.
    int matrix = 0;
    switch (m_jobInfo.DpiModeMono()) {
        case 2:
            matrix = 1;
            break;
        case 4:
            matrix = 2;
            break;
        case 0:
            matrix = 3;
            break;
        default:
            matrix = 0;
            break;
    }
    // Halftone 2 uses Dither(2) and any unknown value Dither(0), each followed by a gray
    // conversion; halftone 1 uses the byte ordered dither with no conversion after it.
    switch (m_jobInfo.Halftone()) {
        case 2:
            m_pxImage->Dither(2);
            m_pxImage->ToGray();
            break;
        case 1:
            m_pxImage->OrderDitherByte(matrix);
            break;
        default:
            m_pxImage->Dither(0);
            m_pxImage->ToGray();
            break;
    }
    // The page is now 0/255 gray: the black dots are its pure black pixels.
    ExtractK(m_jobInfo.KValidMaskPath().c_str());
}

bool RbnType::ExtractK(const char* maskPath) {
    LOGD(kLabel, "Method ExtractK in, pxImage: %p", static_cast<void*>(m_pxImage));
    if (m_pxImage == nullptr) return false;

    // On an even page of a duplex job the Back* key colour is used, and on every other page the
    // front one.
    const bool back = m_jobInfo.IsDuplex() && m_jobInfo.IsEvenPage();
    const int r = back ? m_jobInfo.BackBlackRValue() : m_jobInfo.BlackRValue();
    const int g = back ? m_jobInfo.BackBlackGValue() : m_jobInfo.BlackGValue();
    const int b = back ? m_jobInfo.BackBlackBValue() : m_jobInfo.BlackBValue();

    xImage mask;
    // A null path or an unreadable mask calls ExtractBlack with no mask instead of failing.
    if (maskPath == nullptr || !mask.Load(maskPath, CXIMAGE_FORMAT_BMP)) {
        LOGD(kLabel, "Load kValid bitmap failed");
        return m_pxImage->ExtractBlack(nullptr, &m_xImageK, r, g, b);
    }
    // The mask follows the page's geometry in a fixed order: upright, same size, 8-bit gray,
    // flipped on the retransfer family, then turned 180 degrees when the page was.
    if (mask.GetWidth() > mask.GetHeight()) mask.Rotate(-90);
    if (mask.GetWidth() != m_pxImage->GetWidth() || mask.GetHeight() != m_pxImage->GetHeight())
        mask.Resample(m_pxImage->GetWidth(), m_pxImage->GetHeight(), CxImage::IM_BOX);
    if (mask.GetBpp() != 8) mask.ToGray();
    if (IsRetransfer()) mask.FlipVertical();
    // The page has already been turned; its mask must follow it.
    if (m_jobInfo.NeedRotate()) mask.Rotate(180);
    return m_pxImage->ExtractBlack(&mask, &m_xImageK, r, g, b);
}

bool RbnType::ExtractYMC() {
    LOGD(kLabel, "Method ExtractYMC in, pxImage: %p", static_cast<void*>(m_pxImage));
    if (m_pxImage == nullptr) return false;
    // Separates the page at its current size; the builds call YMCToOutputSize first.
    return m_pxImage->ExtractYMC(&m_xImageY, &m_xImageM, &m_xImageC);
}

bool RbnType::YMCToOutputSize() {
    LOGD(kLabel, "Method YMCToOutputSize in, pxImage: %p", static_cast<void*>(m_pxImage));
    if (m_pxImage == nullptr) return false;
    // Resizes the page itself, not the panels, to the colour output size.
    return m_pxImage->Resample(static_cast<unsigned>(m_jobInfo.OutputColorWidth()),
                               static_cast<unsigned>(m_jobInfo.OutputColorHeight()),
                               CxImage::IM_LANCZOS);
}

bool RbnType::KToOutputSize() {
    LOGD(kLabel, "Method KToOutputSize in");
    const unsigned w = static_cast<unsigned>(m_jobInfo.OutputMonoWidth());
    const unsigned h = static_cast<unsigned>(m_jobInfo.OutputMonoHeight());
    // Either side larger than the target takes the shrinking path even if the other grows:
    // 1100x600 to 1000x700 uses Lanczos and the threshold.
    if (m_xImageK.GetWidth() > w || m_xImageK.GetHeight() > h) {
        // Shrinking smears dots into gray; the threshold makes them dots again.
        if (!m_xImageK.Resample(w, h, CxImage::IM_LANCZOS)) return false;
        return m_xImageK.Thresdhold8Bits(55);
    }
    return m_xImageK.Resample(w, h, CxImage::IM_BOX);
}

void RbnType::ColorTransform() {
    // With colour management off, or no page, the colours pass unchanged.
    if (!m_jobInfo.UsedCMS() || m_pxImage == nullptr) return;
    const std::string folder = m_jobInfo.ConfigFolder();
    const std::string pathIn = folder + "sRGB.icc";
    const std::string pathOut = folder + "cms.icc";
    LOGD(kLabel, "Use cms pathIn:%s, pathOut:%s", pathIn.c_str(), pathOut.c_str());
    m_pxImage->ColorTransform(pathIn.c_str(), pathOut.c_str());
}

void RbnType::Sharpen() {
    const int value = m_jobInfo.SharpeningValue();
    if (value == 0 || m_pxImage == nullptr) return;
    // SharpeningValue is in tenths: 15 gives an unsharp amount of 1.5 at radius 5 and threshold 0.
    m_pxImage->UnsharpMask(5.0f, static_cast<float>(value) / 10.0f, 0);
}

void RbnType::BuildColourOnly() {
    // Colour path without black: sharpen, resize, colour-manage, separate; m_xImageK is not
    // touched.
    Sharpen();
    YMCToOutputSize();
    ColorTransform();
    ExtractYMC();
}

bool RbnType::BuildSplitSide() {
    // Builds nothing and returns false unless the job is duplex and split; then the even page gets
    // the monochrome build and the odd page the colour-only one.
    if (!m_jobInfo.IsDuplex() || !m_jobInfo.IsNeedSplit()) return false;
    if (m_jobInfo.IsEvenPage())
        CreateMonoPage();
    else
        BuildColourOnly();  // the front's black prints with the three colours
    return true;
}

void RbnType::BuildYMCKPage(bool blackOnSplitFront) {
    // Split duplex: an even page always takes the split build, and an odd page only when
    // blackOnSplitFront is false; with it true, the odd page gets the full YMCK build.
    if (m_jobInfo.IsDuplex() && m_jobInfo.IsNeedSplit() &&
        (m_jobInfo.IsEvenPage() || !blackOnSplitFront)) {
        BuildSplitSide();
        return;
    }
    // Black first, on the page at its prepared size, so the dots it takes are
    // whitened before the colours are separated.
    ExtractK(m_jobInfo.KValidMaskPath().c_str());
    // Sharpening comes before the resize and the colour transform before the separation, as in
    // BuildColourOnly; K is resized apart from the page, to the monochrome size.
    Sharpen();
    YMCToOutputSize();
    KToOutputSize();
    ColorTransform();
    ExtractYMC();
}

// ---------------------------------------------------------------- masks

bool RbnType::GetFormatMask(const std::string& path, xImage& mask) {
    // False only when the file fails to load.
    if (!mask.Load(path.c_str(), CXIMAGE_FORMAT_BMP)) return false;
    if (mask.GetWidth() > mask.GetHeight()) mask.Rotate(-90);
    if (m_pxImage != nullptr &&
        (mask.GetWidth() != m_pxImage->GetWidth() || mask.GetHeight() != m_pxImage->GetHeight()))
        mask.Resample(m_pxImage->GetWidth(), m_pxImage->GetHeight(), CxImage::IM_BOX);
    if (mask.GetBpp() != 8) mask.ToGray();
    // Unlike ExtractK's mask, this one is never turned 180 degrees.
    if (IsRetransfer()) mask.FlipVertical();
    return true;
}

std::string RbnType::SideMaskPath(const char* const* names) const {
    // names must hold two entries: index 1 serves the back side, index 0 any other.
    return m_jobInfo.ConfigFolder() + names[m_jobInfo.Side() == BACK ? 1 : 0];
}

bool RbnType::MakeMaskedPanel(xImage& panel, unsigned width, unsigned height, unsigned char fill,
                              xImage& mask) {
    FillPanel(panel, width, height, fill);
    return panel.CombiMask(&mask, MASK_VALID_BLACK, 0, 0);
}

bool RbnType::BuildSpecialPanel(xImage& panel, const SpecialPanelSpec& spec) {
    FillPanel(panel, spec.width, spec.height, spec.fill);
    xImage mask;
    // No mask names or an unreadable file leave the panel filled throughout and still return true;
    // only CombiMask can make this fail.
    if (spec.maskNames == nullptr || !GetFormatMask(SideMaskPath(spec.maskNames), mask)) {
        if (spec.missingLog != nullptr) LOGD(spec.label, "%s", spec.missingLog);
        return true;
    }
    if (spec.loadedLog != nullptr) LOGD(spec.label, "%s", spec.loadedLog);
    return panel.CombiMask(&mask, MASK_VALID_BLACK, 0, 0);
}

// ---------------------------------------------------------------- tests

bool RbnType::IsWhite(const xImage* image) {
    // White means every stored byte, row padding included, is zero; a null or empty image is
    // white.
    if (image == nullptr || image->IsEmpty()) return true;
    const unsigned char* bits = image->GetBits();
    const size_t size = static_cast<size_t>(image->GetPitch()) * image->GetHeight();
    for (size_t i = 0; i < size; ++i)
        if (bits[i] != 0) return false;
    return true;
}

bool RbnType::SideVaild() const {
    return !IsWhite(&m_xImageY) || !IsWhite(&m_xImageM) || !IsWhite(&m_xImageC) ||
           !IsWhite(&m_xImageK);
}

bool RbnType::IsRetransfer() const {
    // Only these two printers form the retransfer family, on which band tops, mask flips, area
    // commands and colour compression depend.
    return m_jobInfo.Printer() == PRINTER_BRASK || m_jobInfo.Printer() == PRINTER_FENNIC;
}

// Returns left 0, top, width and row count in the left, top, right and bottom fields. With height
// 1000 and dots on rows 100 to 399, the band has 300 rows; its top is 100 on the retransfer family
// and 999 - 399 = 600 elsewhere. With halfPage, a band of 600 rows would be cut to 500.
tagXRECT RbnType::ValidBand(const xImage& image, bool blackIsBackground, bool halfPage) const {
    const int32_t width = static_cast<int32_t>(image.GetWidth());
    const int32_t height = static_cast<int32_t>(image.GetHeight());
    const tagXRECT bounds = image.GetValidRect(blackIsBackground);
    // An empty image or one with no dots gives zero rows at the top.
    if (image.IsEmpty() || bounds.top > bounds.bottom) return tagXRECT{0, 0, width, 0};
    int32_t rows = bounds.bottom - bounds.top + 1;
    if (halfPage && rows >= height / 2) rows = height / 2;
    // StartRow counts the top from the end of the stored rows on the
    // direct-to-card models, so the top sent there is the mirrored bottom.
    const int32_t top = IsRetransfer() ? bounds.top : height - 1 - bounds.bottom;
    return tagXRECT{0, top, width, rows};
}

// ---------------------------------------------------------------- sending

int RbnType::StartRow(const xImage& panel, const tagXRECT& rect) const {
    // Undoes ValidBand's mirroring: with height 1000, top 600 and 300 rows, the direct models
    // start at 1000 - 600 - 300 = 100, the top GetValidRect found.
    if (IsRetransfer()) return rect.top;
    return static_cast<int>(panel.GetHeight()) - rect.top - rect.bottom;
}

bool RbnType::CompressPrintData(const unsigned char* src, unsigned long srcLen, unsigned char** dst,
                                unsigned long* dstLen) {
    if (src == nullptr || dst == nullptr || dstLen == nullptr) return false;
    // Worst case of an LZO1X stream.
    *dstLen = srcLen + srcLen / 16 + 67;
    bool allocated = false;
    // Only a buffer allocated here is freed on failure; on success the caller must free() it, and
    // a caller's own buffer stays the caller's.
    if (*dst == nullptr) {
        *dst = static_cast<unsigned char*>(std::calloc(*dstLen, 1));
        if (*dst == nullptr) {
            LOGD(kLabel, "compress calloc failed");
            return false;
        }
        allocated = true;
    }
    lzo_uint outLen = *dstLen;
    const int r = lzo1x_1_compress(src, srcLen, *dst, &outLen, s_lzoWorkMem);
    *dstLen = outLen;
    // Output larger than the input counts as failure, so a band that does not shrink goes out raw;
    // *dstLen then holds the compressor's length.
    if (r != LZO_E_OK || outLen > srcLen) {
        if (r != LZO_E_OK) LOGD(kLabel, "compress free dst");
        if (allocated) {
            std::free(*dst);
            *dst = nullptr;
        }
        return false;
    }
    LOGD(kLabel, "compress srclen:%lu, dstlen:%lu, dst:%p", srcLen, *dstLen,
         static_cast<void*>(dst));
    return true;
}

RbnType::Payload RbnType::MakePayload(const xImage& panel, int startRow, int rows, bool compress) {
    Payload p;
    if (panel.IsEmpty()) return p;  // nothing to send; the channel refuses it
    // Negative values or a band running past the last row are refused; the sum is taken as long so
    // it cannot overflow int.
    if (rows < 0 || startRow < 0 ||
        static_cast<long>(startRow) + rows > static_cast<long>(panel.GetHeight())) {
        p.inPanel = false;
        return p;
    }
    p.data = rows > 0 ? panel.GetScanLine(startRow) : panel.GetBits();
    p.length = static_cast<unsigned long>(rows) * panel.GetPitch();
    if (!compress) return p;
    // The stream goes into a zero-filled pixel block, which the panels of the
    // next card reuse, rather than into fresh memory; without one,
    // CompressPrintData allocates its own.
    PixelBytes block;
    try {
        // Sized to the same worst case CompressPrintData computes; if this throws,
        // CompressPrintData allocates instead and p.buffer takes ownership.
        block.resize(p.length + p.length / 16 + 67);
    } catch (const std::bad_alloc&) {
        block = PixelBytes();
    }
    unsigned char* out = block.empty() ? nullptr : block.data();
    unsigned long outLen = 0;
    // A failed compression leaves p with the raw rows, uncompressed.
    if (CompressPrintData(p.data, p.length, &out, &outLen)) {
        if (block.empty())
            p.buffer.reset(out);
        else
            p.block = std::move(block);
        p.data = out;
        p.length = outLen;
        p.compressed = true;
    }
    return p;
}

bool RbnType::SendColorData(const char* name, const tagXRECT& rect, const Payload& payload,
                            unsigned short eraseMode, unsigned short eraseValue) {
    // rect.right is the width, rect.bottom the row count and rect.top the start row sent;
    // m_pCmdHandler must be non-null, which SendBand and PrintYMC check first.
    return m_pCmdHandler->wrColor(
        name, static_cast<unsigned short>(rect.right), static_cast<unsigned short>(rect.bottom),
        static_cast<unsigned short>(rect.top), m_jobInfo.Ribbon(), payload.data, payload.length,
        m_jobInfo.Bidirection(), m_printType, 0, payload.compressed, eraseMode, eraseValue);
}

bool RbnType::SendBand(const BandSpec& spec, const tagXRECT& rect) {
    if (spec.entryLog != nullptr) LOGD(spec.label, "%s", spec.entryLog);
    // A white panel with skipWhite set succeeds before the handler is checked, so it needs no
    // command channel.
    if (spec.skipWhite && IsWhite(spec.panel)) {
        if (spec.whiteLog != nullptr) LOGD(spec.label, "%s", spec.whiteLog);
        return true;
    }
    if (m_pCmdHandler == nullptr || spec.panel == nullptr) {
        LOGE(spec.label, "No command channel for panel %s", spec.panelName);
        return false;
    }
    // Compression needs both a panel that allows it and the job's CompressData option;
    // COMPRESS_NEVER panels always go raw.
    const bool compress = spec.compress == COMPRESS_BY_OPTION && m_jobInfo.IsCompressData();
    // Compress before the area command so a band outside the panel sends nothing.
    const Payload payload =
        MakePayload(*spec.panel, StartRow(*spec.panel, rect), rect.bottom, compress);
    if (!payload.inPanel) {
        LOGE(spec.label, "Band top %d, rows %d lies outside panel %s of %u rows", rect.top,
             rect.bottom, spec.panelName, spec.panel->GetHeight());
        return false;
    }
    const unsigned short x = static_cast<unsigned short>(rect.left);
    const unsigned short y = static_cast<unsigned short>(rect.top);
    const unsigned short w = static_cast<unsigned short>(rect.right);
    const unsigned short h = static_cast<unsigned short>(rect.bottom);
    const bool bidi = m_jobInfo.Bidirection();
    switch (spec.area) {
        case AREA_K:
            // The retransfer family takes black without an area command.
            if (!IsRetransfer() &&
                !m_pCmdHandler->wrSetK(x, y, w, h, m_jobInfo.DpiModeMono(), bidi))
                return false;
            break;
        case AREA_O:
            // The O area is always declared at DPI_MODE_300, whatever the job's dpi.
            if (!m_pCmdHandler->wrSetO(x, y, w, h, DPI_MODE_300, bidi)) return false;
            break;
        case AREA_NONE:
            break;
    }
    return SendColorData(spec.panelName, rect, payload, spec.eraseMode, spec.eraseValue);
}

bool RbnType::SendSpecialPanel(const char* name, const xImage& panel) {
    // Sends the whole fixed-size panel even when white; the other BandSpec fields keep their
    // defaults.
    BandSpec spec;
    spec.panelName = name;
    spec.panel = &panel;
    spec.skipWhite = false;
    return SendBand(spec, tagXRECT{0, 0, static_cast<int32_t>(kSpecialPanelWidth),
                                   static_cast<int32_t>(kSpecialPanelHeight)});
}

bool RbnType::PrintK() {
    // On the direct models StartRow gives height - 0 - height = 0, so the whole panel starts at
    // row 0 either way.
    return PrintK(tagXRECT{0, 0, static_cast<int32_t>(m_xImageK.GetWidth()),
                           static_cast<int32_t>(m_xImageK.GetHeight())});
}

bool RbnType::PrintK(const tagXRECT& rect) {
    BandSpec spec;
    spec.panelName = "Black";
    spec.panel = &m_xImageK;
    spec.entryLog = "Method PrintK in";
    spec.area = AREA_K;
    spec.compress = COMPRESS_BY_OPTION;
    return SendBand(spec, rect);
}

bool RbnType::PrintYMC() {
    // The band is sized from the page, not from the colour panels; with no page nothing is sent
    // and the call succeeds.
    if (m_pxImage == nullptr) return true;
    return PrintYMC(tagXRECT{0, 0, static_cast<int32_t>(m_pxImage->GetWidth()),
                             static_cast<int32_t>(m_pxImage->GetHeight())});
}

bool RbnType::PrintYMC(const tagXRECT& rect) {
    const bool whiteY = IsWhite(&m_xImageY);
    const bool whiteM = IsWhite(&m_xImageM);
    const bool whiteC = IsWhite(&m_xImageC);
    LOGD(kLabel, "isWhiteY: %d, isWhiteM: %d, isWhiteC: %d", whiteY ? 1 : 0, whiteM ? 1 : 0,
         whiteC ? 1 : 0);
    // All three white succeeds without a command channel.
    if (whiteY && whiteM && whiteC) return true;
    if (m_pCmdHandler == nullptr) {
        LOGE(kLabel, "No command channel for the colour panels");
        return false;
    }

    const xImage* panels[3] = {&m_xImageY, &m_xImageM, &m_xImageC};
    const bool white[3] = {whiteY, whiteM, whiteC};
    static const char* const kNames[3] = {"Yellow", "Magenta", "Cyan"};
    Payload payloads[3];
    const bool retransfer = IsRetransfer();
    if (retransfer) {
        const unsigned long rows = rect.bottom > 0 ? static_cast<unsigned long>(rect.bottom) : 0;
        LOGD(kLabel, "Method PrintYMC compress SRC SIZE ydata:%lu, Y:%lu M:%lu C:%lu",
             static_cast<unsigned long>(m_xImageY.GetDataSize()), rows * m_xImageY.GetPitch(),
             rows * m_xImageM.GetPitch(), rows * m_xImageC.GetPitch());
    }
    // Only the retransfer family takes compressed colour panels; all three are
    // prepared before the first one goes out.
    const bool compress = retransfer && m_jobInfo.IsCompressData();
    for (int i = 0; i < 3; ++i) {
        payloads[i] = MakePayload(*panels[i], StartRow(*panels[i], rect), rect.bottom, compress);
        if (compress && i == 0)
            LOGD(kLabel, "r:%d, pYBuf:%p, YOutLen:%lu", payloads[0].compressed ? 1 : 0,
                 static_cast<const void*>(payloads[0].data), payloads[0].length);
        // A band outside the panel is an error only for a panel with dots; a white one is skipped
        // anyway.
        if (!white[i] && !payloads[i].inPanel) {
            LOGE(kLabel, "Band top %d, rows %d lies outside panel %s of %u rows", rect.top,
                 rect.bottom, kNames[i], panels[i]->GetHeight());
            return false;
        }
    }
    // One area command covers all three colours on the direct models, sent only once every payload
    // is ready.
    if (!retransfer && !m_pCmdHandler->wrSetYMC(static_cast<unsigned short>(rect.left),
                                                static_cast<unsigned short>(rect.top),
                                                static_cast<unsigned short>(rect.right),
                                                static_cast<unsigned short>(rect.bottom),
                                                m_jobInfo.DpiModeColor(), m_jobInfo.Bidirection()))
        return false;

    // A white panel is skipped without breaking the chain; a failed one
    // stops the panels after it.
    bool r = true;
    for (int i = 0; i < 3 && r; ++i)
        if (!white[i]) r = SendColorData(kNames[i], rect, payloads[i]);
    return r;
}

bool RbnType::PrintYMCHalfBand(const char* label) {
    if (m_pxImage == nullptr) return true;
    // The band comes from the page with halfPage set, so a 1000-row page sends at most 500 rows.
    const tagXRECT rect = ValidBand(*m_pxImage, false, true);
    LOGD(label, "Rect left:%d, right: %d, top: %d, bottom: %d", rect.left, rect.right, rect.top,
         rect.bottom);
    return PrintYMC(rect);
}

// The base sends nothing for either half of a split ribbon and reports success; RbnSingle
// overrides both.
bool RbnType::SendSplitFirstPart() {
    return true;
}
bool RbnType::SendSplitSecondPart() {
    return true;
}

void RbnType::SetJobInfo(const JobInfo& jobInfo) {
    m_jobInfo = jobInfo;
}
void RbnType::SetCmdHandler(CmdHandler* handler) {
    // The handler is borrowed: the destructor never deletes it.
    m_pCmdHandler = handler;
}
