// The log folder is shared by every job, whoever runs it: CUPS runs the
// filter as lp, an administrator runs cupsfilter or the demo as root. Its
// layout lets both write the log and keeps everyone else from planting a file
// or a link where the log goes: owned by root (or lp), group lp, mode 2775.
#ifndef VORTAN_LOG_LOGFOLDER_H
#define VORTAN_LOG_LOGFOLDER_H

#include <string>

// Makes a missing folder (group lp and mode 2775 where the group can be lp,
// else mode 0755); an existing one is left as it is. True when
// the folder can be trusted with the log: a directory owned by root, by this
// user or by lp, not writable by others, writable by its group only when that
// group is lp, and a symbolic link to it made by one of those owners.
bool PrepareLogFolder(const std::string& folder);

// Empties the previous job's log `folder` + `name` before a job, in a folder
// PrepareLogFolder trusts. A log this user may not write (a job of root left
// it) is replaced by a new empty file; a link is never followed.
void ResetLogFile(const std::string& folder, const std::string& name);

#endif
