// libFuzzer target: printer command streams through decoder::DecodeStream.
#include <cstddef>
#include <cstdint>

#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RunDecoder(data, size);
    return 0;
}
