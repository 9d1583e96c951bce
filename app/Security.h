// Who may change a printer or the system. Printing and reading stay open;
// every other IPP operation and every guarded web page asks for a login.
#pragma once

#include <pappl/pappl.h>

#include <string>

namespace app {

// PAPPL trusts every client of its domain socket without a login, and
// libcups makes the socket mode 0777: keep it in a folder of the service's
// own (PAPPL takes the folder from SNAP_COMMON). The server creates the folder
// and refuses one that others can enter; the sub-commands only point at it.
bool UsePrivateSocketFolder(const char* name, bool server);

// Without a PAM service: the administrator password, made at the first start
// (only its hash is kept in the state; the password itself goes to
// `<stateFile>.password`, mode 0600), checked by HTTP Basic (any user name)
// for web pages and IPP operations other than printing and reading.
bool UseAdminPassword(pappl_system_t* system, const std::string& stateFile, std::string* error);

}  // namespace app
