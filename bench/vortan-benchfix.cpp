// Fixtures of the end-to-end benchmark (bench/run.sh):
//
//   vortan-benchfix raster OUT.ras WIDTH HEIGHT DPI PAGES [OUT.ppm]
//       CUPS raster (24-bit RGB, chunked) of PAGES photo-like pages at DPI;
//       each page differs a little from the one before. With OUT.ppm the
//       first page is also written as a binary PPM, the same pixels for
//       ImageMagick.
//   vortan-benchfix pwg OUT.pwg MEDIA DPI PAGES [OUT.ppm | --from IN.ppm]
//       The same pages as PWG raster (sRGB, 8 bits) of the PWG media size
//       MEDIA, as an IPP client sends them to the printer application; with
//       --from, every page is the picture IN.ppm (of the media's size).
//   vortan-benchfix icc FOLDER
//       FOLDER/sRGB.icc and FOLDER/cms.icc: an RGB printer profile whose
//       conversions are colour tables (33-point Lab -> RGB, 17-point
//       RGB -> Lab) with curves around them, as a measured printer profile
//       has, mapping onto a printer with a smaller gamut and darker mid-tones.
#include <cups/raster.h>
#include <fcntl.h>
#include <lcms2.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// ---- pages ----

inline uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// One RGB row of a card picture: white margins, a photo (smooth gradients,
// a soft portrait-like blob, sensor noise), a coloured band and pure black
// text strokes that the filter takes as black dots.
void PaintRow(std::vector<uint8_t>& row, unsigned w, unsigned h, unsigned y, unsigned page,
              uint32_t& seed) {
    const double fy = static_cast<double>(y) / h;
    const double phase = 0.37 * page;
    for (unsigned x = 0; x < w; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const int noise = static_cast<int>((seed >> 24) % 11) - 5;
        const double fx = static_cast<double>(x) / w;
        uint8_t* p = &row[3 * static_cast<size_t>(x)];
        const bool margin = fx < 0.03 || fx > 0.97 || fy < 0.02 || fy > 0.98;
        const bool photo = fx > 0.08 && fx < 0.62 && fy > 0.06 && fy < 0.48;
        const bool band = fy > 0.52 && fy < 0.58;
        const bool text = fy > 0.64 && fy < 0.94 && fx > 0.08 && fx < 0.92 &&
                          (y / 3) % 14 < 9 && (y / 3) % 14 > 1 && (x / 4) % 5 != 0 &&
                          std::sin(fx * 40.0 + phase) + std::cos(fy * 30.0) > -0.2;
        if (margin) {
            p[0] = p[1] = p[2] = 255;
        } else if (photo) {
            const double dx = (fx - 0.35) / 0.2, dy = (fy - 0.25) / 0.16;
            const double face = std::exp(-(dx * dx + dy * dy));
            const double wave = 40.0 * std::sin(fx * 11.0 + phase) * std::cos(fy * 9.0);
            p[0] = Clamp(static_cast<int>(90 + 150 * face + 60 * fy + wave) + noise);
            p[1] = Clamp(static_cast<int>(70 + 120 * face + 80 * fx - wave / 2) + noise);
            p[2] = Clamp(static_cast<int>(140 - 40 * face + 90 * (1 - fx) * fy + wave) + noise);
        } else if (band) {
            p[0] = Clamp(static_cast<int>(20 + 200 * fx));
            p[1] = Clamp(static_cast<int>(60 + 100 * std::sin(fx * 6.0 + phase)));
            p[2] = Clamp(static_cast<int>(220 - 180 * fx));
        } else if (text) {
            p[0] = p[1] = p[2] = 0;
        } else {
            // Light background tint.
            p[0] = Clamp(static_cast<int>(236 + 12 * fx) + noise / 2);
            p[1] = Clamp(static_cast<int>(240 - 10 * fy) + noise / 2);
            p[2] = Clamp(static_cast<int>(248 - 8 * fx * fy) + noise / 2);
        }
    }
}

// A binary PPM's pixels, all rows; false unless it is w x h with 8-bit samples.
bool ReadPpm(const char* path, unsigned w, unsigned h, std::vector<uint8_t>& pixels) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(fopen(path, "rb"), &fclose);
    unsigned pw = 0, ph = 0, max = 0;
    if (!f || fscanf(f.get(), "P6 %u %u %u", &pw, &ph, &max) != 3 || fgetc(f.get()) == EOF) return false;
    if (pw != w || ph != h || max != 255) return false;
    pixels.resize(3 * static_cast<size_t>(w) * h);
    return fread(pixels.data(), 1, pixels.size(), f.get()) == pixels.size();
}

