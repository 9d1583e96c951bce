// libFuzzer target: bitmap and PNG files through xImage::Load.
#include <cstddef>
#include <cstdint>

#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RunBitmap(data, size);
    return 0;
}
