// A printer's "Card Settings" web page: every printer setting of its model
// (installed printer and card details), behind PAPPL's authorisation and
// its protection against cross-site form posts.
#ifndef VORTAN_APP_WEBSETTINGS_H
#define VORTAN_APP_WEBSETTINGS_H

#include <pappl/pappl.h>

namespace app {

// Adds the page and its link to the printer's web pages.
void AddSettingsPage(pappl_printer_t* printer);

}  // namespace app

#endif