// pwgMedia empty: CUPS raster of w x h; else PWG raster of that media (w and h
// are then taken from it). fromPpm: every page is that picture.
int WriteRaster(const char* path, unsigned w, unsigned h, unsigned dpi, unsigned pages,
                const char* ppmPath, const char* pwgMedia = nullptr, const char* fromPpm = nullptr) {
    cups_page_header2_t pwg;
    if (pwgMedia) {
        pwg_media_t* media = pwgMediaForPWG(pwgMedia);
        if (!media || !cupsRasterInitPWGHeader(&pwg, media, "srgb_8", static_cast<int>(dpi),
                                               static_cast<int>(dpi), "one-sided", nullptr)) {
            fprintf(stderr, "vortan-benchfix: no PWG raster header for %s\n", pwgMedia);
            return 1;
        }
        w = pwg.cupsWidth;
        h = pwg.cupsHeight;
    }
    std::vector<uint8_t> picture;
    if (fromPpm && !ReadPpm(fromPpm, w, h, picture)) {
        fprintf(stderr, "vortan-benchfix: %s is not a %u x %u binary PPM\n", fromPpm, w, h);
        return 1;
    }
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        perror(path);
        return 1;
    }
    cups_raster_t* ras = cupsRasterOpen(fd, pwgMedia ? CUPS_RASTER_WRITE_PWG : CUPS_RASTER_WRITE);
    if (!ras) {
        close(fd);
        fprintf(stderr, "vortan-benchfix: cupsRasterOpen failed\n");
        return 1;
    }
    FILE* ppm = nullptr;
    if (ppmPath) {
        ppm = fopen(ppmPath, "wb");
        if (!ppm) {
            perror(ppmPath);
            cupsRasterClose(ras);
            close(fd);
            return 1;
        }
        fprintf(ppm, "P6\n%u %u\n255\n", w, h);
    }
    bool ok = true;
    std::vector<uint8_t> row(3 * static_cast<size_t>(w));
    for (unsigned page = 0; ok && page < pages; ++page) {
        cups_page_header2_t hd;
        memset(&hd, 0, sizeof hd);
        hd.HWResolution[0] = hd.HWResolution[1] = dpi;
        hd.NumCopies = 1;
        hd.cupsWidth = w;
        hd.cupsHeight = h;
        hd.PageSize[0] = w * 72 / dpi;
        hd.PageSize[1] = h * 72 / dpi;
        hd.cupsBitsPerColor = 8;
        hd.cupsBitsPerPixel = 24;
        hd.cupsBytesPerLine = 3 * w;
        hd.cupsColorOrder = CUPS_ORDER_CHUNKED;
        hd.cupsColorSpace = CUPS_CSPACE_RGB;
        hd.cupsNumColors = 3;
        if (pwgMedia) hd = pwg;
        ok = cupsRasterWriteHeader2(ras, &hd) != 0;
        uint32_t seed = 12345u + page;
        for (unsigned y = 0; ok && y < h; ++y) {
            if (fromPpm)
                std::memcpy(row.data(), &picture[y * row.size()], row.size());
            else
                PaintRow(row, w, h, y, page, seed);
            ok = cupsRasterWritePixels(ras, row.data(), hd.cupsBytesPerLine) == hd.cupsBytesPerLine;
            if (ok && ppm && page == 0) ok = fwrite(row.data(), 1, row.size(), ppm) == row.size();
        }
    }
    cupsRasterClose(ras);
    close(fd);
    if (ppm && fclose(ppm) != 0) ok = false;
    if (!ok) fprintf(stderr, "vortan-benchfix: writing %s failed\n", path);
    return ok ? 0 : 1;
}

// ---- profiles ----

