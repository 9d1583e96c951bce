// Pictures of what a decoded stream puts on each card side: the colour
// panels mixed back into RGB, black, silver and white layers, and the
// rewritable image, each placed where its band lies on the card and shown
// upright whatever order the printer takes the rows in.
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
    unsigned dpi = 0;
    std::vector<uint8_t> rgb;  // width * height * 3, top row first
};

// Which printer a stream is for, as far as the preview cares.
enum class CardFamily {
    Direct,      // direct-to-card (Marlo family, Tamsin): colour panels store the bottom row
                 // first, rewritable bitmaps the top row
    Retransfer,  // Corvo family (the stream has CardType commands): top row first
    Rewritable,  // Sable: rewritable bitmaps only, top row first
};
CardFamily FamilyOfStream(const std::vector<decoder::DecodedCommand>& cmds);

// One preview per card side that received any panel.
std::vector<SidePreview> BuildPreviews(const std::vector<decoder::DecodedCommand>& cmds);
bool WriteRgbPng(const SidePreview& preview, const std::string& path, std::string* err);
// Writes "<prefix>card<N>-front.png" / "-back.png"; returns the files written.
std::vector<std::string> WritePreviews(const std::vector<decoder::DecodedCommand>& cmds,
                                       const std::string& prefix, std::string* err);

}  // namespace sim

#endif
