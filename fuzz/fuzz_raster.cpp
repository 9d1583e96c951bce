// libFuzzer target: the raster stream's page headers and the job's options
// (model, ribbon, PPD choices, printer replies), without the image work: each
// page is checked and its rows read, then the next page follows. Input layout
// as for fuzz_filter.
#include <cstddef>
#include <cstdint>

#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::FilterSandbox sandbox(true);
    sandbox.Run(data, size);
    return 0;
}
