/*
 * Guards a PAPPL system with HTTP Basic login. CheckLogin lets IPP posts of job and read
 * operations through and checks every other request's password against the salted SHA-256 that
 * PAPPL stores. UseAdminPassword keeps a stored password; when none is stored it makes a random
 * one, writes it to a 0600 file beside the state file and stores its hash, and on both paths it
 * installs CheckLogin. UsePrivateSocketFolder picks the folder exported in SNAP_COMMON and, for
 * the server, creates it and requires it to belong to this user alone.
 */
#include "app/Security.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace app {

namespace {

// Operations any IPP client may send without a login: printing its own jobs
// and reading state. Everything else changes a printer or the system.
bool OpenOperation(ipp_op_t op) {
    // Any operation not listed here, such as pausing a printer or changing the system, falls to
    // the default case and needs the password.
    switch (op) {
    case IPP_OP_PRINT_JOB:
    case IPP_OP_PRINT_URI:
    case IPP_OP_VALIDATE_JOB:
    case IPP_OP_CREATE_JOB:
    case IPP_OP_SEND_DOCUMENT:
    case IPP_OP_SEND_URI:
    case IPP_OP_CANCEL_JOB:
    case IPP_OP_CANCEL_MY_JOBS:
    case IPP_OP_CLOSE_JOB:
    case IPP_OP_VALIDATE_DOCUMENT:
    case IPP_OP_GET_JOB_ATTRIBUTES:
    case IPP_OP_GET_JOBS:
    case IPP_OP_GET_PRINTER_ATTRIBUTES:
    case IPP_OP_GET_PRINTERS:
    case IPP_OP_GET_SYSTEM_ATTRIBUTES:
    case IPP_OP_GET_DOCUMENT_ATTRIBUTES:
    case IPP_OP_GET_DOCUMENTS:
    case IPP_OP_IDENTIFY_PRINTER:
    case IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS:
    case IPP_OP_CREATE_JOB_SUBSCRIPTIONS:
    case IPP_OP_CREATE_SYSTEM_SUBSCRIPTIONS:
    case IPP_OP_GET_SUBSCRIPTION_ATTRIBUTES:
    case IPP_OP_GET_SUBSCRIPTIONS:
    case IPP_OP_RENEW_SUBSCRIPTION:
    case IPP_OP_CANCEL_SUBSCRIPTION:
    case IPP_OP_GET_NOTIFICATIONS:
        return true;
    default:
        return false;
    }
}

// Different lengths return at once; otherwise the XOR of every byte pair is ORed together, so the
// whole string is read. Example: "ab" and "ac" leave diff = 'b' ^ 'c' = 1, false.
bool SameText(const char* a, const char* b) {
    const size_t n = strlen(a);
    if (n != strlen(b)) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// PAPPL keeps "salt~hex(SHA-256(salt:password))". Its own papplSystemHashPassword
// (1.3.1) takes the whole stored text as the salt, so the check is made here.
bool PasswordMatches(pappl_system_t* system, const char* password) {
    char stored[256] = "";
    papplSystemGetPassword(system, stored, sizeof stored);
    // The salt is the text before the first '~'; stored "s1~<hex>" and password "pw" hash "s1:pw".
    // Stored text without '~', an empty store among them, never matches.
    const char* tilde = strchr(stored, '~');
    if (!tilde) return false;
    const std::string salted = std::string(stored, static_cast<size_t>(tilde - stored)) + ":" + password;
    unsigned char digest[32];
    char hex[65];
    // cupsHashData returns the digest length, 32 bytes for SHA-256, which hex-encodes to 64
    // characters plus the terminator in hex.
    const bool hashed = cupsHashData("sha2-256", salted.data(), salted.size(), digest, sizeof digest) ==
                        static_cast<ssize_t>(sizeof digest);
    return hashed && cupsHashString(digest, sizeof digest, hex, sizeof hex) && SameText(hex, tilde + 1);
}

http_status_t CheckLogin(pappl_client_t* client, const char*, gid_t, void*) {
    http_t* http = papplClientGetHTTP(client);
    // An IPP request is an HTTP POST of application/ipp; a web form never is.
    const char* type = httpGetField(http, HTTP_FIELD_CONTENT_TYPE);
    // The prefix comparison also accepts a content type with parameters after "application/ipp".
    if (papplClientGetMethod(client) == HTTP_STATE_POST && type && strncmp(type, "application/ipp", 15) == 0 &&
        OpenOperation(papplClientGetOperation(client)))
        return HTTP_STATUS_CONTINUE;

    const char* header = httpGetField(http, HTTP_FIELD_AUTHORIZATION);
    // No Authorization header, or a scheme other than Basic, gets 401.
    if (!header || strncmp(header, "Basic ", 6) != 0) return HTTP_STATUS_UNAUTHORIZED;
    char text[512];
    // One byte of the buffer is held back for the terminator, and length is the decoded size on
    // return.
    int length = sizeof text - 1;
    httpDecode64_2(text, &length, header + 6);
    text[length < 0 ? 0 : length] = '\0';
    // Splits at the first colon, so the user name cannot hold one but the password can.
    char* colon = strchr(text, ':');
    if (!colon) return HTTP_STATUS_UNAUTHORIZED;
    *colon = '\0';
    const bool ok = PasswordMatches(papplClientGetSystem(client), colon + 1);
    // Wipes the decoded credentials from the stack once they are checked.
    memset(text, 0, sizeof text);
    if (!ok) {
        papplLogClient(client, PAPPL_LOGLEVEL_WARN, "Wrong administrator password.");
        return HTTP_STATUS_UNAUTHORIZED;
    }
    papplClientSetUsername(client, text[0] ? text : "admin");
    return HTTP_STATUS_CONTINUE;
}

// 20 letters and digits, with at least one of each kind (the rule of PAPPL's
// password form).
std::string NewPassword() {
    // 57 characters: 24 capitals, 25 small letters and 8 digits; each random byte picks one by
    // remainder, so byte 60 gives 60 % 57 = 3, 'D'.
    static const char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    const size_t n = sizeof kAlphabet - 1;
    for (;;) {
        unsigned char bytes[20];
        // An empty result is the failure signal that UseAdminPassword checks.
        if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return "";
        std::string password;
        for (unsigned char b : bytes) password += kAlphabet[b % n];
        bool upper = false, lower = false, digit = false;
        for (char c : password) {
            upper = upper || (c >= 'A' && c <= 'Z');
            lower = lower || (c >= 'a' && c <= 'z');
            digit = digit || (c >= '0' && c <= '9');
        }
        // Draws new bytes until the password holds a capital, a small letter and a digit.
        if (upper && lower && digit) return password;
    }
}

bool WritePasswordFile(const std::string& path, const std::string& password, std::string* error) {
    // Removes any older file first so the exclusive create can succeed; O_EXCL and O_NOFOLLOW make
    // the open fail if anything reappears at the path in between.
    unlink(path.c_str());
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = "Unable to create " + path + ": " + strerror(errno);
        return false;
    }
    const std::string line = password + "\n";
    const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    const bool closed = close(fd) == 0;
    // A short write or failed close removes the file so no partial password is left.
    if (!written || !closed) {
        *error = "Unable to write " + path;
        unlink(path.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool UsePrivateSocketFolder(const char* name, bool server) {
    std::string folder;
    // Order: SNAP_COMMON if set, then /run/<name> for root, then XDG_RUNTIME_DIR/<name>, then
    // TMPDIR or /tmp with "<name>-<uid>", for example /tmp/<name>-1000 for user 1000.
    if (const char* set = getenv("SNAP_COMMON"); set && *set) {
        folder = set;
    } else {
        if (getuid() == 0) {
            folder = std::string("/run/") + name;
        } else if (const char* runtime = getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
            folder = std::string(runtime) + "/" + name;
        } else {
            const char* tmp = getenv("TMPDIR");
            folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "-" + std::to_string(getuid());
        }
        // Exported so that later readers of SNAP_COMMON, in this process and its children, find
        // the same folder.
        setenv("SNAP_COMMON", folder.c_str(), 1);
    }
    // A client only needs the path; only the server creates and checks the folder.
    if (!server) return true;
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        fprintf(stderr, "%s: unable to create %s: %s\n", name, folder.c_str(), strerror(errno));
        return false;
    }
    struct stat info;
    // lstat refuses a symbolic link; a mode such as 0755 leaves 0755 & 077 = 055, not 0, and is
    // refused.
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
        (info.st_mode & 077) != 0) {
        fprintf(stderr, "%s: %s must be a folder of this user's alone (mode 0700)\n", name, folder.c_str());
        return false;
    }
    return true;
}

bool UseAdminPassword(pappl_system_t* system, const std::string& stateFile, std::string* error) {
    const std::string path = stateFile + ".password";
    char stored[256] = "";
    papplSystemGetPassword(system, stored, sizeof stored);
    if (!stored[0]) {
        const std::string password = NewPassword();
        char hash[256];
        // A null salt lets PAPPL choose one for the hash.
        if (password.empty() || !papplSystemHashPassword(system, nullptr, password.c_str(), hash, sizeof hash)) {
            *error = "Unable to make an administrator password";
            return false;
        }
        if (!WritePasswordFile(path, password, error)) return false;
        // The hash is stored only after the file is written, so a failed write leaves no password
        // set.
        papplSystemSetPassword(system, hash);
        papplLog(system, PAPPL_LOGLEVEL_INFO, "New administrator password in \"%s\".", path.c_str());
    } else {
        // Changed on the web page since: the file no longer tells the truth.
        std::ifstream in(path);
        std::string password;
        // The file is removed only when its first line no longer matches; a matching or unreadable
        // file is kept.
        if (in && std::getline(in, password) && !PasswordMatches(system, password.c_str())) unlink(path.c_str());
    }
    papplSystemSetAuthCallback(system, "Basic", CheckLogin, nullptr);
    return true;
}

}  // namespace app
