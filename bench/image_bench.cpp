// Speed of the image buffer and mask operations at card sizes
// (656 x 1016 at 300 dpi, 1324 x 2112 at 600 dpi).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "Image/ximage.h"

namespace {

// A 24-bit picture with smooth gradients, hard edges and sensor-like noise.
void PhotoLike(xImage& img, unsigned w, unsigned h) {
    // Each call recreates the image as 24 bits per pixel, three bytes per pixel in each scan line,
    // which the indexing 3 * x + c below relies on.
    img.Create(w, h, 24);
    // A fixed seed makes every run paint the same noise, so timings from different runs compare
    // the same input.
    std::mt19937 rng(3);
    for (unsigned y = 0; y < h; ++y) {
        unsigned char* row = img.GetScanLine(static_cast<int>(y));
        for (unsigned x = 0; x < w; ++x) {
            // For x < w / 2 the unsigned difference wraps, but its square modulo 2^32 equals the
            // signed square, so this is a true ellipse test; at 656 x 1016 the threshold is 430336
            // / 40 = 10758, giving half-axes of about 207 px across and 311 px down around (328,
            // 338).
            const bool face = (x - w / 2) * (x - w / 2) / 4 + (y - h / 3) * (y - h / 3) / 9 < w * w / 40;
            // Noise is uniform in -8..8 and shared by all three channels of a pixel.
            const int noise = static_cast<int>(rng() % 17) - 8;
            for (unsigned c = 0; c < 3; ++c) {
                // Inside the ellipse the channels are a flat 200, 170, 140; outside, a diagonal
                // gradient whose channels are offset by 70 and wrap at 256, giving hard steps.
                int v = face ? 200 - 30 * static_cast<int>(c) : static_cast<int>((x * 255 / w + y * 90 / h + 70 * c) % 256);
                // In the bottom quarter, every other 24-pixel-wide column is set to 10 before
                // noise.
                if (y > h * 3 / 4 && (x / 24) % 2 == 0) v = 10;  // printed text-like bars
                v += noise;
                // Clamping matters because noise can push 10 below zero or 255 above.
                row[3 * x + c] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    }
}

// A two-valued mask (white kept area, black elsewhere) with long straight and
// curved edges: a card overlay with a chip window and a rounded logo area.
void MaskWithEdges(xImage& mask, unsigned w, unsigned h) {
    // The mask has one byte per pixel, as row[x] below assumes.
    mask.Create(w, h, 8);
    for (unsigned y = 0; y < h; ++y) {
        unsigned char* row = mask.GetScanLine(static_cast<int>(y));
        for (unsigned x = 0; x < w; ++x) {
            const bool chip = x > w / 8 && x < w / 3 && y > h / 3 && y < h / 2;
            const int dx = static_cast<int>(x) - static_cast<int>(w * 2 / 3);
            const int dy = static_cast<int>(y) - static_cast<int>(h * 3 / 4);
            // The logo is a disc of radius w / 5 (w * w / 25 is its square); at 656 x 1016 it is
            // about 131 px around (437, 762).
            const bool logo = dx * dx + dy * dy < static_cast<int>(w * w / 25);
            // A 20-pixel black frame on every side.
            const bool border = x < 20 || y < 20 || x >= w - 20 || y >= h - 20;
            row[x] = chip || logo || border ? 0 : 255;
        }
    }
}

void Resample(benchmark::State& state, unsigned w, unsigned h, unsigned W, unsigned H,
              CxImage::InterpolationMethod method) {
    xImage src;
    PhotoLike(src, w, h);
    xImage img;
    for (auto _ : state) {
        state.PauseTiming();
        // The copy is not timed but is needed because the operation changes img in place, and
        // Resample also changes its size; the next iteration must start from the source again.
        src.CopyTo(&img, true);
        state.ResumeTiming();
        img.Resample(W, H, method);
        // Keeps the compiler from dropping the work whose result is never read.
        benchmark::DoNotOptimize(img.GetBits());
    }
    // Items are output pixels, so items per second compare across sizes; 656 x 1016 gives 666,496
    // per iteration.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(W) * H);
}

// Only the height doubles here.
void BM_ResampleSinc_656x1016_to_656x2032(benchmark::State& s) { Resample(s, 656, 1016, 656, 2032, CxImage::IM_LANCZOS); }
void BM_ResampleSinc_1324x2112_to_656x1016(benchmark::State& s) { Resample(s, 1324, 2112, 656, 1016, CxImage::IM_LANCZOS); }
void BM_ResampleSinc_656x1016_to_1324x2112(benchmark::State& s) { Resample(s, 656, 1016, 1324, 2112, CxImage::IM_LANCZOS); }
void BM_ResampleBox_656x1016_to_1312x2032(benchmark::State& s) { Resample(s, 656, 1016, 1312, 2032, CxImage::IM_BOX); }
void BM_ResampleBox_1324x2112_to_656x1016(benchmark::State& s) { Resample(s, 1324, 2112, 656, 1016, CxImage::IM_BOX); }
BENCHMARK(BM_ResampleSinc_656x1016_to_656x2032)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleSinc_1324x2112_to_656x1016)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleSinc_656x1016_to_1324x2112)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleBox_656x1016_to_1312x2032)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleBox_1324x2112_to_656x1016)->Unit(benchmark::kMillisecond);