struct ProfileCloser {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
struct TransformDeleter {
    void operator()(void* p) const { cmsDeleteTransform(p); }
};
struct PipelineDeleter {
    void operator()(cmsPipeline* p) const { cmsPipelineFree(p); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;
using Transform = std::unique_ptr<void, TransformDeleter>;
using Pipeline = std::unique_ptr<cmsPipeline, PipelineDeleter>;

// The printer: chroma cut to 80 %, mid-tones darker (device gamma 1.15 on
// top of sRGB), a slightly warm cast.
void PrinterLab(cmsCIELab& lab) {
    lab.a *= 0.8;
    lab.b = lab.b * 0.8 + 2.0;
}
double DeviceCurve(double v, bool toDevice) {
    v = v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v;
    return toDevice ? std::pow(v, 1.15) : std::pow(v, 1.0 / 1.15);
}

// Samplers work on Little CMS's 16-bit encodings (Lab as version 4).
cmsInt32Number SampleLabToDevice(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
    cmsCIELab lab;
    cmsLabEncoded2Float(&lab, in);
    PrinterLab(lab);
    cmsFloat64Number rgb[3];
    cmsDoTransform(cargo, &lab, rgb, 1);
    for (int k = 0; k < 3; ++k)
        out[k] = static_cast<cmsUInt16Number>(std::lround(65535.0 * DeviceCurve(rgb[k], true)));
    return TRUE;
}
cmsInt32Number SampleDeviceToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
    cmsFloat64Number rgb[3];
    for (int k = 0; k < 3; ++k) rgb[k] = DeviceCurve(in[k] / 65535.0, false);
    cmsCIELab lab;
    cmsDoTransform(cargo, rgb, &lab, 1);
    lab.a /= 0.8;
    lab.b = (lab.b - 2.0) / 0.8;
    cmsFloat2LabEncoded(out, &lab);
    return TRUE;
}

Pipeline TablePipeline(int grid, cmsSAMPLER16 sampler, cmsHTRANSFORM xf) {
    Pipeline lut(cmsPipelineAlloc(nullptr, 3, 3));
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, static_cast<cmsUInt32Number>(grid), 3, 3, nullptr);
    if (!lut || !clut || !cmsStageSampleCLut16bit(clut, sampler, xf, 0)) {
        if (clut) cmsStageFree(clut);
        return nullptr;
    }
    // The table types carry curve sets around the table; identities here.
    cmsPipelineInsertStage(lut.get(), cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsPipelineInsertStage(lut.get(), cmsAT_END, clut);
    cmsPipelineInsertStage(lut.get(), cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    return lut;
}

bool WriteProfiles(const std::string& dir) {
    Profile srgb(cmsCreate_sRGBProfile());
    Profile lab(cmsCreateLab4Profile(nullptr));
    if (!srgb || !lab) return false;
    if (!cmsSaveProfileToFile(srgb.get(), (dir + "/sRGB.icc").c_str())) return false;

    Transform toRgb(cmsCreateTransform(lab.get(), TYPE_Lab_DBL, srgb.get(), TYPE_RGB_DBL,
                                       INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE));
    Transform toLab(cmsCreateTransform(srgb.get(), TYPE_RGB_DBL, lab.get(), TYPE_Lab_DBL,
                                       INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE));
    if (!toRgb || !toLab) return false;
    Pipeline bToA = TablePipeline(33, SampleLabToDevice, toRgb.get());
    Pipeline aToB = TablePipeline(17, SampleDeviceToLab, toLab.get());
    if (!bToA || !aToB) return false;

    Profile p(cmsCreateProfilePlaceholder(nullptr));
    if (!p) return false;
    cmsHPROFILE h = p.get();
    cmsSetProfileVersion(h, 4.3);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, cmsSigRgbData);
    cmsSetPCS(h, cmsSigLabData);
    cmsSetHeaderRenderingIntent(h, INTENT_PERCEPTUAL);
    cmsMLU* desc = cmsMLUalloc(nullptr, 1);
    bool ok = desc && cmsMLUsetASCII(desc, "en", "US", "VORTAN benchmark printer (tables)") &&
              cmsWriteTag(h, cmsSigProfileDescriptionTag, desc);
    if (desc) cmsMLUfree(desc);
    ok = ok && cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ()) &&
         cmsWriteTag(h, cmsSigBToA0Tag, bToA.get()) && cmsWriteTag(h, cmsSigAToB0Tag, aToB.get()) &&
         cmsLinkTag(h, cmsSigBToA1Tag, cmsSigBToA0Tag) && cmsLinkTag(h, cmsSigBToA2Tag, cmsSigBToA0Tag) &&
         cmsLinkTag(h, cmsSigAToB1Tag, cmsSigAToB0Tag) && cmsLinkTag(h, cmsSigAToB2Tag, cmsSigAToB0Tag);
    return ok && cmsSaveProfileToFile(h, (dir + "/cms.icc").c_str());
}

int Usage() {
    fprintf(stderr,
            "usage: vortan-benchfix raster OUT.ras WIDTH HEIGHT DPI PAGES [OUT.ppm]\n"
            "       vortan-benchfix pwg OUT.pwg MEDIA DPI PAGES [OUT.ppm | --from IN.ppm]\n"
            "       vortan-benchfix icc FOLDER\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && strcmp(argv[1], "icc") == 0 && argc == 3) {
        if (WriteProfiles(argv[2])) return 0;
        fprintf(stderr, "vortan-benchfix: cannot write the profiles into %s\n", argv[2]);
        return 1;
    }
    if (argc >= 2 && strcmp(argv[1], "raster") == 0 && (argc == 7 || argc == 8)) {
        const unsigned w = static_cast<unsigned>(atoi(argv[3])), h = static_cast<unsigned>(atoi(argv[4]));
        const unsigned dpi = static_cast<unsigned>(atoi(argv[5])), pages = static_cast<unsigned>(atoi(argv[6]));
        if (w == 0 || h == 0 || dpi == 0 || pages == 0) return Usage();
        return WriteRaster(argv[2], w, h, dpi, pages, argc == 8 ? argv[7] : nullptr);
    }
    if (argc >= 2 && strcmp(argv[1], "pwg") == 0 && argc >= 6 && argc <= 8) {
        const unsigned dpi = static_cast<unsigned>(atoi(argv[4])), pages = static_cast<unsigned>(atoi(argv[5]));
        const bool from = argc == 8 && strcmp(argv[6], "--from") == 0;
        if (dpi == 0 || pages == 0 || (argc == 8 && !from)) return Usage();
        return WriteRaster(argv[2], 0, 0, dpi, pages, argc == 7 ? argv[6] : nullptr, argv[3],
                           from ? argv[7] : nullptr);
    }
    return Usage();
}
