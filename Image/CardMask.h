// Mask bitmaps drawn from named zones of an ID-1 card (85.60 x 53.98 mm).
//
// Zones are measured in millimetres on the front of the card as the card
// standards draw it: landscape, from the left and the top edge. The bitmap
// holds the card the way the filter holds a landscape page once it has made
// it upright: a quarter turn clockwise, so the card's top edge runs down the
// right-hand side and its left edge along the top. The filter takes a mask of
// its page's size as it is, without turning or scaling it. (A landscape mask
// file would be turned the other way round from a landscape page, because a
// bitmap's rows run bottom-up and a raster's top-down, and land half a turn
// off.)
//
// The card is centred on the bitmap at the bitmap's resolution, as the filter
// centres a card-sized page; a zone edge on a card edge runs on to the edge
// of the bitmap, so "the whole card" leaves no unprinted border.
#ifndef VORTAN_IMAGE_CARDMASK_H
#define VORTAN_IMAGE_CARDMASK_H

#include <string>
#include <vector>

namespace cardmask {

constexpr double kCardWidthMm = 85.60;
constexpr double kCardHeightMm = 53.98;
constexpr double kDefaultChipMarginMm = 1.5;

// A rectangle on the card in millimetres: x from the left edge, y from the
// top edge, landscape.
struct MmRect {
    double x, y, w, h;
};

// A bitmap size the filter uses, portrait as the filter holds its pages.
struct Canvas {
    unsigned width, height, dpi;
};

// Pixels of the bitmap's landscape view (width = Canvas::height), left and
// top inclusive, right and bottom exclusive.
struct PixelBox {
    int left, top, right, bottom;
};

// 656x1016 and 648x1016 at 300 dpi, 1324x2112 at 600 dpi.
const std::vector<Canvas>& Canvases();
// "656x1016" and the like; false for a size the filter does not use.
bool FindCanvas(const std::string& text, Canvas* canvas);

// The zone's rectangles: "whole", "none" (no rectangle), "iso-chip",
// "afnor-chip", "magstripe". The chip margin widens the chip zones on every
// side. False for an unknown name or a negative margin.
bool ZoneRects(const std::string& name, double chipMarginMm, std::vector<MmRect>* rects);
// "x,y,w,h" in millimetres, w and h above 0; false otherwise.
bool ParseRect(const std::string& text, MmRect* rect);

// Where a rectangle lands, clipped to the bitmap. A pixel belongs to it when
// its centre does.
PixelBox ToPixels(const MmRect& rect, const Canvas& canvas);

// One byte per pixel of the bitmap as stored (row 0 is the bitmap's bottom
// line): 0 (black) inside any rectangle, 255 (white) elsewhere; the other way
// round with `invert`.
std::vector<unsigned char> Draw(const std::vector<MmRect>& rects, const Canvas& canvas,
                                bool invert);
// A 1-bit Windows bitmap (palette black, white) of what Draw gave.
bool WriteMask(const char* path, const std::vector<unsigned char>& pixels, const Canvas& canvas);

}  // namespace cardmask

#endif
