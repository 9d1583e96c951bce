// libFuzzer target: a raster stream through the whole filter in this process,
// with the model, ribbon, options and printer replies taken from the input.
#include <cstddef>
#include <cstdint>

#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::FilterSandbox sandbox;
    sandbox.Run(data, size);
    return 0;
}
