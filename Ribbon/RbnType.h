// Base of every ribbon class: one ribbon object turns one prepared page (one
// side of one card) into the panel images of its ribbon and sends them.
//
// What the subclasses share lives here once:
//  - the page builds (mono build, black extraction, separation, resizing, ICC),
//  - mask loading (GetFormatMask, SideMaskPath),
//  - ONE special-panel builder, BuildSpecialPanel: a panel filled with one
//    level and cut to where the side's mask bitmap is black (overlay,
//    heat-seal, fluorescent, white, silver, ...),
//  - ONE band sender, SendBand: white test, area command, start row,
//    optional LZO compression and the colour-data command for one panel
//    (black, overlay, erase, special and single-panel senders all use it),
//  - the band of rows that hold ink, ValidBand (half-length colour panels and
//    single-panel ribbons).
#ifndef VORTAN_RIBBON_RBNTYPE_H
#define VORTAN_RIBBON_RBNTYPE_H

#include <cstdlib>
#include <memory>
#include <string>

#include "Image/ximage.h"
#include "Job/JobDefs.h"
#include "Job/JobInfo.h"

class CmdHandler;

class RbnType {
public:
    // Takes ownership of the page (may be null).
    RbnType(const JobInfo& jobInfo, xImage* pxImage);
    RbnType(const RbnType&) = delete;
    RbnType& operator=(const RbnType&) = delete;

    // ---- virtual interface, in slot order ----
    virtual ~RbnType();
    // Mono build when "MonoPrint" is on, else the colour build.
    virtual void CreatePage();
    // Builds the ribbon's special panels from its mask bitmaps. The argument
    // is not used by any class. Base: nothing, true.
    virtual bool CombiMask(xImage* mask);
    // Every panel of the side, in the ribbon's order.
    virtual bool SendOnePage() = 0;
    // Split ribbon: the front's and the back's share. Base: nothing, true.
    virtual bool SendSplitFirstPart();
    virtual bool SendSplitSecondPart();
    virtual void CreateNormalPage();
    virtual void CreateMonoPage();
    // Whole black panel / a band of it (rect: left, top, width, rows).
    virtual bool PrintK();
    virtual bool PrintK(const tagXRECT& rect);
    // Whole colour panels (the page's size) / a band of them.
    virtual bool PrintYMC();
    virtual bool PrintYMC(const tagXRECT& rect);

    // ---- non-virtual operations ----
    void SetJobInfo(const JobInfo& jobInfo);
    void SetCmdHandler(CmdHandler* handler);
    // True when one of the yellow, magenta, cyan and black panels holds ink.
    bool SideVaild() const;
    bool ExtractK(const char* maskPath);
    bool ExtractYMC();
    bool YMCToOutputSize();
    bool KToOutputSize();
    void ColorTransform();
    // Loads a special-panel mask and fits it over the page at its current
    // size (quarter turn if landscape, box resample, gray, flip on 180/181).
    bool GetFormatMask(const std::string& path, xImage& mask);
    // True for null, empty, or all pixel bytes 0.
    static bool IsWhite(const xImage* image);
    // LZO1X-1 of src into *dst (allocated with calloc when *dst is null;
    // release with free). True only when the result is not longer than src;
    // on false *dst is null again if this call allocated it.
    static bool CompressPrintData(const unsigned char* src, unsigned long srcLen,
                                  unsigned char** dst, unsigned long* dstLen);

    // Fixed panel sizes: special panels are the 600-dpi retransfer page,
    // the overlay is the 300-dpi direct-to-card page.
    static constexpr unsigned kSpecialPanelWidth = 1324;
    static constexpr unsigned kSpecialPanelHeight = 2112;
    static constexpr unsigned kOverlayWidth = 656;
    static constexpr unsigned kOverlayHeight = 1016;

    // Read-only views for the card printers' logs and for tests.
    const JobInfo& GetJobInfo() const { return m_jobInfo; }
    const xImage* Page() const { return m_pxImage; }
    const xImage& PanelY() const { return m_xImageY; }
    const xImage& PanelM() const { return m_xImageM; }
    const xImage& PanelC() const { return m_xImageC; }
    const xImage& PanelK() const { return m_xImageK; }
    print_type_e PrintType() const { return m_printType; }

protected:
    // ---- shared band sender ----

    // Which area command goes before the data.
    enum area_cmd_e {
        AREA_NONE,  // none (special panels)
        AREA_K,     // wrSetK with the mono resolution, direct-to-card models only
        AREA_O,     // wrSetO with resolution mode 1, on every model that sends
    };
    enum compress_rule_e {
        COMPRESS_NEVER,
        COMPRESS_BY_OPTION,  // when "CompressData" is on and LZO shrinks the band
    };
    static const char kLogLabel[];  // "Ribbon/RbnType"

