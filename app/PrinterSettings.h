// The card settings each printer keeps (printer-scope options: installed
// printer and card details), stored beside PAPPL's state file so they
// survive restarts. Safe to use from every printer's thread.
#ifndef VORTAN_APP_PRINTERSETTINGS_H
#define VORTAN_APP_PRINTERSETTINGS_H

#include <map>
#include <mutex>
#include <string>

namespace app {

class PrinterSettings {
public:
    static PrinterSettings& Instance();

    // Reads the file (a missing file is an empty store) and keeps its path
    // for later saves; an empty path keeps settings in memory only.
    bool Open(const std::string& path);
    // Option name -> code for one printer; options never set are absent.
    std::map<std::string, int> Get(int printerId) const;
    // Replaces the printer's settings and saves the file.
    bool Set(int printerId, const std::map<std::string, int>& values);
    bool Remove(int printerId);

private:
    bool SaveLocked() const;

    mutable std::mutex m_lock;
    std::string m_path;
    std::map<int, std::map<std::string, int>> m_values;
};

}  // namespace app

#endif
