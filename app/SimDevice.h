// The simulated printer as a PAPPL device: "vortansim:/path/prefix" and
// "vortansim:/path/prefix?busy=N", the URI form of the CUPS backend. Each
// job's stream is stored as PREFIX-JOB.bin with its listing, panel PNGs and
// card previews; replies are read back wherever the pipeline waits for one.
#ifndef VORTAN_APP_SIMDEVICE_H
#define VORTAN_APP_SIMDEVICE_H

namespace app {

void RegisterSimDevice();
// The job whose stream the calling thread writes next (0: none).
void SetSimJob(int jobId);

}  // namespace app

#endif
