// The combined printer: a colour layer from a colour ribbon and a rewritable
// layer on the same card.
#ifndef VORTAN_PRINTER_PRINTERTAMSIN_H
#define VORTAN_PRINTER_PRINTERTAMSIN_H

#include "Printer/CardPrinter.h"

class PrinterTamsin : public CardPrinter {
public:
    using CardPrinter::CardPrinter;
    bool PrintSimplex() override;
    bool PrintDuplexNormal() override;
    bool SetRibbon(xImage* page) override;
    using CardPrinter::SetRibbon;

    void PrintSettings();
    bool PrintMarloFront();
    bool PrintRWFront();
};

#endif