// The combined model's colour page: whiten around every non-white mask pixel.
void BM_CombiMask_Radius30(benchmark::State& state) {
    // The width and height come from the Args pairs registered below.
    const unsigned w = static_cast<unsigned>(state.range(0)), h = static_cast<unsigned>(state.range(1));
    xImage src, mask, img;
    PhotoLike(src, w, h);
    MaskWithEdges(mask, w, h);
    for (auto _ : state) {
        state.PauseTiming();
        src.CopyTo(&img, true);
        state.ResumeTiming();
        img.CombiMask(&mask, MASK_VALID_WHITE, 30, 255);
        benchmark::DoNotOptimize(img.GetBits());
    }
}
BENCHMARK(BM_CombiMask_Radius30)->Args({656, 1016})->Args({1324, 2112})->Unit(benchmark::kMillisecond);

void BM_CombiMask_Radius0(benchmark::State& state) {
    xImage src, mask, img;
    PhotoLike(src, 656, 1016);
    MaskWithEdges(mask, 656, 1016);
    for (auto _ : state) {
        state.PauseTiming();
        src.CopyTo(&img, true);
        state.ResumeTiming();
        // The same call as the 656 x 1016 Radius30 run with the third argument 0, so the two runs
        // differ only in that argument.
        img.CombiMask(&mask, MASK_VALID_WHITE, 0, 255);
        benchmark::DoNotOptimize(img.GetBits());
    }
}
BENCHMARK(BM_CombiMask_Radius0)->Unit(benchmark::kMillisecond);

// The combined model's erase mask: grow the white area by the margin.
void BM_EnlargeWhite_Radius30(benchmark::State& state) {
    const unsigned w = static_cast<unsigned>(state.range(0)), h = static_cast<unsigned>(state.range(1));
    xImage src, img;
    MaskWithEdges(src, w, h);
    for (auto _ : state) {
        state.PauseTiming();
        src.CopyTo(&img, true);
        state.ResumeTiming();
        img.EnlargeWhite(30, 255);
        benchmark::DoNotOptimize(img.GetBits());
    }
}
BENCHMARK(BM_EnlargeWhite_Radius30)->Args({656, 1016})->Args({1324, 2112})->Unit(benchmark::kMillisecond);

// Page preparation's upright turn and centring.
void BM_RotateMinus90_1016x656(benchmark::State& state) {
    xImage src, img;
    // The source is landscape; a quarter turn swaps it to 656 x 1016.
    PhotoLike(src, 1016, 656);
    for (auto _ : state) {
        state.PauseTiming();
        src.CopyTo(&img, true);
        state.ResumeTiming();
        img.Rotate(-90);
        benchmark::DoNotOptimize(img.GetBits());
    }
}
BENCHMARK(BM_RotateMinus90_1016x656)->Unit(benchmark::kMillisecond);

void BM_CenFormat_650x1000_to_656x1016(benchmark::State& state) {
    xImage src, img;
    PhotoLike(src, 650, 1000);
    for (auto _ : state) {
        state.PauseTiming();
        src.CopyTo(&img, true);
        state.ResumeTiming();
        // The source is 6 px narrower and 16 px shorter than the target format.
        img.CenFormat(656, 1016);
        benchmark::DoNotOptimize(img.GetBits());
    }
}
BENCHMARK(BM_CenFormat_650x1000_to_656x1016)->Unit(benchmark::kMillisecond);

}  // namespace
