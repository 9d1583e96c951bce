#include "Log/LogFolder.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// CUPS's user and group for filters and backends (User/Group in cups-files.conf).
const char kCupsUser[] = "lp";
const mode_t kSharedMode = 02775;  // setgid: files made inside belong to group lp
const mode_t kPrivateMode = 0755;

bool LookUpGroup(gid_t* gid) {
    struct group* gr = getgrnam(kCupsUser);
    if (!gr) return false;
    *gid = gr->gr_gid;
    return true;
}

bool TrustedOwner(uid_t owner) {
    if (owner == 0 || owner == geteuid()) return true;
    struct passwd* pw = getpwnam(kCupsUser);
    return pw && pw->pw_uid == owner;
}

// The layout of a folder this process made.
void ApplyLayout(int fd, const struct stat& st) {
    gid_t lp;
    bool haveLp = LookUpGroup(&lp);
    if (haveLp && geteuid() == 0 && st.st_gid != lp) {
        if (fchown(fd, static_cast<uid_t>(-1), lp) != 0) haveLp = false;
    } else if (haveLp && geteuid() != 0 && st.st_gid != lp) {
        haveLp = false;  // another group: only its owner writes it
    }
    fchmod(fd, haveLp ? kSharedMode : kPrivateMode);
}

bool Trusted(const struct stat& st) {
    if (!S_ISDIR(st.st_mode) || !TrustedOwner(st.st_uid)) return false;
    if (st.st_mode & S_IWOTH) return false;
    gid_t lp;
    return !(st.st_mode & S_IWGRP) || (LookUpGroup(&lp) && st.st_gid == lp);
}

// Every missing parent, one component after the other, as the log kit does.
void MakeParents(const std::string& dir) {
    for (size_t pos = 1; pos < dir.size(); ++pos) {
        if (dir[pos] != '/') continue;
        std::string part = dir.substr(0, pos);
        struct stat st;
        if (stat(part.c_str(), &st) != 0) mkdir(part.c_str(), 0777);
    }
}

}  // namespace

bool PrepareLogFolder(const std::string& folder) {
    std::string dir = folder;
    std::replace(dir.begin(), dir.end(), '\\', '/');
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir.empty()) return false;
    MakeParents(dir);

    bool made = false;
    struct stat link;
    if (lstat(dir.c_str(), &link) != 0) {
        if (errno != ENOENT) return false;
        // Private until it has its final mode and group.
        made = mkdir(dir.c_str(), 0700) == 0;
        if (!made && errno != EEXIST) return false;
        if (lstat(dir.c_str(), &link) != 0) return false;
    }
    // A link only leads somewhere when one of the trusted owners made it.
    const bool isLink = S_ISLNK(link.st_mode);
    if (isLink && !TrustedOwner(link.st_uid)) return false;

    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    if (ok && made && !isLink && S_ISDIR(st.st_mode) && st.st_uid == geteuid()) {
        ApplyLayout(fd, st);
        ok = fstat(fd, &st) == 0;
    }
    close(fd);
    return ok && Trusted(st);
}

void ResetLogFile(const std::string& folder, const std::string& name) {
    if (!PrepareLogFolder(folder)) return;
    std::string file = folder + name;
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    int fd = open(file.c_str(), flags | O_TRUNC, 0644);
    if (fd < 0 && (errno == EACCES || errno == EPERM)) {
        // Only those who may write the folder get here; the old file goes.
        if (unlink(file.c_str()) == 0) fd = open(file.c_str(), flags | O_EXCL, 0644);
    }
    if (fd >= 0) close(fd);
}
