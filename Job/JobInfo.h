// The job's settings, read once from the PPD, plus the current page's number
// and header. A plain value: every later stage keeps its own copy.
#ifndef VORTAN_JOB_JOBINFO_H
#define VORTAN_JOB_JOBINFO_H

#include <cups/ppd.h>
#include <cups/raster.h>

#include <string>

#include "Job/JobDefs.h"
#include "Job/OptionSource.h"

// Holds one job's settings, with per-side values stored as [FRONT, BACK] pairs. Getters that take
// no side argument pick a pair element from Side(), which depends on the duplex setting and the
// page set by SetPage.
class JobInfo {
public:
    // Leaves every setting at its zero default. The printer code stays 0, so ConfigFolder returns
    // empty until Initialize runs.
    JobInfo();
    JobInfo(ppd_file_t* ppd, const char* jobId);

    void Initialize(ppd_file_t* ppd, const char* jobId);
    void Initialize(const OptionSource& options, const char* jobId);
    void SetPage(int page) { m_page = page; }
    // Stores the pointer only; the header must outlive every size query that uses it, and
    // Initialize clears it.
    void SetHeader(cups_page_header2_t* header) { m_header = header; }
    static int GetOptionChoiceIndex(const char* keyword, ppd_file_t* ppd);

    // Where the per-model configuration folders live; tests point this at
    // a fixture folder. Defaults to the build's configuration root.
    void SetConfigRoot(const std::string& root) { m_configRoot = root; }
    // Affects JobInfo objects constructed after the call; existing objects keep their copy.
    static void SetDefaultConfigRoot(const std::string& root);
    static const std::string& DefaultConfigRoot();

    int ID() const { return m_jobId; }
    int CurrentPage() const { return m_page; }
    bool IsSimplex() const { return m_duplex == 0; }
    bool IsDuplex() const { return m_duplex != 0; }
    // On a duplex job, Side() maps odd pages to FRONT and even pages to BACK: page 1 is front and
    // page 2 is back. Every simplex page is FRONT.
    bool IsOddPage() const { return m_page % 2 != 0; }
    bool IsEvenPage() const { return !IsOddPage(); }
    // A card is finished after every simplex page, or after the even (back) page of a duplex job.
    bool IsCardEndPage() const { return IsSimplex() || IsEvenPage(); }
    int Side() const { return (IsDuplex() && IsEvenPage()) ? BACK : FRONT; }
    // Both print orders report false regardless of the settings.
    bool IsFrontToBack() const { return false; }
    bool IsBackToFront() const { return false; }
    int Rotate() const { return m_rotate; }
    bool NeedRotate() const;
    const cups_page_header2_t* Header() const { return m_header; }

    printer_e Printer() const { return m_printer; }
    // The PPD's own model number, and whether it was one of the known codes.
    int PpdModel() const { return m_ppdModel; }
    // Can be false while Printer() reports PRINTER_MARLO, because Initialize substitutes that code
    // for unknown models.
    bool IsKnownModel() const { return IsKnownPrinter(m_ppdModel); }
    dpi_mode_e DpiModeColor() const { return m_dpiModeColor; }
    dpi_mode_e DpiModeMono() const { return m_dpiModeMono; }
    // Index 0 is the first axis and index 1 the second; only index 1 varies with the PPD.
    int ResColorX() const { return m_HWResColor[0]; }
    int ResColorY() const { return m_HWResColor[1]; }
    int ResMonoX() const { return m_HWResMono[0]; }
    int ResMonoY() const { return m_HWResMono[1]; }
    int StdInputWidth() const;
    int StdInputHeight() const;
    // For a model whose family has no resolution, the resolution stays 0 and these sizes come out
    // as 0.
    int OutputColorWidth() const { return WidthAt(m_HWResColor[0]); }
    int OutputColorHeight() const { return HeightAt(m_HWResColor[1]); }
    int OutputMonoWidth() const { return WidthAt(m_HWResMono[0]); }
    int OutputMonoHeight() const { return HeightAt(m_HWResMono[1]); }

