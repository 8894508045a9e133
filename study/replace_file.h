// The one way the program writes a file a user keeps (exports, surface files, the
// workbook, chart images, frame files): never in place. The new content goes into a
// temporary file beside the target (same folder, so the same file system), is flushed
// and synced, and is then renamed over the target, and the folder is synced. A failure
// at any step removes the temporary and leaves the target as it was, byte for byte; a
// process killed at any moment leaves the old file or the new one, never a mix.
//
// A symbolic link under the target's name is written through (the file it names is
// replaced); a folder, a device or a pipe under it is refused.
//
// An existing file is replaced only where a plain write (opening it for writing) would
// be let through, and the new file is as a plain write would leave it: the old file's
// mode, owner and group.
//  - A user's process is refused a file it may not write, with the system's reason
//    ("Permission denied": a file its owner made read-only, or another user's file that
//    the folder's write permission alone would let it replace).
//  - Permission bits do not bind root, whose plain write goes through anyway; so for
//    root a file with no write bit at all (read-only for owner, group and others alike)
//    counts as made read-only by its owner and is refused with "Permission denied", as
//    the system lets root run only a file with some execute bit.
//  - Owner and group are set on the new file where the process may: root keeps both;
//    a user keeps the group when they are a member of it, and otherwise the new file is
//    theirs, without a word (a file system that keeps no owners, or modes, is passed
//    over the same way).
// A refused file is left as it was and nothing is written beside it.
//
// Temporaries are hidden files named "." + target name + "." + six random characters +
// ".tmp", so a listing of "*.jpg" or "*.vsf" never takes one for a finished file. Only
// a killed process leaves one behind. A temporary is its writer's alone (mode 0600)
// while its content is written, so that nobody opens a private file's new content on
// the way; only then does it take the old file's owner, group and mode, or, for a new
// file, the mode a plain creation gives (0666 less the umask, or what the folder's
// default access list gives). A Deferred one stays its writer's alone until it is put
// in place, so that what a killed batch left can be told from a user's file: in a batch
// (CommitTogether) it takes its owner and mode only once renamed.
//
// A copy of another file (Produce given the source's permissions) never lets more people
// read, write or run it than its source does: a new file gets the mode a plain creation
// with the source's permissions gives (the source's mode less the umask, as cp gives
// it), a replaced file its old mode less what the source does not allow.
//
// After the rename the folder is synced, so that the new name lasts. A failed folder
// sync is a FileWriteError (Step::Write) too, though the file already holds its new
// content: the system could not promise that it survives a power cut. A file system
// that cannot sync a folder at all (EINVAL) and a folder the process may write but
// not read (which cannot be opened to sync it) are not failures.
//
// A set of files (the two surface files, the six chart images) is staged whole before
// any is put in place: a failure while staging replaces none of them. Putting in place
// is a rename within a folder and the folder's sync, which fail only on a fault of the
// file system; then the files renamed before the failure (with the one whose folder
// sync failed) hold their new content and the rest their old, each whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

// A file could not be written. what() is "<path>: <reason>"; the reason is the
// system's ("No space left on device", "Permission denied", "File too large").
class FileWriteError : public std::runtime_error {
public:
    enum class Step {
        Create,  // the file could not be created (no such folder, a read-only folder, ...)
        Write,   // writing, syncing or putting it in place failed
    };
    FileWriteError(std::filesystem::path path, Step step, std::string reason);
    const std::filesystem::path& path() const noexcept { return path_; }
    Step step() const noexcept { return step_; }
    const std::string& reason() const noexcept { return reason_; }

private:
    std::filesystem::path path_;
    Step step_;
    std::string reason_;
};

// Whether a staged file is synced to the disk before it is put in place. Deferred is
// for many files written in a row into a working folder (the frames of a recording):
// each still appears whole or not at all, and the writer calls SyncFileSystem once
// when the batch is done.
enum class Durability { Synced, Deferred };

// A new content written beside its target and not yet in place. Destroying it without
// Commit removes the temporary and leaves the target untouched.
class StagedFile {
public:
    // Writes the bytes into a new temporary beside `target`. Throws FileWriteError
    // naming the target; nothing is left behind then.
    static StagedFile Write(const std::filesystem::path& target, std::string_view bytes,
                            Durability durability = Durability::Synced);

    // For writers that take a file name (a spreadsheet library): creates an empty
    // temporary and lets `produce` write it by its path. `produce` returns the reason
    // of a failure, empty on success (or throws). Throws FileWriteError naming the
    // target, with that reason, when `produce` fails or the file cannot be synced.
    // `copyOf`: for a copy, the permissions of the file copied (see the top of this
    // header). A producer leaves the temporary's mode as it is (std::filesystem::copy_file
    // gives it the source's before it writes).
    using Producer = std::function<std::string(const std::filesystem::path& temporary)>;
    static StagedFile Produce(const std::filesystem::path& target, const Producer& produce,
                              Durability durability = Durability::Synced,
                              std::optional<std::filesystem::perms> copyOf = std::nullopt);

    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&& other) noexcept;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    ~StagedFile();

    const std::filesystem::path& target() const noexcept { return target_; }
    const std::filesystem::path& temporary() const noexcept { return temporary_; }

    // Renames the temporary over the target and syncs the folder (Synced). Throws
    // FileWriteError (Step::Write) when the rename fails, or a Deferred temporary cannot
    // take the old file's owner and mode, the target then unchanged, or
    // when the folder cannot be synced, the target then holding the new content.
    void Commit();

