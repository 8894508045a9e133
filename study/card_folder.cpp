#include "study/card_folder.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Reason(int error) { return std::strerror(error); }

struct CloseDir {
    void operator()(DIR* d) const { closedir(d); }
};

// Where a file system entry lies: its device and, where the kernel tells it, its mount.
struct Place {
    std::uint64_t device = 0;
    std::uint64_t mount = 0;
    bool mountKnown = false;
    bool mountRoot = false; // the entry is the root of a mount (a mount point)
};

// The place of `name` in the folder open as `parent` (`name` empty: the folder itself),
// without following a link. Returns errno on failure, 0 on success.
int PlaceOf(int parent, const char* name, Place& place, mode_t* mode)
{
    struct statx sx {};
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name ? 0 : AT_EMPTY_PATH);
    if (statx(parent, name, flags, STATX_TYPE | STATX_MNT_ID, &sx) != 0)
        return errno;
    place.device = (std::uint64_t{sx.stx_dev_major} << 32) | sx.stx_dev_minor;
    place.mountKnown = (sx.stx_mask & STATX_MNT_ID) != 0;
    place.mount = sx.stx_mnt_id;
    place.mountRoot = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    if (mode)
        *mode = sx.stx_mode;
    return 0;
}

// Whether the entry at `entry` is another file system mounted inside the folder at
// `folder` (a bind mount of the same file system included). The mount is compared where
// the kernel tells it: the devices alone can differ within one mount (an overlay gives
// files the devices of its layers).
bool MountedInside(const Place& folder, const Place& entry)
{
    if (entry.mountRoot)
        return true;
    if (entry.mountKnown && folder.mountKnown)
        return entry.mount != folder.mount;
    return entry.device != folder.device;
}

// Why a mount is left: a file system of another device, or a folder or file of the same
// file system bound there (the card's folder bound onto itself among them).
const char* MountedReason(const Place& folder, const Place& entry)
{
    return entry.device != folder.device ? "another file system is mounted there; it was left as it is"
                                         : "it is a mount point (a bind mount of the same file system); it was left as it is";
}

// Removes the entry `name` of the folder open as `parent` (at `parentPlace`, shown as
// `path`). Returns false when something of it is left. A file system mounted there is
// left whole: nothing of it is removed.
bool RemoveEntry(int parent, const Place& parentPlace, const std::string& name, const std::filesystem::path& path,
                 std::vector<RemovalFailure>& failures)
{
    Place place;
    mode_t mode = 0;
    if (const int error = PlaceOf(parent, name.c_str(), place, &mode); error != 0) {
        if (error == ENOENT)
            return true;
        failures.push_back({path, Reason(error)});
        return false;
    }
    if (MountedInside(parentPlace, place)) {
        failures.push_back({path, MountedReason(parentPlace, place)});
        return false;
    }
    if (!S_ISDIR(mode)) {
        if (unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT)
            return true;
        failures.push_back({path, Reason(errno)});
        return false;
    }
    // A folder: opened without following a link that took its place meanwhile, and checked
    // again once open, so that nothing mounted there meanwhile is entered.
    const int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        failures.push_back({path, Reason(errno)});
        return false;
    }
    Place opened;
    if (const int error = PlaceOf(fd, "", opened, nullptr); error != 0 || MountedInside(parentPlace, opened)) {
        close(fd);
        failures.push_back({path, error != 0 ? Reason(error) : MountedReason(parentPlace, opened)});
        return false;
    }
    std::unique_ptr<DIR, CloseDir> dir(fdopendir(fd));
    if (!dir) {
        const int error = errno;
        close(fd);
        failures.push_back({path, Reason(error)});
        return false;
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* e = readdir(dir.get())) {
        const std::string child = e->d_name;
        if (child != "." && child != "..")
            names.push_back(child);
    }
    if (errno != 0) {
        failures.push_back({path, Reason(errno)});
        return false;
    }
    bool whole = true;
    for (const std::string& child : names)
        whole = RemoveEntry(dirfd(dir.get()), opened, child, path / child, failures) && whole;
    dir.reset();
    if (unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT)
        return true;
    if (whole || (errno != ENOTEMPTY && errno != EEXIST))
        failures.push_back({path, Reason(errno)});
    return false;
}

} // namespace

std::vector<RemovalFailure> RemoveCardFolder(const std::filesystem::path& patientDataFolder, int code)
{
    std::vector<RemovalFailure> failures;
    const int parent = open(patientDataFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) {
        if (errno != ENOENT)
            failures.push_back({patientDataFolder / std::to_string(code), Reason(errno)});
        return failures;
    }
    const std::string name = std::to_string(code);
    Place place;
    if (const int error = PlaceOf(parent, "", place, nullptr); error != 0)
        failures.push_back({patientDataFolder / name, Reason(error)});
    else
        RemoveEntry(parent, place, name, patientDataFolder / name, failures);
    close(parent);
    return failures;
}
