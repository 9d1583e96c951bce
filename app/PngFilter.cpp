// PNG documents.
//
// PAPPL 1.3's own PNG filter finishes reading a PNG after libpng reported an
// error, which jumps back to its error handler: a truncated or corrupt PNG
// kept the job's thread in that loop for ever, and its printer with it.
// PAPPL registers its filter through its symbol table, and adding another for
// the same type is ignored: this definition in the executable comes first.
// It decodes the same way (transparency over white, 16 bits scaled to 8,
// grey or sRGB) and prints through PAPPL's image path like the original.
#include <pappl/pappl.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct Decoder {
    pappl_job_t* job;
    char message[256];
};

void PngError(png_structp png, png_const_charp message) {
    auto* decoder = static_cast<Decoder*>(png_get_error_ptr(png));
    snprintf(decoder->message, sizeof(decoder->message), "%s", message ? message : "unknown error");
    png_longjmp(png, 1);
}

void PngWarning(png_structp png, png_const_charp message) {
    auto* decoder = static_cast<Decoder*>(png_get_error_ptr(png));
    papplLogJob(decoder->job, PAPPL_LOGLEVEL_WARN, "PNG: %s", message ? message : "");
}

struct Image {
    int width = 0;
    int height = 0;
    int depth = 0;  // 1 grey, 3 sRGB
    int ppi = 0;
    std::vector<unsigned char> pixels;
};

enum class Decoded { kOk, kFormatError, kUnprintable };

// The whole image, or why not. No object with a destructor lives in this
// frame: libpng's errors return here through longjmp.
Decoded ReadPng(FILE* file, Decoder* decoder, Image* image, std::vector<png_bytep>* rows) {
    pappl_job_t* job = decoder->job;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, decoder, PngError, PngWarning);
    if (!png) return Decoded::kFormatError;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return Decoded::kFormatError;
    }
    volatile Decoded result = Decoded::kFormatError;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return result;
    }
    png_init_io(png, file);
#if defined(PNG_SKIP_sRGB_CHECK_PROFILE) && defined(PNG_SET_OPTION_SUPPORTED)
    // Pictures from some applications carry sRGB profiles libpng calls invalid.
    png_set_option(png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
#endif
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int depth = (png_get_color_type(png, info) & PNG_COLOR_MASK_COLOR) ? 3 : 1;
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "PNG image dimensions are %ux%ux%d", width, height, depth);
    int maxWidth = 0;
    int maxHeight = 0;
    const size_t maxSize = papplSystemGetMaxImageSize(papplPrinterGetSystem(papplJobGetPrinter(job)), &maxWidth,
                                                      &maxHeight);
    if (width < 1 || height < 1 || width > static_cast<png_uint_32>(maxWidth) ||
        height > static_cast<png_uint_32>(maxHeight) || static_cast<size_t>(width) * height * depth > maxSize) {
        result = Decoded::kUnprintable;
        png_error(png, "PNG image is too large to print.");
    }
    const png_uint_32 xppi = png_get_x_pixels_per_inch(png, info);
    const png_uint_32 yppi = png_get_y_pixels_per_inch(png, info);
    if (xppi != yppi) {
        result = Decoded::kUnprintable;
        png_error(png, "PNG image has non-square aspect ratio - not currently supported.");
    }
    // Palettes, grey under 8 bits and transparency to plain 8-bit channels,
    // then any alpha composited over white.
    png_set_expand(png);
    png_set_scale_16(png);
    png_color_16 white = {};
    white.red = white.green = white.blue = white.gray = 65535;
    png_set_background(png, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * depth) png_error(png, "unexpected row layout");
    image->width = static_cast<int>(width);
    image->height = static_cast<int>(height);
    image->depth = depth;
    image->ppi = static_cast<int>(xppi);
    image->pixels.resize(static_cast<size_t>(width) * height * depth);
    rows->resize(height);
    for (png_uint_32 y = 0; y < height; ++y) (*rows)[y] = image->pixels.data() + static_cast<size_t>(y) * width * depth;
    png_read_image(png, rows->data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return Decoded::kOk;
}

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};

struct OptionsDeleter {
    void operator()(pappl_pr_options_t* o) const { papplJobDeletePrintOptions(o); }
};

}  // namespace

extern "C" bool _papplJobFilterPNG(pappl_job_t* job, pappl_device_t* device, void*) {
    const char* filename = papplJobGetFilename(job);
    std::unique_ptr<FILE, FileCloser> file(filename ? fopen(filename, "rb") : nullptr);
    if (!file) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to open PNG file '%s': %s", filename ? filename : "",
                    strerror(errno));
        return false;
    }
    Decoder decoder{job, ""};
    Image image;
    std::vector<png_bytep> rows;
    switch (ReadPng(file.get(), &decoder, &image, &rows)) {
    case Decoded::kOk:
        break;
    case Decoded::kUnprintable:
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", decoder.message);
        papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, PAPPL_JREASON_NONE);
        return false;
    case Decoded::kFormatError:
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "PNG: %s", decoder.message[0] ? decoder.message : "out of memory");
        papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
        return false;
    }
    std::unique_ptr<pappl_pr_options_t, OptionsDeleter> options(papplJobCreatePrintOptions(job, 1, image.depth == 3));
    return options && papplJobFilterImage(job, device, options.get(), image.pixels.data(), image.width, image.height,
                                          image.depth, image.ppi, false);
}
