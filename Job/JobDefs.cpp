/*
 * Maps each printer code to its model family. Any code outside the eight listed falls to
 * FAMILY_NONE, which is how IsKnownPrinter rejects an unknown model.
 */
#include "Job/JobDefs.h"

family_e FamilyOf(int printer) {
    switch (printer) {
    case PRINTER_MARLO:
    case PRINTER_PINDAR:
    case PRINTER_OSTREL:
    case PRINTER_VELIN:
        return FAMILY_MARLO;
    case PRINTER_SABLE:
        return FAMILY_SABLE;
    case PRINTER_BRASK:
    case PRINTER_FENNIC:
        return FAMILY_CORVO;
    case PRINTER_TAMSIN:
        return FAMILY_TAMSIN;
    default:
        return FAMILY_NONE;
    }
}

bool IsKnownPrinter(int printer) { return FamilyOf(printer) != FAMILY_NONE; }
