// libFuzzer target: a mask file fitted to a panel and combined with it, as
// the ribbons do with their special-panel masks.
#include <cstddef>
#include <cstdint>

#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RunMask(data, size);
    return 0;
}
