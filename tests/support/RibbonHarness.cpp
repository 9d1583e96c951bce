/*
 * Sets up one model's CmdHandler for ribbon tests. It writes a PPD for the model, builds a JobInfo
 * whose configuration root is a temporary folder, and creates a raster header sized for the
 * printer family. Handler output is collected in m_output unless FailWhen makes writes fail.
 * MakePage, MakeMask and WriteMask build pictures and masks and save them as BMP files in the
 * configuration folder. Decode and Summary parse the collected stream.
 */
#include "support/RibbonHarness.h"

#include <cups/ppd.h>

#include <cstring>
#include <filesystem>

#include "Job/JobDefs.h"

namespace fixtures {

namespace {

struct PpdCloser {
    void operator()(ppd_file_t* p) const { ppdClose(p); }
};

}  // namespace

std::unique_ptr<xImage> MakePage(unsigned width, unsigned height,
                                 const std::function<Bgr(unsigned, unsigned)>& fn) {
    auto page = std::make_unique<xImage>();
    page->Create(width, height, 24);
    for (unsigned y = 0; y < height; ++y) {
        unsigned char* row = page->GetScanLine(static_cast<int>(y));
        for (unsigned x = 0; x < width; ++x) {
            // Pixels are stored blue first, so the bytes at 3 * x run B, G, R.
            const Bgr c = fn(x, y);
            row[3 * x] = c.b;
            row[3 * x + 1] = c.g;
            row[3 * x + 2] = c.r;
        }
    }
    return page;
}

void MakeMask(xImage& mask, unsigned width, unsigned height,
              const std::function<bool(unsigned, unsigned)>& black) {
    mask.Create(width, height, 8);
    for (unsigned y = 0; y < height; ++y) {
        unsigned char* row = mask.GetScanLine(static_cast<int>(y));
        // A black pixel is 0; every other pixel is 255.
        for (unsigned x = 0; x < width; ++x) row[x] = black(x, y) ? 0 : 255;
    }
}

RibbonHarness::RibbonHarness(int model) : RibbonHarness(PpdSpec(model)) {}

RibbonHarness::RibbonHarness(const PpdSpec& spec) : m_spec(spec) {
    // CMS defaults to 0 unless the spec sets it.
    if (m_spec.defaults.find("CMS") == m_spec.defaults.end()) m_spec.defaults["CMS"] = 0;
    const std::string ppdPath = WritePpd(m_dir.file("t.ppd"), m_spec);
    std::unique_ptr<ppd_file_t, PpdCloser> ppd(ppdOpenFile(ppdPath.c_str()));
    // On a failed open the test is marked failed, but construction continues with an uninitialized
    // job.
    EXPECT_NE(ppd, nullptr) << "PPD " << ppdPath;
    if (ppd) {
        // Defaults are marked before Initialize, so the job sees the PPD's default choices.
        ppdMarkDefaults(ppd.get());
        m_job.Initialize(ppd.get(), "1");
    }
    // The root is set before ConfigFolder is read, so the folder lies inside the temporary
    // directory.
    m_job.SetConfigRoot(m_dir.path() + "/config/");
    m_configFolder = m_job.ConfigFolder();
    std::error_code ec;
    std::filesystem::create_directories(m_configFolder, ec);
    EXPECT_FALSE(ec) << m_configFolder;

    // The Corvo size is given at 600 dpi; the other families use SetPageSize's default resolution.
    if (FamilyOf(m_spec.model) == FAMILY_CORVO)
        SetPageSize(1324, 2112, 600, 600);
    else if (FamilyOf(m_spec.model) == FAMILY_SABLE)
        SetPageSize(648, 1016);
    else
        SetPageSize(656, 1016);

    // Unknown model numbers build a PRINTER_MARLO handler, while Decode still uses m_spec.model.
    const printer_e model =
        IsKnownPrinter(m_spec.model) ? static_cast<printer_e>(m_spec.model) : PRINTER_MARLO;
    m_handler = std::make_unique<CmdHandler>(model);
    m_handler->SetOutputSink([this](const unsigned char* data, size_t len) -> size_t {
        // Once a write fails, every later write fails too, returning 0, until FailWhen is called
        // again.
        if (m_failed || (m_fails && m_fails(data, len))) {
            m_failed = true;
            return 0;
        }
        m_output.insert(m_output.end(), data, data + len);
        return len;
    });
}

void RibbonHarness::SetPageSize(unsigned width, unsigned height, unsigned xdpi, unsigned ydpi) {
    RasterPage page;
    page.width = width;
    page.height = height;
    page.xdpi = xdpi;
    page.ydpi = ydpi;
    m_header = HeaderFor(page);
}

JobInfo RibbonHarness::Job(int page) {
    // A copy whose header points at m_header, so it depends on this harness and changes with later
    // SetPageSize calls.
    JobInfo job = m_job;
    job.SetPage(page);
    job.SetHeader(&m_header);
    return job;
}

bool RibbonHarness::WriteImage(const std::string& name, xImage& image) {
    return image.Save((m_configFolder + name).c_str(), CXIMAGE_FORMAT_BMP, -1);
}

bool RibbonHarness::WriteMask(const std::string& name, unsigned width, unsigned height,
                              const std::function<bool(unsigned, unsigned)>& black, unsigned bpp) {
    xImage mask;
    // 24-bit masks repeat the same value in all three bytes of each pixel.
    if (bpp == 24) {
        mask.Create(width, height, 24);
        for (unsigned y = 0; y < height; ++y) {
            unsigned char* row = mask.GetScanLine(static_cast<int>(y));
            for (unsigned x = 0; x < width; ++x) std::memset(row + 3 * x, black(x, y) ? 0 : 255, 3);
        }
    } else {
        MakeMask(mask, width, height, black);
    }
    return WriteImage(name, mask);
}

void RibbonHarness::FailWhen(std::function<bool(const uint8_t*, size_t)> fails) {
    m_fails = std::move(fails);
    // Clears the sticky failure left by an earlier predicate.
    m_failed = false;
}

::testing::AssertionResult RibbonHarness::Decode(std::vector<decoder::DecodedCommand>* cmds) const {
    std::string err;
    // Fennic output is decoded as the Heron variant; every other model uses Base.
    const decoder::Variant variant =
        m_spec.model == PRINTER_FENNIC ? decoder::Variant::Heron : decoder::Variant::Base;
    decoder::DecodeOptions options;
    options.checkSequence = false;  // the sequence counter is process-wide
    if (!decoder::DecodeStream(m_output, variant, options, cmds, &err))
        return ::testing::AssertionFailure() << "decode error: " << err;
    return ::testing::AssertionSuccess();
}

std::string RibbonHarness::Summary() const {
    std::vector<decoder::DecodedCommand> cmds;
    ::testing::AssertionResult r = Decode(&cmds);
    // On a decode error the failure message is returned in place of a summary.
    if (!r) return r.message();
    return decoder::Summarize(cmds);
}

}  // namespace fixtures
