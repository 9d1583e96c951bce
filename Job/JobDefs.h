// Enumerations shared by the whole filter. They travel as plain integers:
// their values are those of the PPD options and of the bytes on the wire.
#ifndef VORTAN_JOB_JOBDEFS_H
#define VORTAN_JOB_JOBDEFS_H

enum printer_e {
    PRINTER_MARLO = 170,
    PRINTER_SABLE = 171,
    PRINTER_PINDAR = 172,
    PRINTER_OSTREL = 173,
    PRINTER_VELIN = 174,
    PRINTER_BRASK = 180,
    PRINTER_FENNIC = 181,
    PRINTER_TAMSIN = 190,
};

enum rbn_type_e {
    RBN_YMCK = 0,
    RBN_YMCKK = 1,
    RBN_YMCK_HALF = 2,
    RBN_YMCKO = 4,
    RBN_YMCKH = 5,
    RBN_YMCFK = 6,
    RBN_YMCKI = 7,
    RBN_K = 10,
    RBN_YMCKO_HALF = 13,
    RBN_YMCS = 24,
    RBN_YMCSK = 25,
    RBN_YMCKS = 26,
    RBN_YMCKSI = 28,
    RBN_YMCWK = 32,
    RBN_K2_PLASTIC = 35,
    RBN_K3_PAPER = 36,
    RBN_S = 39,
    RBN_S2 = 40,
    RBN_W = 41,
    RBN_W2 = 42,
    RBN_MAX = 43,
};

enum dpi_mode_e { DPI_MODE_NONE = 0, DPI_MODE_300 = 1, DPI_MODE_600 = 2, DPI_MODE_1200 = 4 };

typedef int card_type_e;       // 0..1, retransfer card type
typedef int send_card_type_e;  // on the wire
typedef int print_type_e;
typedef int print_side_type_e;
typedef int rw_card_type_e;    // 0..5
typedef int rw_card_input_e;   // 0..2
typedef int rw_card_output_e;  // 0..1
typedef int rw_erasing_e;      // 0..6, erase pattern

enum { FRONT = 0, BACK = 1 };

// The four model families.
enum family_e { FAMILY_NONE = 0, FAMILY_MARLO, FAMILY_SABLE, FAMILY_CORVO, FAMILY_TAMSIN };

family_e FamilyOf(int printer);
bool IsKnownPrinter(int printer);

#endif