    struct BandSpec {
        const char* label = kLogLabel;    // source label of the log lines below
        const char* panelName = nullptr;  // name in the colour-data command
        const xImage* panel = nullptr;
        const char* entryLog = nullptr;  // debug line logged first, or null
        area_cmd_e area = AREA_NONE;
        compress_rule_e compress = COMPRESS_NEVER;
        bool skipWhite = true;           // a white panel sends nothing and succeeds
        const char* whiteLog = nullptr;  // debug line when skipped as white, or null
        unsigned short eraseMode = 0;
        unsigned short eraseValue = 0;
    };
    // Sends `rect.bottom` rows of the panel from the start row (StartRow) as
    // one colour-data command carrying width rect.right, height rect.bottom,
    // top rect.top, the job's ribbon code and m_printType; before it the
    // area command of spec.area. A panel that was never created has no data
    // and the channel refuses it (false). A band outside the panel is refused.
    bool SendBand(const BandSpec& spec, const tagXRECT& rect);

    // A special panel (heat-seal, fluorescent, interval, silver, white):
    // the whole kSpecialPanelWidth x kSpecialPanelHeight panel at top 0, no
    // area command, no white test (an all-0 panel is sent), no compression.
    bool SendSpecialPanel(const char* name, const xImage& panel);

    // Panel bytes ready for a colour-data command: a view of the panel's rows,
    // or an LZO stream this object owns.
    struct FreeDeleter {
        void operator()(unsigned char* p) const { std::free(p); }
    };
    struct Payload {
        const unsigned char* data = nullptr;
        unsigned long length = 0;
        bool compressed = false;
        std::unique_ptr<unsigned char, FreeDeleter> buffer;  // from CompressPrintData
        PixelBytes block;                                    // or handed to it
        bool inPanel = true;  // false: the band does not lie inside the panel
    };
    // `rows` stored rows from `startRow`; compressed when `compress` and LZO
    // shrinks them, else raw. An empty panel gives no data.
    static Payload MakePayload(const xImage& panel, int startRow, int rows, bool compress);
    bool SendColorData(const char* name, const tagXRECT& rect, const Payload& payload,
                       unsigned short eraseMode = 0, unsigned short eraseValue = 0);

    // First stored row of a band: its top on the retransfer family, counted
    // from the end of the stored rows on the others.
    int StartRow(const xImage& panel, const tagXRECT& rect) const;
    bool IsRetransfer() const;

    // ---- shared band of rows that hold ink ----

    // Band rectangle (0, top, width, h) over the image's valid rows
    // (GetValidRect(blackIsBackground)): h = rows from the bounds' top to its
    // bottom, cut to height / 2 when `halfPage` and h >= height / 2; top = the
    // bounds' top row on the retransfer family, height - 1 - the bounds'
    // bottom row elsewhere, so that StartRow lands on rows that hold ink on
    // every family. No valid row: (0, 0, width, 0).
    tagXRECT ValidBand(const xImage& image, bool blackIsBackground, bool halfPage) const;

    // ---- shared special-panel builder ----

    struct SpecialPanelSpec {
        const char* label = kLogLabel;           // source label of the log lines below
        const char* const* maskNames = nullptr;  // [FRONT], [BACK] in the configuration folder
        unsigned width = kSpecialPanelWidth;
        unsigned height = kSpecialPanelHeight;
        unsigned char fill = 255;          // level where the panel prints
        const char* loadedLog = nullptr;   // debug line when the mask loaded, or null
        const char* missingLog = nullptr;  // debug line when it did not, or null
    };
    // Creates the panel (width x height, 8 bits, every byte `fill`), loads
    // the side's mask with GetFormatMask and keeps the fill only where the
    // mask is black. Mask loaded: the combination's result (false when the
    // fitted mask's size differs from the panel's; the panel stays full).
    // Not loaded: true, the panel covers the whole card.
    bool BuildSpecialPanel(xImage& panel, const SpecialPanelSpec& spec);
    // Panel of width x height, every byte `fill`, kept where `mask` is black.
    static bool MakeMaskedPanel(xImage& panel, unsigned width, unsigned height, unsigned char fill,
                                xImage& mask);
    // ConfigFolder + names[Side].
    std::string SideMaskPath(const char* const* names) const;

    // UnsharpMask(5.0, Sharpening / 10, 0) when "Sharpening" is not 0.
    void Sharpen();
    // The YMCK colour build. Split two-sided job: the back builds black only
    // (CreateMonoPage); the front builds colour only, or colour and its own
    // black when `blackOnSplitFront`. Otherwise: ExtractK, Sharpen,
    // YMCToOutputSize, KToOutputSize, ColorTransform, ExtractYMC.
    void BuildYMCKPage(bool blackOnSplitFront);
    // Split two-sided job only: the back builds black only (CreateMonoPage),
    // the front colour only (BuildColourOnly); true when it built the side.
    bool BuildSplitSide();
    // Sharpen, YMCToOutputSize, ColorTransform, ExtractYMC: no black.
    void BuildColourOnly();

    // Colour panels sent as the band of the page that holds colour, at most
    // half the page (ValidBand), logging "Rect left:%d, right: %d, top: %d,
    // bottom: %d" under `label`. The half-length colour ribbons use it.
    bool PrintYMCHalfBand(const char* label);

    xImage* m_pxImage;
    xImage m_xImageY;
    xImage m_xImageM;
    xImage m_xImageC;
    xImage m_xImageK;
    JobInfo m_jobInfo;
    CmdHandler* m_pCmdHandler;
    print_type_e m_printType;
};

#endif
