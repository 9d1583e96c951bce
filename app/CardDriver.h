// The PAPPL side of every model: the driver callback that describes a
// printer, and the raster callbacks that feed its pages to the card pipeline.
#ifndef VORTAN_APP_CARDDRIVER_H
#define VORTAN_APP_CARDDRIVER_H

#include <pappl/pappl.h>

#include <map>
#include <string>

namespace app {

struct Model;

bool DriverCallback(pappl_system_t* system, const char* driverName, const char* deviceUri,
                    const char* deviceId, pappl_pr_driver_data_t* data, ipp_t** attrs, void* cbdata);

// The printer's model, from its driver name.
const Model* PrinterModel(pappl_printer_t* printer);

// Raster callbacks, also driven by the document filter for PDF and PostScript.
bool StartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool StartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
bool WriteLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned y,
               const unsigned char* line);
bool EndPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
bool EndJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);

// Stops the printer's job in progress (all of them for jobId 0) at its next
// checkpoint and waits until it has let go of the device; false on time-out.
bool StopJobs(pappl_printer_t* printer, int jobId);

// Shows the installed ribbon as the printer's supply.
void UpdateSupplies(pappl_printer_t* printer);

// Whether a card job holds a printer now.
bool JobsActive();

}  // namespace app

#endif
