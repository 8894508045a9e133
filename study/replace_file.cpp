#include "study/replace_file.h"

#include "study/descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <set>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Reason(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

fs::path FolderOf(const fs::path& target)
{
    const fs::path parent = target.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// Where the new content goes and what it takes of the old file. A symbolic link is
// written through: the file it names is replaced and the link stays (a dangling link is
// replaced itself). A replaced file keeps its mode, owner and group; a new file gets the
// mode a plain creation gives it (see NewFileMode). A folder, a device or a pipe under
// the name is never replaced.
struct Destination {
    fs::path path;
    bool exists = false;
    mode_t mode = 0;  // of the old file; for a new one, set once its temporary exists
    uid_t owner = 0;
    gid_t group = 0;
};

// Whether a plain write would be let through to the existing file: the system's answer
// for the process's effective ids (0 or the error number: EACCES, EROFS, EPERM for an
// immutable file), and for root, whom permission bits do not bind, EACCES when the file
// has no write bit at all.
int PlainWriteRefusal(const fs::path& file, mode_t mode)
{
    if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0)
        return errno;
    return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ? EACCES : 0;
}

Destination InspectTarget(const fs::path& target)
{
    Destination destination{target};
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0)
        return destination;
    if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        const fs::path resolved = fs::canonical(target, ec);
        if (ec || ::stat(resolved.c_str(), &st) != 0)
            return destination;
        destination.path = resolved;
    }
    if (S_ISDIR(st.st_mode))
        throw FileWriteError(target, FileWriteError::Step::Create, Reason(EISDIR));
    if (!S_ISREG(st.st_mode))
        throw FileWriteError(target, FileWriteError::Step::Create, "not a regular file");
    if (const int refusal = PlainWriteRefusal(destination.path, st.st_mode); refusal != 0)
        throw FileWriteError(target, FileWriteError::Step::Create, Reason(refusal));
    destination.exists = true;
    destination.mode = static_cast<mode_t>(st.st_mode & 07777);
    destination.owner = st.st_uid;
    destination.group = st.st_gid;
    return destination;
}

// "." + name + "." + six random characters + `suffix` in the target's folder; the name
// part is cut so the whole stays within the usual 255-byte limit of a file name.
constexpr char kHiddenChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";

fs::path HiddenName(const fs::path& target, const std::string& unique, const char* suffix)
{
    std::string name = target.filename().string();
    if (name.size() > 200)
        name.resize(200);
    return FolderOf(target) / ("." + name + "." + unique + suffix);
}

fs::path HiddenName(const fs::path& target, std::random_device& random, const char* suffix)
{
    std::string unique(6, 'x');
    for (char& c : unique)
        c = kHiddenChars[random() % (sizeof kHiddenChars - 1)];
    return HiddenName(target, unique, suffix);
}

// The six characters that mark a file kept aside by a batch: drawn from the file that
// replaces it (its device and inode number), so that once that file is under the name a
// later run knows the kept file for the batch's own. A user's file of such a name matches
// by chance once in 36^6.
std::string KeptMark(const struct stat& replacing)
{
    std::uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a over the two numbers
    for (const std::uint64_t v : {static_cast<std::uint64_t>(replacing.st_dev), static_cast<std::uint64_t>(replacing.st_ino)})
        for (int byte = 0; byte < 8; ++byte) {
            h ^= (v >> (8 * byte)) & 0xFF;
            h *= 0x100000001b3ull;
        }
    std::string mark(6, 'x');
    for (char& c : mark) {
        c = kHiddenChars[h % (sizeof kHiddenChars - 1)];
        h /= sizeof kHiddenChars - 1;
    }
    return mark;
}

// Creates a new file under a temporary name in the folder (never opening an existing
// file): its descriptor, or -1 with errno set. Its name goes to `created`.
int CreateUnderTemporaryName(const fs::path& destination, mode_t mode, std::random_device& random, fs::path& created)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        created = HiddenName(destination, random, ".tmp");
        const int fd = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// The umask, read without setting it (umask() tells it only by changing it for every
