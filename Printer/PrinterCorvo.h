// Retransfer printers: panels go onto a film that is then transferred onto
// the card, optionally with a blank transfer before or after the content.
#ifndef VORTAN_PRINTER_PRINTERCORVO_H
#define VORTAN_PRINTER_PRINTERCORVO_H

#include "Printer/CardPrinter.h"

class PrinterCorvo : public CardPrinter {
public:
    using CardPrinter::CardPrinter;
    bool PrintSimplex() override;
    bool PrintDuplexNormal() override;

    bool TwiceTransBlankContent(bool back);
    bool TwiceTransContentBlank(bool back);
    bool PrintFront();
    bool PrintBack();
};

#endif
