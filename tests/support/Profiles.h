// ICC profiles made at run time with Little CMS, as the bytes of a file.
#ifndef VORTAN_TESTS_PROFILES_H
#define VORTAN_TESTS_PROFILES_H

#include <vector>

namespace fixtures {

// A printer profile made of a colour table with curves around it, as a
// measured one is: the kind whose transform is slow to build and is kept.
// The table darkens sRGB's channel k by the power gamma + 0.1 k, so each
// gamma gives other bytes and colours. With the curves on the PCS side
// instead (deviceCurves false, an odd profile) Little CMS optimizes the
// transform into a bare table, which cannot be kept exactly.
std::vector<unsigned char> TableProfile(double gamma = 1.1, bool deviceCurves = true);
std::vector<unsigned char> SrgbProfile();

}  // namespace fixtures

#endif