    rbn_type_e Ribbon() const { return m_rbnType; }
    bool IsNeedSplit() const { return m_split; }
    card_type_e CardType() const { return m_cardType; }
    int TwiceTransfer() const { return m_twiceTransfer; }
    int BackTwiceTransfer() const { return m_twiceTransferBack; }
    // Per-side values already have the centre code of 100 subtracted; 0 means unchanged.
    int BrightnessValue() const { return m_brightness[Side()]; }
    int ContrastValue() const { return m_contrast[Side()]; }
    int SaturateValue() const { return m_saturate[Side()]; }
    bool NeedSetBrightness() const { return BrightnessValue() != 0; }
    bool NeedSetContrast() const { return ContrastValue() != 0; }
    bool NeedSetSaturate() const { return SaturateValue() != 0; }
    int SharpeningValue() const { return m_sharpening; }
    int BlackRValue() const { return m_blackvaildR; }
    int BlackGValue() const { return m_blackvaildG; }
    int BlackBValue() const { return m_blackvaildB; }
    int BackBlackRValue() const { return m_backblackvaildR; }
    int BackBlackGValue() const { return m_backblackvaildG; }
    int BackBlackBValue() const { return m_backblackvaildB; }
    bool UsedCMS() const { return m_cms; }
    bool Bidirection() const { return m_bidi; }
    bool IsMonoPrint() const { return m_monoPrint; }
    bool IsCompressData() const { return m_compressData; }
    int Halftone() const { return m_rwHalftone; }
    std::string ConfigFolder() const;
    std::string KValidMaskPath() const;
    rw_card_type_e RWCardType() const { return m_rwCardType; }
    rw_card_input_e RWCardInput() const { return m_rwCardInput; }
    rw_card_output_e RWCardOutput() const { return m_rwCardOutput; }
    int RWPrtTemp() const { return m_rwPtrTemp; }
    int RWSpeed() const { return m_rwSpeed; }
    int RWEraseTemp() const { return m_rwEraseTemp; }
    // Front allows patterns 0..5, back 0..6.
    rw_erasing_e RWErasing() const { return m_rwErasing[Side()]; }
    // Unlike the margins, the print area has separate getters per side and ignores Side().
    int TamsinPrintArea() const { return m_tamsinPrintArea; }
    int TamsinPrintAreaB() const { return m_tamsinPrintAreaB; }
    int TamsinMarginOfNonErasable() const { return m_tamsinMarginOfNonErasable[Side()]; }
    int TamsinMarginOfErasable() const { return m_tamsinMarginOfErasable[Side()]; }
    int TamsinHorOffsetOfErasable() const { return m_tamsinHorOffsetOfErasable[Side()]; }
    int TamsinVerOffsetOfErasable() const { return m_tamsinVerOffsetOfErasable[Side()]; }
    int EraseWritePrintType() const { return m_eraseWritePrintType; }
    // Any nonzero side selects the back value.
    int EraseValue(int side) const { return m_eraseValue[side ? 1 : 0]; }
    int EraseWriteValue(int side) const { return m_eraseWriteValue[side ? 1 : 0]; }

private:
    void InitResolution(const OptionSource& options);
    int PageResolution(bool forWidth) const;
    int WidthAt(int res) const;
    int HeightAt(int res) const;

    // Not owned; it points at the caller's header.
    cups_page_header2_t* m_header = nullptr;
    int m_jobId = 0;
    int m_duplex = 0;
    int m_rotate = 0;
    // Stays 0 until Initialize.
    printer_e m_printer = static_cast<printer_e>(0);
    dpi_mode_e m_dpiModeColor = DPI_MODE_NONE;
    dpi_mode_e m_dpiModeMono = DPI_MODE_NONE;
    int m_HWResColor[2] = {0, 0};
    int m_HWResMono[2] = {0, 0};
    rbn_type_e m_rbnType = static_cast<rbn_type_e>(0);
    // Set only by SetPage; its parity drives Side().
    int m_page = 0;
    bool m_split = false;
    card_type_e m_cardType = 0;
    bool m_cms = false;
    bool m_bidi = false;
    bool m_monoPrint = false;
    int m_rwHalftone = 0;
    std::string m_kValidMask;
    std::string m_kValidMaskR;
    int m_contrast[2] = {0, 0};
    int m_brightness[2] = {0, 0};
    int m_saturate[2] = {0, 0};
    int m_sharpening = 0;
    int m_blackvaildR = 0, m_blackvaildG = 0, m_blackvaildB = 0;
    int m_backblackvaildR = 0, m_backblackvaildG = 0, m_backblackvaildB = 0;
    int m_twiceTransfer = 0;
    int m_twiceTransferBack = 0;
    bool m_compressData = false;
    int m_eraseWritePrintType = 0;
    int m_eraseValue[2] = {0, 0};
    int m_eraseWriteValue[2] = {0, 0};
    rw_card_type_e m_rwCardType = 0;
    rw_card_input_e m_rwCardInput = 0;
    rw_card_output_e m_rwCardOutput = 0;
    int m_rwPtrTemp = 0;
    int m_rwSpeed = 0;
    int m_rwEraseTemp = 0;
    rw_erasing_e m_rwErasing[2] = {0, 0};
    int m_tamsinPrintArea = 0;
    int m_tamsinPrintAreaB = 0;
    int m_tamsinMarginOfNonErasable[2] = {0, 0};
    int m_tamsinMarginOfErasable[2] = {0, 0};
    int m_tamsinHorOffsetOfErasable[2] = {0, 0};
    int m_tamsinVerOffsetOfErasable[2] = {0, 0};

    // The PPD's model number as read, even when it is not a known code.
    int m_ppdModel = 0;
    // Copied from the default root at construction; SetConfigRoot overrides it per object.
    std::string m_configRoot;
};

#endif