// thread of the process for a moment): Linux gives it in /proc/self/status. -1 when it
// cannot be read there.
int ReadUmask()
{
    Descriptor file(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return -1;
    std::string status;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        status.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t at = status.find("\nUmask:");
    if (at == std::string::npos)
        return -1;
    char* end = nullptr;
    const unsigned long mask = std::strtoul(status.c_str() + at + 7, &end, 8);
    return end != status.c_str() + at + 7 && mask <= 0777 ? static_cast<int>(mask) : -1;
}

// The mode a plain creation (open with `requested`: 0666, or a copy's source's
// permissions) gives a new file in the destination's folder: `requested` less the umask,
// unless the folder has a default access list, which then takes the umask's place. There
// (or where the umask cannot be read) an empty file is created under a temporary name and
// removed at once, and its mode is the answer: nothing is ever written into it. 0 or the
// error number.
int NewFileMode(const fs::path& destination, std::random_device& random, mode_t requested, mode_t& mode)
{
    const bool defaultAcl = ::getxattr(FolderOf(destination).c_str(), "system.posix_acl_default", nullptr, 0) > 0;
    if (const int mask = ReadUmask(); mask >= 0 && !defaultAcl) {
        mode = requested & ~static_cast<mode_t>(mask);
        return 0;
    }
    fs::path probe;
    Descriptor fd(CreateUnderTemporaryName(destination, requested, random, probe));
    if (fd.get() < 0)
        return errno;
    struct stat st {};
    const int error = ::fstat(fd.get(), &st) == 0 ? 0 : errno;
    ::unlink(probe.c_str());
    mode = static_cast<mode_t>(st.st_mode & 07777);
    return error;
}

struct Temporary {
    Destination destination;
    fs::path path;
    int fd = -1;
};

// Creates a new temporary beside the destination. It is its owner's alone (0600) until
// its content is written, whatever mode the file ends with: who opens it before then
// keeps reading what is written into it later. For a copy, `source` holds the permission
// bits of the file copied, which the file's mode never goes beyond.
Temporary CreateTemporary(const fs::path& target, std::optional<mode_t> source = std::nullopt)
{
    Destination destination = InspectTarget(target);
    std::random_device random;
    fs::path temporary;
    const int fd = CreateUnderTemporaryName(destination.path, S_IRUSR | S_IWUSR, random, temporary);
    if (fd < 0)
        throw FileWriteError(target, FileWriteError::Step::Create, Reason(errno));
    if (!destination.exists) {
        if (const int error = NewFileMode(destination.path, random, source.value_or(0666), destination.mode); error != 0) {
            ::close(fd);
            ::unlink(temporary.c_str());
            throw FileWriteError(target, FileWriteError::Step::Create, Reason(error));
        }
    } else if (source) {
        destination.mode &= *source;
    }
    return {std::move(destination), std::move(temporary), fd};
}

int WriteAll(int fd, std::string_view bytes)
{
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

std::atomic<RenameCall> renameCall{&::rename};
std::atomic<ModeCall> modeCall{&::fchmod};

// Gives the written temporary the old file's owner, group and mode, or a new file's
// mode (on its descriptor, or on its name when it has none open): 0, or the error number
// of a real failure. A change the process may not make (EPERM: another user as owner, a
// group it is not in; EINVAL: an id this system cannot map), or that the file system does
// not keep (EPERM), is passed over: the file is then the writer's, as a plain write would
// let whoever may write it have it. The owner goes first: changing it clears the set-id
// bits.
int KeepOwnerAndMode(const Destination& destination, int fd, const fs::path& temporary)
{
    const auto setOwner = [&](uid_t owner, gid_t group) {
        return (fd >= 0 ? ::fchown(fd, owner, group) : ::lchown(temporary.c_str(), owner, group)) == 0 ? 0 : errno;
    };
    if (destination.exists) {
        int error = setOwner(destination.owner, destination.group);
        if (error == EPERM)
            error = setOwner(static_cast<uid_t>(-1), destination.group);
        if (error != 0 && error != EPERM && error != EINVAL)
            return error;
    }
    const int error = (fd >= 0 ? modeCall.load()(fd, destination.mode) : ::chmod(temporary.c_str(), destination.mode)) == 0 ? 0 : errno;
    return error == EPERM ? 0 : error;
}

int SyncDescriptor(int fd)
{
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

// Syncs the file when asked, then closes it: the first failure's error number, 0 when
// both succeeded.
int SyncAndClose(Descriptor& file, bool sync)
{
    const int error = sync ? SyncDescriptor(file.get()) : 0;
    const int closed = file.Close();
    return error != 0 ? error : closed;
}

std::atomic<FolderSyncCall> folderSync{&::fsync};

// The rename itself is in the folder's entries: syncing the folder makes it last. 0, or
// the error number of a failure. Not failures: a file system that cannot sync a folder
// (EINVAL: it has no such operation), and a folder the process may not read, which
// cannot be opened for the sync (a plain write would not sync it either).
int SyncFolder(const fs::path& folder)
{
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return errno == EACCES ? 0 : errno;
    const FolderSyncCall sync = folderSync.load();
    while (sync(fd.get()) != 0) {
        if (errno == EINVAL)
            return 0;
        if (errno != EINTR)
            return errno;
    }
    return fd.Close();
}

// A file of a set put in place, and what its rename replaced.
struct Placed {
    fs::path file;            // the name renamed over
    fs::path kept;            // the replaced file under a hidden name; empty when there was none
    bool movedAside = false;  // kept by moving it there (no hard link): `file` is free until the rename
};

// Keeps what is under `file`, which a rename is about to replace, under a hidden name
// beside it ("." + name + "." + six random characters + ".old"): a hard link, or, on a
// file system that makes none, the file itself moved there. Nothing is kept when the
// name is free or holds a folder (the rename refuses a folder). Throws FileWriteError
// naming `target` when it cannot be kept.
Placed KeepReplaced(const fs::path& target, const fs::path& file, const fs::path& replacing,
                    std::random_device& random)
{
    Placed placed;
    placed.file = file;
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return placed;
    // Marked by the file that replaces it; should that name be taken, a random one (which
    // a later run leaves).
    std::string mark;
    if (struct stat by {}; ::lstat(replacing.c_str(), &by) == 0)
        mark = KeptMark(by);
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        const fs::path kept = attempt == 0 && !mark.empty() ? HiddenName(file, mark, ".old") : HiddenName(file, random, ".old");
        if (::linkat(AT_FDCWD, file.c_str(), AT_FDCWD, kept.c_str(), 0) == 0) {
            placed.kept = kept;
            return placed;
        }
        error = errno;
        if (error == EEXIST)
            continue;
        if (error == ENOENT)  // gone meanwhile: nothing to keep
            return placed;
        if (::lstat(kept.c_str(), &st) == 0) {
            error = EEXIST;
            continue;
        }
        if (::rename(file.c_str(), kept.c_str()) == 0) {
            placed.kept = kept;
            placed.movedAside = true;
            return placed;
        }
        error = errno;
    }
    throw FileWriteError(target, FileWriteError::Step::Write, Reason(error));
}

// Takes a file put in place back out: the file it replaced returns, or the name is freed
// when there was none.
void TakeBack(const Placed& placed) noexcept
{
    if (!placed.kept.empty())
        ::rename(placed.kept.c_str(), placed.file.c_str());
    else
        ::unlink(placed.file.c_str());
}

}  // namespace

FileWriteError::FileWriteError(fs::path path, Step step, std::string reason)
    : std::runtime_error(path.string() + ": " + reason), path_(std::move(path)), step_(step),
      reason_(std::move(reason))
{
}

StagedFile::StagedFile(fs::path target, fs::path destination, fs::path temporary, Durability durability)
    : target_(std::move(target)), destination_(std::move(destination)), temporary_(std::move(temporary)),
      durability_(durability)
{
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : target_(std::move(other.target_)), destination_(std::move(other.destination_)),
      temporary_(std::exchange(other.temporary_, {})), durability_(other.durability_),
      pending_(std::exchange(other.pending_, std::nullopt))
{
}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept
{
    if (this != &other) {
        Discard();
        target_ = std::move(other.target_);
        destination_ = std::move(other.destination_);
        temporary_ = std::exchange(other.temporary_, {});
        durability_ = other.durability_;
        pending_ = std::exchange(other.pending_, std::nullopt);
    }
    return *this;
}

StagedFile::~StagedFile()
{
    Discard();
}

void StagedFile::Discard() noexcept
{
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

StagedFile StagedFile::Write(const fs::path& target, std::string_view bytes, Durability durability)
{
    Temporary temporary = CreateTemporary(target);
    StagedFile staged(target, temporary.destination.path, std::move(temporary.path), durability);
    Descriptor file(temporary.fd);
    int error = WriteAll(file.get(), bytes);
    if (durability == Durability::Deferred)
        staged.pending_ = Permissions{temporary.destination.exists, temporary.destination.mode,
                                      temporary.destination.owner, temporary.destination.group};
    else if (error == 0)
        error = KeepOwnerAndMode(temporary.destination, file.get(), staged.temporary_);
    const int closed = SyncAndClose(file, error == 0 && durability == Durability::Synced);
    if (error == 0)
        error = closed;
    if (error != 0)
        throw FileWriteError(target, FileWriteError::Step::Write, Reason(error));
    return staged;
}

StagedFile StagedFile::Produce(const fs::path& target, const Producer& produce, Durability durability,
                               std::optional<fs::perms> copyOf)
{
    std::optional<mode_t> source;
    if (copyOf)
        source = static_cast<mode_t>(*copyOf & fs::perms::all);
    Temporary temporary = CreateTemporary(target, source);
    StagedFile staged(target, temporary.destination.path, std::move(temporary.path), durability);
    if (const int closed = Descriptor(temporary.fd).Close(); closed != 0)
        throw FileWriteError(target, FileWriteError::Step::Create, Reason(closed));
    const std::string failure = produce(staged.temporary_);
    if (!failure.empty())
        throw FileWriteError(target, FileWriteError::Step::Write, failure);
    // Only now: the producer writes the temporary by its name, which the old file's mode
    // or owner could forbid it; until now it is this process's alone.
    if (durability == Durability::Synced) {
        Descriptor file(::open(staged.temporary_.c_str(), O_RDONLY | O_CLOEXEC));
        if (file.get() < 0)
            throw FileWriteError(target, FileWriteError::Step::Write, Reason(errno));
        int error = KeepOwnerAndMode(temporary.destination, file.get(), staged.temporary_);
        const int synced = SyncAndClose(file, error == 0);
        if (error == 0)
            error = synced;
        if (error != 0)
            throw FileWriteError(target, FileWriteError::Step::Write, Reason(error));
    } else {
        staged.pending_ = Permissions{temporary.destination.exists, temporary.destination.mode,
                                      temporary.destination.owner, temporary.destination.group};
    }
    return staged;
}

int StagedFile::GivePending(int fd)
{
    const Destination destination{destination_, pending_->replaces, static_cast<mode_t>(pending_->mode),
                                  static_cast<uid_t>(pending_->owner), static_cast<gid_t>(pending_->group)};
    pending_.reset();
    return KeepOwnerAndMode(destination, fd, temporary_);
}

void StagedFile::RenameInPlace()
{
    if (renameCall.load()(temporary_.c_str(), destination_.c_str()) != 0) {
        const int error = errno;
        Discard();
        throw FileWriteError(target_, FileWriteError::Step::Write, Reason(error));
    }
    temporary_.clear();
}

void StagedFile::Commit()
{
    if (temporary_.empty())
        return;
    if (pending_) {
        // Opened without following a link: only the temporary this writer made is changed.
        // (A producer that left it unreadable has it changed by its name, as before.)
        Descriptor file(::open(temporary_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        int error = file.get() < 0 && errno != EACCES ? errno : GivePending(file.get());
        if (const int closed = file.get() >= 0 ? file.Close() : 0; error == 0)
            error = closed;
        if (error != 0) {
            Discard();
            throw FileWriteError(target_, FileWriteError::Step::Write, Reason(error));
        }
    }
    RenameInPlace();
    if (durability_ == Durability::Synced) {
        if (const int error = SyncFolder(FolderOf(destination_)); error != 0)
            throw FileWriteError(target_, FileWriteError::Step::Write, Reason(error));
    }
}

int StagedFile::CommitReplacedKept()
{
    if (temporary_.empty())
        return 0;
    // Opened without following a link, as Commit opens it; one that cannot be opened (a
    // producer that left it unreadable) is committed as Commit commits it.
    Descriptor file(pending_ ? ::open(temporary_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1);
    if (file.get() < 0) {
        Commit();
        return 0;
    }
    RenameInPlace();
    // In place: the owner and mode through the descriptor (the temporary's name is gone).
    int error = GivePending(file.get());
    if (const int closed = file.Close(); error == 0)
        error = closed;
    return error;
}

void ReplaceFile(const fs::path& target, std::string_view bytes, Durability durability)
{
    StagedFile::Write(target, bytes, durability).Commit();
}

void ReplaceFileWith(const fs::path& target, const StagedFile::Producer& produce)
{
    StagedFile::Produce(target, produce).Commit();
}

void ReplaceFiles(std::span<const FileContent> files)
{
    std::vector<StagedFile> staged;
    staged.reserve(files.size());
    for (const FileContent& file : files)
        staged.push_back(StagedFile::Write(file.path, file.bytes));
    for (StagedFile& file : staged)
        file.Commit();
}

void CommitTogether(std::vector<StagedFile>& files, const fs::path& folder)
{
    std::random_device random;
    std::vector<Placed> placed;
    placed.reserve(files.size());
    // Takes back the files put in place, the last first, and drops the temporaries left.
    const auto undo = [&]() noexcept {
        for (auto file = placed.rbegin(); file != placed.rend(); ++file)
            TakeBack(*file);
        files.clear();
    };
    try {
        for (StagedFile& file : files) {
            Placed next = KeepReplaced(file.target(), file.destination_, file.temporary_, random);
            int notGiven = 0;
            try {
                notGiven = file.CommitReplacedKept();
            } catch (...) {
                // A failed rename left the name as it was (a hard link to it aside).
                if (next.movedAside)
                    ::rename(next.kept.c_str(), next.file.c_str());
                else if (!next.kept.empty())
                    ::unlink(next.kept.c_str());
                throw;
            }
            placed.push_back(std::move(next));
            // In place but without its owner and mode: taken back with the rest.
            if (notGiven != 0)
                throw FileWriteError(file.target(), FileWriteError::Step::Write, Reason(notGiven));
        }
        SyncFileSystem(folder);
    } catch (...) {
        undo();
        throw;
    }
    files.clear();
    for (const Placed& file : placed)
        if (!file.kept.empty())
            ::unlink(file.kept.c_str());
}

namespace {

// The target's name of a hidden name that HiddenName makes ("." + name + "." + six
// characters + suffix), or the empty text for any other name.
std::string_view HiddenTarget(std::string_view name, std::string_view suffix)
{
    constexpr std::size_t kUnique = 6;
    if (name.size() < 1 + 1 + 1 + kUnique + suffix.size() || name.front() != '.' || !name.ends_with(suffix))
        return {};
    name.remove_suffix(suffix.size());
    const std::string_view unique = name.substr(name.size() - kUnique);
    for (const char c : unique)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return {};
    name.remove_suffix(kUnique);
    if (name.back() != '.')
        return {};
    return name.substr(1, name.size() - 2);
}

}  // namespace

namespace {

// Whether a hidden temporary is still as a writer made it: a regular file of this
// process's user, under one name, that nobody else may read (mode 0600).
bool IsOwnTemporary(const fs::path& file)
{
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
           st.st_uid == ::geteuid() && (st.st_mode & 07777) == (S_IRUSR | S_IWUSR);
}

// Whether a kept file (".<name>.<mark>.old") goes with nothing lost: it is the file under
// its name, or its mark is the one drawn from the file under the name now.
bool IsSpentKept(const fs::path& kept, const fs::path& file, std::string_view mark)
{
    struct stat old {}, now {};
    if (::lstat(kept.c_str(), &old) != 0 || !S_ISREG(old.st_mode) || ::lstat(file.c_str(), &now) != 0 ||
        !S_ISREG(now.st_mode))
        return false;
    return (old.st_dev == now.st_dev && old.st_ino == now.st_ino) || KeptMark(now) == mark;
}

void ClearFolder(const fs::path& folder, const std::function<bool(std::string_view name)>& ofTarget)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    for (const std::string& name : names) {
        const fs::path leftover = folder / name;
        std::string_view target = HiddenTarget(name, ".tmp");
        // A temporary's own temporary (a writer given the temporary's name).
        if (const std::string_view outer = HiddenTarget(target, ".tmp"); !outer.empty() && ofTarget(outer))
            target = outer;
        if (!target.empty() && ofTarget(target)) {
            if (IsOwnTemporary(leftover))
                ::unlink(leftover.c_str());
        } else if (const std::string_view kept = HiddenTarget(name, ".old"); !kept.empty() && ofTarget(kept)) {
            const std::string_view mark = std::string_view(name).substr(name.size() - 4 - 6, 6);
            if (IsSpentKept(leftover, folder / std::string(kept), mark))
                ::unlink(leftover.c_str());
        }
    }
}

}  // namespace

std::map<fs::path, std::set<std::string>> LinkedFiles(const fs::path& folder,
                                                     const std::function<bool(std::string_view name)>& ofTarget)
{
    std::map<fs::path, std::set<std::string>> linked;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (std::error_code type; !it->is_symlink(type) || !ofTarget(name))
            continue;
        std::error_code resolved;
        const fs::path file = fs::canonical(it->path(), resolved);
        if (std::error_code kind; !resolved && file.has_parent_path() && fs::is_regular_file(file, kind))
            linked[file.parent_path()].insert(file.filename().string());
    }
    return linked;
}

void RemoveLeftovers(const fs::path& folder, const std::function<bool(std::string_view name)>& ofTarget,
                     bool besideLinkedFiles)
{
    ClearFolder(folder, ofTarget);
    if (!besideLinkedFiles)
        return;
    // The files that the accepted names link to, by folder: each such folder is listed once.
    for (const auto& linked : LinkedFiles(folder, ofTarget)) {
        const std::set<std::string>& targets = linked.second;
        ClearFolder(linked.first, [&](std::string_view name) { return targets.count(std::string(name)) != 0; });
    }
}

void SyncFileSystem(const fs::path& folder)
{
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        throw FileWriteError(folder, FileWriteError::Step::Write, Reason(errno));
    if (::syncfs(fd.get()) != 0)
        throw FileWriteError(folder, FileWriteError::Step::Write, Reason(errno));
}

FolderSyncCall SetFolderSyncCallForTests(FolderSyncCall call)
{
    return folderSync.exchange(call);
}

RenameCall SetRenameCallForTests(RenameCall call)
{
    return renameCall.exchange(call);
}

ModeCall SetModeCallForTests(ModeCall call)
{
    return modeCall.exchange(call);
}
