// vortan-printer-app: the printer application for VORTAN card printers.
// Its command line is PAPPL's: `vortan-printer-app server`, `add`, `submit`,
// `status`, `drivers`, ... with options such as `-o server-port=N`.
#include <malloc.h>
#include <pappl/pappl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Image/TransformStore.h"
#include "Job/JobInfo.h"
#include "app/CardDriver.h"
#include "app/DocumentFilter.h"
#include "app/Models.h"
#include "app/PrinterSettings.h"
#include "app/Security.h"
#include "app/SimDevice.h"
#include "app/WebSettings.h"

namespace {

const char kName[] = "vortan-printer-app";
// Only the server listens and logs to standard error; the other
// sub-commands build the system just to read its drivers.
bool g_server = false;
const char kVersion[] = "1.0.0";
// The largest decoded image (width x height x colours) a job may send.
const size_t kMaxImageBytes = 128u << 20;

std::vector<pappl_pr_driver_t>& Drivers() {
    static std::vector<pappl_pr_driver_t> drivers;
    if (drivers.empty()) {
        int count = 0;
        const app::Model* models = app::Models(&count);
        for (int i = 0; i < count; ++i)
            drivers.push_back({models[i].driver, models[i].description, nullptr, nullptr});
    }
    return drivers;
}

const char* Option(const char* name, int num, cups_option_t* options, const char* def) {
    const char* value = cupsGetOption(name, num, options);
    return value && *value ? value : def;
}

pappl_loglevel_t LogLevel(const char* name) {
    static const struct {
        const char* name;
        pappl_loglevel_t level;
    } kLevels[] = {{"debug", PAPPL_LOGLEVEL_DEBUG}, {"info", PAPPL_LOGLEVEL_INFO},
                   {"warn", PAPPL_LOGLEVEL_WARN},   {"error", PAPPL_LOGLEVEL_ERROR},
                   {"fatal", PAPPL_LOGLEVEL_FATAL}};
    for (const auto& l : kLevels)
        if (strcmp(name, l.name) == 0) return l.level;
    return PAPPL_LOGLEVEL_INFO;
}

// Where the printers and their settings are kept between runs: the
// service's folder as root, the user's own otherwise.
std::string DefaultStateFile() {
    if (getuid() == 0) return std::string("/var/lib/") + kName + ".state";
    const char* home = getenv("HOME");
    if (home && *home) return std::string(home) + "/.config/" + kName + ".state";
    return std::string(papplGetTempDir()) + "/" + kName + std::to_string(getuid()) + ".state";
}

void PrinterCreated(pappl_printer_t* printer, void*) {
    app::AddSettingsPage(printer);
    app::UpdateSupplies(printer);
}

std::string& StateFile() {
    static std::string path;
    return path;
}

// The state holds the administrator password's hash: the service's alone,
// also when an older version left it readable.
// The system stays locked while it iterates: collect first, set up after.
void CollectPrinter(pappl_printer_t* printer, void* data) {
    static_cast<std::vector<pappl_printer_t*>*>(data)->push_back(printer);
}

// Whether a printer is printing, asked without holding the system's lock.
bool Printing(pappl_system_t* system) {
    if (app::JobsActive()) return true;
    std::vector<pappl_printer_t*> printers;
    papplSystemIteratePrinters(system, CollectPrinter, &printers);
    for (pappl_printer_t* printer : printers)
        if (papplPrinterGetState(printer) == IPP_PSTATE_PROCESSING) return true;
    return false;
}

// PAPPL 1.3.1 saves with the system locked and then locks each printer,
// while a print request it turns away ("busy") or aborts on receipt holds its
// printer and waits for the system: saving while jobs arrive can deadlock the
// server, and PAPPL asks to save after every new job (its job counters). So
// the state is saved once no printer prints (PAPPL asks again until then),
// and at shutdown. Saying "saved" without saving would lose the job
// counters: PAPPL would not ask again, not even at shutdown.
bool SaveState(pappl_system_t* system, void*) {
    if (!papplSystemIsShutdown(system) && Printing(system)) return false;
    return papplSystemSaveState(system, StateFile().c_str()) && chmod(StateFile().c_str(), 0600) == 0;
}

pappl_system_t* CreateSystem(int num, cups_option_t* options, void*) {
    const char* port = Option("server-port", num, options, "8000");
    char* end = nullptr;
    long portNumber = strtol(port, &end, 10);
    if (*end || portNumber < 0 || portNumber > 65535) {
        fprintf(stderr, "%s: bad server-port \"%s\"\n", kName, port);
        return nullptr;
    }
    const char* spool = Option("spool-directory", num, options, nullptr);
    const char* logFile = Option("log-file", num, options, g_server ? "-" : "/dev/null");
    const char* authService = Option("auth-service", num, options, nullptr);
    // Loopback only unless the administrator names another address.
    const char* listen = Option("listen-hostname", num, options, "localhost");
    StateFile() = Option("state-file", num, options, DefaultStateFile().c_str());
    // Masks and colour profiles, one folder per model as for the filter.
    if (const char* root = Option("config-root", num, options, nullptr)) {
        std::string folder = root;
        if (folder.back() != '/') folder += '/';
        JobInfo::SetDefaultConfigRoot(folder);
    }

    // Served on loopback alone, the service needs no TLS; on a network it
    // keeps PAPPL's.
    const bool loopback = strcmp(listen, "localhost") == 0 || strcmp(listen, "127.0.0.1") == 0 ||
                          strcmp(listen, "::1") == 0;
    int soptions = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG |
                   PAPPL_SOPTIONS_WEB_SECURITY;
    if (loopback) soptions |= PAPPL_SOPTIONS_NO_TLS;
    pappl_system_t* system =
        papplSystemCreate(static_cast<pappl_soptions_t>(soptions), "VORTAN Card Printers", static_cast<int>(portNumber),
                          "_print,_universal", spool, logFile,
                          LogLevel(Option("log-level", num, options, "info")), authService, false);
    if (!system) return nullptr;
    // The spool holds the users' documents: the service's alone.
    struct stat info;
    if (g_server && spool && stat(spool, &info) == 0 && info.st_uid == geteuid()) chmod(spool, 0700);
    if (g_server && !papplSystemAddListeners(system, listen)) {
        fprintf(stderr, "%s: unable to listen on %s port %ld\n", kName, listen, portNumber);
        papplSystemDelete(system);
        return nullptr;
    }
    if (const char* group = Option("admin-group", num, options, nullptr))
        papplSystemSetAdminGroup(system, group);
    if (const char* host = Option("server-hostname", num, options, nullptr))
        papplSystemSetHostName(system, host);

    std::vector<pappl_pr_driver_t>& drivers = Drivers();
    papplSystemSetPrinterDrivers(system, static_cast<int>(drivers.size()), drivers.data(), nullptr,
                                 PrinterCreated, app::DriverCallback, nullptr);
    papplSystemAddMIMEFilter(system, "application/pdf", "image/pwg-raster", app::RenderDocument, nullptr);
    papplSystemAddMIMEFilter(system, "application/postscript", "image/pwg-raster", app::RenderDocument,
                             nullptr);
    app::RegisterSimDevice();
    // PAPPL decodes a JPEG or PNG whole before it scales it to the card; with
    // its default limit a 16384 x 16384 JPEG of 20 KB took 800 MB. A card
    // needs far less: a 40-megapixel photo still fits.
    papplSystemSetMaxImageSize(system, kMaxImageBytes, 0, 0);
    papplSystemSetFooterHTML(system, "VORTAN card printers");
    pappl_version_t version = {};
    snprintf(version.name, sizeof version.name, "%s", kName);
    snprintf(version.sversion, sizeof version.sversion, "%s", kVersion);
    version.version[0] = 1;
    papplSystemSetVersions(system, 1, &version);

    const std::string settings = StateFile() + ".cards";
    app::PrinterSettings::Instance().Open(settings);
    // Built colour transforms are kept next to the state: the first job after
    // a restart loads them instead of building them.
    if (g_server) transform_store::SetOwnCacheDir(StateFile() + ".transforms");
    papplSystemLoadState(system, StateFile().c_str());
    std::vector<pappl_printer_t*> loaded;
    papplSystemIteratePrinters(system, CollectPrinter, &loaded);
    for (pappl_printer_t* printer : loaded) PrinterCreated(printer, nullptr);
    papplSystemSetSaveCallback(system, SaveState, nullptr);
    std::string error;
    if (g_server && !authService) {
        if (!app::UseAdminPassword(system, StateFile(), &error) || !SaveState(system, nullptr)) {
            fprintf(stderr, "%s: %s\n", kName, error.empty() ? "unable to save the state" : error.c_str());
            papplSystemDelete(system);
            return nullptr;
        }
    }
    return system;
}

}  // namespace

int main(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') {
            // Options that take a value: skip it.
            if (strchr("adjmnouv", argv[i][1]) && argv[i][1] && !argv[i][2]) ++i;
            continue;
        }
        g_server = strcmp(argv[i], "server") == 0;
        break;
    }
    // The server's files (state, settings, spool) are its own.
    if (g_server) umask(077);
    // Every job thread allocates its card's images (megabytes each). glibc
    // raises its mmap threshold to the largest block freed, after which such
    // images come from the per-thread arenas and stay there: with 25
    // printers at work the server kept 450 MiB and grew by 60 KiB a job.
    // A fixed threshold hands every image back when its job ends.
    if (g_server) mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    if (!app::UsePrivateSocketFolder(kName, g_server)) return 1;
    std::vector<pappl_pr_driver_t>& drivers = Drivers();
    return papplMainloop(argc, argv, kVersion, nullptr, static_cast<int>(drivers.size()),
                         drivers.data(), nullptr, app::DriverCallback, nullptr, nullptr,
                         CreateSystem, nullptr, nullptr);
}
