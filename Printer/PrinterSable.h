// The rewritable printer: settings, the rewritable image, card out. Two-sided
// cards are not supported by the printer; the job frame refuses such jobs.
#ifndef VORTAN_PRINTER_PRINTERSABLE_H
#define VORTAN_PRINTER_PRINTERSABLE_H

#include "Printer/CardPrinter.h"

class PrinterSable : public CardPrinter {
public:
    using CardPrinter::CardPrinter;
    bool PrintSimplex() override;
    void PrintSettings();
};

#endif
