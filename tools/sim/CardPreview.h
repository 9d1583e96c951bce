// Pictures of what a decoded stream puts on each card side: the colour
// panels mixed back into RGB, black dots, and the rewritable image.
#ifndef VORTAN_TOOLS_CARDPREVIEW_H
#define VORTAN_TOOLS_CARDPREVIEW_H

#include <cstdint>
#include <string>
#include <vector>

#include "Command/StreamDecoder.h"

namespace sim {

struct SidePreview {
    int card = 0;        // 1-based
    int side = 0;        // 0 front, 1 back
    unsigned width = 0;  // pixels
    unsigned height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3, top row first
};

// One preview per card side that received any panel.
std::vector<SidePreview> BuildPreviews(const std::vector<decoder::DecodedCommand>& cmds);
bool WriteRgbPng(const SidePreview& preview, const std::string& path, std::string* err);
// Writes "<prefix>card<N>-front.png" / "-back.png"; returns the files written.
std::vector<std::string> WritePreviews(const std::vector<decoder::DecodedCommand>& cmds,
                                       const std::string& prefix, std::string* err);

}  // namespace sim

#endif
