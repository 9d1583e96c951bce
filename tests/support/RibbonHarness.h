// Drives ribbon objects the way the card printers do and reads back what
// they sent: job settings from a PPD written at run time, mask bitmaps in a
// temporary configuration folder, a real CmdHandler whose output goes into
// a buffer, and the project's stream decoder.
//
//     fixtures::RibbonHarness h({170, {{"Rbn", 4}, {"PrintType", 1}}});
//     h.WriteMask("oValid.bmp", 656, 1016, [](unsigned x, unsigned y) { return y < 500; });
//     auto rbn = h.Build<RbnYMCKO>(fixtures::MakePage(656, 1016, fn));
//     ASSERT_TRUE(rbn->SendOnePage());
//     EXPECT_EQ(h.Summary(), "SetYMC D:Yellow D:Magenta D:Cyan SetK D:Black SetO D:OverCort");
#ifndef VORTAN_TESTS_RIBBONHARNESS_H
#define VORTAN_TESTS_RIBBONHARNESS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Command/CmdHandler.h"
#include "Command/StreamDecoder.h"
#include "Image/ximage.h"
#include "Job/JobInfo.h"
#include "support/Fixtures.h"

namespace fixtures {

struct Bgr {
    uint8_t b, g, r;
};

// A 24-bit page (blue, green, red bytes) with every pixel fn(x, y).
std::unique_ptr<xImage> MakePage(unsigned width, unsigned height,
                                 const std::function<Bgr(unsigned x, unsigned y)>& fn);
// An 8-bit gray image (0 black, 255 white): black where black(x, y).
void MakeMask(xImage& mask, unsigned width, unsigned height,
              const std::function<bool(unsigned x, unsigned y)>& black);

class RibbonHarness {
public:
    // Writes the PPD ("CMS" off unless `spec` turns it on; its ICC profiles do
    // not exist in the fixture folder) and points the configuration root at
    // a temporary folder whose model folder exists.
    // Use as RibbonHarness h(170) or RibbonHarness h({170, {{"Rbn", 4}}}).
    explicit RibbonHarness(const PpdSpec& spec);
    explicit RibbonHarness(int model);
    RibbonHarness(const RibbonHarness&) = delete;
    RibbonHarness& operator=(const RibbonHarness&) = delete;

    // Settings of page `page` (1 = front; 2 = back of a two-sided job). The
    // header is that of SetPageSize (default: the model's 300/600-dpi page).
    JobInfo Job(int page = 1);
    void SetPageSize(unsigned width, unsigned height, unsigned xdpi = 300, unsigned ydpi = 300);
    const std::string& ConfigFolder() const { return m_configFolder; }

    // Mask bitmaps in the configuration folder.
    bool WriteMask(const std::string& name, unsigned width, unsigned height,
                   const std::function<bool(unsigned x, unsigned y)>& black, unsigned bpp = 8);
    bool WriteImage(const std::string& name, xImage& image);

    CmdHandler& Handler() { return *m_handler; }
    const std::vector<uint8_t>& Output() const { return m_output; }
    void ClearOutput() { m_output.clear(); }
    // Every write from the first piece for which fails(piece) holds is refused.
    void FailWhen(std::function<bool(const uint8_t* data, size_t len)> fails);

    // Decodes the output (Heron frames on model 181).
    ::testing::AssertionResult Decode(std::vector<decoder::DecodedCommand>* cmds) const;
    // decoder::Summarize of the output, or "decode error: ..." when it does not decode.
    std::string Summary() const;

    // Constructs the ribbon for `page` and prepares it as the card printers
    // do: SetJobInfo, SetCmdHandler, CombiMask(null), CreatePage.
    template <class R>
    std::unique_ptr<R> Build(std::unique_ptr<xImage> image, int page = 1) {
        JobInfo job = Job(page);
        std::unique_ptr<R> rbn(new R(job, image.release()));
        rbn->SetJobInfo(job);
        rbn->SetCmdHandler(&Handler());
        rbn->CombiMask(nullptr);
        rbn->CreatePage();
        return rbn;
    }
    // Constructs it only (SetJobInfo and SetCmdHandler, no build).
    template <class R>
    std::unique_ptr<R> Make(std::unique_ptr<xImage> image, int page = 1) {
        JobInfo job = Job(page);
        std::unique_ptr<R> rbn(new R(job, image.release()));
        rbn->SetJobInfo(job);
        rbn->SetCmdHandler(&Handler());
        return rbn;
    }

    int Model() const { return m_spec.model; }

private:
    PpdSpec m_spec;
    TempDir m_dir;
    std::string m_configFolder;
    JobInfo m_job;
    cups_page_header2_t m_header;
    std::unique_ptr<CmdHandler> m_handler;
    std::vector<uint8_t> m_output;
    std::function<bool(const uint8_t*, size_t)> m_fails;
    bool m_failed = false;
};

}  // namespace fixtures

#endif
