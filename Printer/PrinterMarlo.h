// Direct-to-card colour printers: feed, panels of each side, eject.
#ifndef VORTAN_PRINTER_PRINTERMARLO_H
#define VORTAN_PRINTER_PRINTERMARLO_H

#include "Printer/CardPrinter.h"

class PrinterMarlo : public CardPrinter {
public:
    using CardPrinter::CardPrinter;
    bool PrintSimplex() override;
    bool PrintDuplexNormal() override;
};

#endif
