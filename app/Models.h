// The printer application's models: what differs between them is data.
#ifndef VORTAN_APP_MODELS_H
#define VORTAN_APP_MODELS_H

#include "Job/JobDefs.h"

namespace app {

// A card page the family's PPD offers, in hundredths of millimetres, sized
// so that the page at the family's resolution has the pixel count of the
// standard canvas the pipeline centres pages on.
struct CardMedia {
    const char* pwgName;  // self-describing PWG 5101.1 name
    int width, length;
};

struct Model {
    const char* driver;       // "vortan-170"
    const char* description;  // "VORTAN Marlo"
    printer_e code;
    family_e family;
    CardMedia media;
    int resolution;  // page resolution, dpi (both axes)
    bool twoSided;
};

const Model* FindModel(const char* driver);
const Model* Models(int* count);

}  // namespace app

#endif
