// Built colour transforms kept across jobs in a cache folder.
//
// Building a transform into a colour-table printer profile costs Little CMS
// more than a whole one-card job's other image work, and every job of a
// printer builds the same one. An entry keeps the transform's optimized tables
// as a device link, with the exact bytes of the two profiles and every setting
// it was built with; a job finding a sound entry for its profiles opens the
// link instead of building the transform again.
//
// An entry is only written after the link, opened again, gave the same bytes
// as the built transform for a broad set of colours; a pair of profiles whose
// transform cannot be kept that way gets an entry saying so, so later jobs
// build it directly without trying again.
#ifndef VORTAN_IMAGE_TRANSFORMSTORE_H
#define VORTAN_IMAGE_TRANSFORMSTORE_H

#include <lcms2.h>

#include <cstdint>
#include <string>
#include <vector>

namespace transform_store {

// What a transform is built from: both profiles' bytes and the settings.
struct Key {
    const std::vector<unsigned char>& in;
    const std::vector<unsigned char>& out;
    uint32_t inFormat;
    uint32_t outFormat;
    uint32_t intent;
    uint32_t flags;
};

enum class Found {
    kNone,        // no sound entry: build the transform (and Save it)
    kTransform,   // `xf` holds the transform, equal to a built one
    kNotKept,     // this transform cannot be kept: build it, do not Save
};

// Entries kept at most; the oldest go first.
constexpr size_t kMaxEntries = 8;

// The cache folder CUPS gives the filter, else the one set below, or "".
std::string CacheDir();

// A program CUPS does not run (the printer application) keeps its entries in
// dir, made readable by the owner alone when missing. Called before any job
// runs; false when dir cannot be used (jobs then build their transforms).
bool SetOwnCacheDir(const std::string& dir);

// Looks for key's entry in dir. A damaged, stale or foreign entry counts as
// none. The caller owns a returned transform.
Found Load(const std::string& dir, const Key& key, cmsHTRANSFORM& xf);

// Keeps `built`, made from key, in dir; the entry appears whole or not at all.
// False when nothing could be written (the job goes on without the cache).
bool Save(const std::string& dir, const Key& key, cmsHTRANSFORM built);

// Where key's entry lives in dir.
std::string EntryPath(const std::string& dir, const Key& key);

}  // namespace transform_store

#endif
