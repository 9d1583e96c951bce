/*
 * Holds the fixed table of supported models, each pairing a driver name with its family, card
 * media, resolution and two-sided support. Models hands out the whole table and writes its size to
 * count; FindModel looks one model up.
 */
#include "app/Models.h"

#include <cstring>

namespace app {

namespace {

// Canvas sizes: 656 x 1016 and 648 x 1016 pixels at 300 dpi, 1324 x 2112 at 600 dpi.
const CardMedia kDirectCard = {"custom_vortan-card_55.55x86.03mm", 5555, 8603};
const CardMedia kRewritableCard = {"custom_vortan-rw-card_54.87x86.03mm", 5487, 8603};
const CardMedia kRetransferCard = {"custom_vortan-film-card_56.05x89.41mm", 5605, 8941};

const Model kModels[] = {
    {"vortan-170", "VORTAN Marlo", PRINTER_MARLO, FAMILY_MARLO, kDirectCard, 300, true},
    {"vortan-171", "VORTAN Sable", PRINTER_SABLE, FAMILY_SABLE, kRewritableCard, 300, false},
    {"vortan-172", "VORTAN Pindar", PRINTER_PINDAR, FAMILY_MARLO, kDirectCard, 300, true},
    {"vortan-173", "VORTAN Ostrel", PRINTER_OSTREL, FAMILY_MARLO, kDirectCard, 300, true},
    {"vortan-174", "VORTAN Velin", PRINTER_VELIN, FAMILY_MARLO, kDirectCard, 300, true},
    {"vortan-180", "VORTAN Brask", PRINTER_BRASK, FAMILY_CORVO, kRetransferCard, 600, true},
    {"vortan-181", "VORTAN Fennic", PRINTER_FENNIC, FAMILY_CORVO, kRetransferCard, 600, true},
    {"vortan-190", "VORTAN Tamsin", PRINTER_TAMSIN, FAMILY_TAMSIN, kDirectCard, 300, true},
};

}  // namespace

const Model* Models(int* count) {
    *count = static_cast<int>(sizeof(kModels) / sizeof(kModels[0]));
    return kModels;
}

// Linear search by exact driver name; null or an unknown name returns null, and a found pointer
// points into the static table, so it stays valid for the program's life.
const Model* FindModel(const char* driver) {
    if (!driver) return nullptr;
    for (const Model& m : kModels)
        if (strcmp(m.driver, driver) == 0) return &m;
    return nullptr;
}

}  // namespace app
