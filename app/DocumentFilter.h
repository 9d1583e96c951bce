// PDF and PostScript documents: Ghostscript renders the pages at the
// printer's card size and resolution, and the pages go through the same
// raster callbacks as every other document.
#ifndef VORTAN_APP_DOCUMENTFILTER_H
#define VORTAN_APP_DOCUMENTFILTER_H

#include <pappl/pappl.h>

namespace app {

bool RenderDocument(pappl_job_t* job, pappl_device_t* device, void* data);

}  // namespace app

#endif
