#include "study/card_folder.h"

#include <cerrno>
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

// Removes the entry `name` of the folder open as `parent` (shown as `path`). Returns false
// when something of it is left.
bool RemoveEntry(int parent, const std::string& name, const std::filesystem::path& path,
                 std::vector<RemovalFailure>& failures)
{
    struct stat st {};
    if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return true;
        failures.push_back({path, Reason(errno)});
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT)
            return true;
        failures.push_back({path, Reason(errno)});
        return false;
    }
    // A folder: opened without following a link that took its place meanwhile.
    const int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        failures.push_back({path, Reason(errno)});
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
        whole = RemoveEntry(dirfd(dir.get()), child, path / child, failures) && whole;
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
    RemoveEntry(parent, name, patientDataFolder / name, failures);
    close(parent);
    return failures;
}
