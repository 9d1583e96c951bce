#include "Image/ximage.h"

bool xImage::CombiMask(xImage*, mask_valid_t, int, unsigned char) { return false; }
bool xImage::EnlargeWhite(int, unsigned char) { return false; }
bool xImage::SetNeighborEmpty(unsigned char*, int, int, int, int, int, int, unsigned char) { return false; }
bool xImage::SetHDirectEmpty(unsigned char*, int, int, int, int, int, int, unsigned char) { return false; }
bool xImage::NearPixel(const unsigned char*, int, int, int, int, unsigned char) { return false; }