private:
    friend void CommitTogether(std::vector<StagedFile>& files, const std::filesystem::path& folder);
    // What the temporary takes of the old file as it is put in place (a Deferred one).
    struct Permissions {
        bool replaces = false;  // an old file is there, whose owner and group it takes
        std::uint32_t mode = 0;
        std::uint32_t owner = 0;
        std::uint32_t group = 0;
    };
    StagedFile(std::filesystem::path target, std::filesystem::path destination,
               std::filesystem::path temporary, Durability durability);
    void Discard() noexcept;
    // Gives the temporary, through its descriptor (by its name when fd is -1), the owner
    // and mode still pending: 0, or the error number of the change that failed.
    int GivePending(int fd);
    // Renames the temporary over the destination; on a failure drops it and throws.
    void RenameInPlace();
    // Commit for a file of a batch whose replaced file is kept aside, so that the rename
    // can be taken back: a Deferred temporary is renamed first and takes the old file's
    // owner and mode only then, through its descriptor still open. Until its rename it
    // stays as its writer made it (its writer's alone, 0600), which is what a later
    // clearing takes for a killed writer's temporary; a process killed just after the
    // rename leaves the new file whole under its name, its writer's alone. Throws as
    // Commit does while the file is not in place; once it is, returns 0, or the error
    // number of the change of owner or mode that failed, for the batch to take it back.
    int CommitReplacedKept();

    std::filesystem::path target_;       // as the caller named it
    std::filesystem::path destination_;  // the file renamed over: the target, or what its link names
    std::filesystem::path temporary_;  // empty once committed or discarded
    Durability durability_ = Durability::Synced;
    std::optional<Permissions> pending_;  // not yet given to the temporary
};

// Replaces (or creates) one file with the bytes. Throws FileWriteError.
void ReplaceFile(const std::filesystem::path& target, std::string_view bytes,
                 Durability durability = Durability::Synced);

// Replaces (or creates) one file with what `produce` writes at the temporary's path.
void ReplaceFileWith(const std::filesystem::path& target, const StagedFile::Producer& produce);

// One file of a set: where it goes and its whole content.
struct FileContent {
    std::filesystem::path path;
    std::string_view bytes;
};

// Replaces a set of files: every file is staged first, then each is put in place.
// Throws FileWriteError for the first file that fails (see the top of this header for
// what is left then).
void ReplaceFiles(std::span<const FileContent> files);

// Syncs the file system that holds the folder (after a batch of Deferred files).
// Throws FileWriteError naming the folder.
void SyncFileSystem(const std::filesystem::path& folder);

// Puts a batch of staged files in place together (the frames of a recording), then syncs
// the file system of `folder` once. Each file a rename replaces is kept under a hidden
// name beside it (".<name>.<six random characters>.old") until every file is in place
// and synced. A Deferred file is renamed first and takes its owner and mode after: a
// process killed at any moment leaves every file not yet renamed staged as its writer
// made it, and one killed between the two steps the file just renamed whole under its
// name, its writer's alone (which a later batch keeps, as it keeps any file's mode).
// On a failure the files put in place are taken back, the files they
// replaced are given back and the temporaries left are removed, so the folder is as it
// was; FileWriteError is thrown naming the target whose rename, or change of owner or
// mode once in place, failed, or the folder whose sync failed. `files` is empty
// afterwards, either way.
void CommitTogether(std::vector<StagedFile>& files, const std::filesystem::path& folder);

// Clears `folder` of what a killed writer left of the files whose names `ofTarget`
// accepts: their temporaries (".<name>.<six characters>.tmp", and a temporary's own) and
// the files a batch kept aside while it was put in place (".<name>.<six characters>.old").
// Only what the writer itself made goes, never a user's file of such a name:
//  - a temporary only while it is still as the writer made it: a regular file of this
//    process's user with one name and mode 0600 (a Deferred temporary keeps that until it
//    is put in place);
//  - a kept file only when nothing is lost with its name: it is the file under its name
//    (a hard link of it), or its six characters are the mark the batch gave it from the
//    file that replaced it and that file is still under the name. A kept file whose name
//    is free (moved aside on a file system without hard links, the process killed before
//    the rename) is left as it is.
// With `besideLinkedFiles`, a name it accepts that is a symbolic link to a file elsewhere
// has the leftovers of that file's name cleared beside it too (the writer writes through
// a link; see LinkedFiles). Only for a caller that knows that no writer of those files is
// at work (a live writer's temporaries look the same). What cannot be removed or listed
// is left.
void RemoveLeftovers(const std::filesystem::path& folder, const std::function<bool(std::string_view name)>& ofTarget,
                     bool besideLinkedFiles = true);

// The regular files that the names `ofTarget` accepts in `folder` lead to where they are
// symbolic links, by the folder that holds them: a writer's temporaries and kept files of
// such a name lie beside the file it leads to.
std::map<std::filesystem::path, std::set<std::string>> LinkedFiles(
    const std::filesystem::path& folder, const std::function<bool(std::string_view name)>& ofTarget);

// For tests: the call that syncs a folder's entries after a rename (fsync of the
// folder's descriptor: 0, or -1 with errno set), so that a failing one can be put in.
// Returns the call it replaces.
using FolderSyncCall = int (*)(int folder);
FolderSyncCall SetFolderSyncCallForTests(FolderSyncCall call);

// For tests: the call that renames a staged file's temporary over its target (rename),
// and the call that gives a file its mode through its descriptor (fchmod), so that a
// failing one, or one at which the process is killed, can be put in. Each returns the
// call it replaces.
using RenameCall = int (*)(const char* from, const char* to);
RenameCall SetRenameCallForTests(RenameCall call);
using ModeCall = int (*)(int file, mode_t mode);
ModeCall SetModeCallForTests(ModeCall call);
