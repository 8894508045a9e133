// Replacing a file: the old file survives every failure byte for byte (a file-size limit
// as on a full disk, a read-only folder, a missing folder, a directory in the way, a
// killed process), and a failure names the path and the system's reason.
#include "study/replace_file.h"

#include "support/child_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "kestrova_replace_XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder()
    {
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::string ReadBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteGood(const fs::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

std::set<std::string> Names(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A mode as ls and chmod write it: "0640".
std::string Octal(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "0%03o", static_cast<unsigned>(mode & 07777));
    return text;
}

// A text of n bytes that differs from every other one used here.
std::string Content(char tag, std::size_t n)
{
    std::string s(n, tag);
    for (std::size_t i = 0; i < n; i += 97)
        s[i] = static_cast<char>('0' + (i / 97) % 10);
    return s;
}

}  // namespace

TEST(ReplaceFile, CreatesAndReplacesWholeKeepingTheMode)
{
    const TempFolder folder;
    const fs::path file = folder.path() / "7_IVUS.xml";
    ReplaceFile(file, "first");
    EXPECT_EQ(ReadBytes(file), "first");

    // A shorter content leaves nothing of the longer one; the file keeps its permissions.
    WriteGood(file, Content('x', 50000));
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    ReplaceFile(file, "short");
    EXPECT_EQ(ReadBytes(file), "short");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // An empty content is a file of 0 bytes; a file written by a producer.
    ReplaceFile(file, "");
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::file_size(file), 0u);
    ReplaceFileWith(file, [](const fs::path& temporary) {
        std::FILE* f = std::fopen(temporary.c_str(), "wb");
        const bool ok = f && std::fputs("by name", f) >= 0;
        return (f && std::fclose(f) == 0 && ok) ? std::string() : std::string("fputs failed");
    });
    EXPECT_EQ(ReadBytes(file), "by name");

    // A link is written through: the file it names is replaced and the link stays. A
    // dangling link is replaced by the file.
    fs::create_directory(folder.path() / "elsewhere");
    WriteGood(folder.path() / "elsewhere" / "real.xml", "old");
    fs::create_symlink(folder.path() / "elsewhere" / "real.xml", folder.path() / "link.xml");
    ReplaceFile(folder.path() / "link.xml", "through");
    EXPECT_TRUE(fs::is_symlink(folder.path() / "link.xml"));
    EXPECT_EQ(ReadBytes(folder.path() / "elsewhere" / "real.xml"), "through");
    fs::create_symlink(folder.path() / "nowhere.xml", folder.path() / "dangling.xml");
    ReplaceFile(folder.path() / "dangling.xml", "now a file");
    EXPECT_FALSE(fs::is_symlink(folder.path() / "dangling.xml"));
    EXPECT_EQ(ReadBytes(folder.path() / "dangling.xml"), "now a file");
    fs::remove_all(folder.path() / "elsewhere");
    fs::remove(folder.path() / "link.xml");
    fs::remove(folder.path() / "dangling.xml");

    // A relative name is a file of the working folder.
    const fs::path here = fs::current_path();
    fs::current_path(folder.path());
    ReplaceFile("relative.txt", "r");
    fs::current_path(here);
    EXPECT_EQ(ReadBytes(folder.path() / "relative.txt"), "r");

    // No temporary is left behind.
    EXPECT_EQ(Names(folder.path()), (std::set<std::string>{"7_IVUS.xml", "relative.txt"}));
}

// A limit on the size of the files a process writes fails a write with EFBIG, as a full
// disk fails it with ENOSPC: the good file that was to be replaced comes out unchanged.
TEST(ReplaceFile, AFileSizeLimitLeavesTheGoodFileUnchanged)
{
    struct Case {
        const char* what;
        rlim_t limit;
        std::size_t newSize;
        bool viaProducer;
    };
    const Case cases[] = {
        {"nothing can be written", 0, 10, false},
        {"cut at 4096 bytes", 4096, 20000, false},
        {"cut within the first block", 100, 101, false},
        {"a writer taking a file name, cut at 4096 bytes", 4096, 20000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempFolder folder;
        const fs::path file = folder.path() / "outerSurface_7.vsf";
        const std::string good = Content('g', 3000);
        WriteGood(file, good);
        const std::string fresh = Content('n', c.newSize);

        const child_process::Result r = child_process::Run([&]() -> std::string {
            if (!child_process::LimitFileSize(c.limit))
                return "cannot set up: setrlimit";
            try {
                if (c.viaProducer) {
                    ReplaceFileWith(file, [&](const fs::path& temporary) {
                        std::FILE* f = std::fopen(temporary.c_str(), "wb");
                        if (!f)
                            return std::string("cannot open");
                        const bool written = std::fwrite(fresh.data(), 1, fresh.size(), f) == fresh.size();
                        const bool closed = std::fclose(f) == 0;
                        return written && closed ? std::string() : std::string("the writer failed");
                    });
                } else {
                    ReplaceFile(file, fresh);
                }
                return "no error";
            } catch (const FileWriteError& e) {
                return std::string(e.step() == FileWriteError::Step::Write ? "write|" : "create|") + e.reason() +
                       "|" + e.what();
            }
        });
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const std::string reason = c.viaProducer ? "the writer failed" : "File too large";
        EXPECT_EQ(r.output, "write|" + reason + "|" + file.string() + ": " + reason);
        EXPECT_EQ(ReadBytes(file), good);
        EXPECT_EQ(Names(folder.path()), std::set<std::string>{"outerSurface_7.vsf"});
    }
}

// A folder that becomes read-only: the writer can no longer create its temporary, and
// the good file stays. Root passes over permissions, so as root the child becomes the
// unprivileged user first (the folder is handed to that user).
TEST(ReplaceFile, AFolderThatBecomesReadOnlyLeavesTheGoodFileUnchanged)
{
    const TempFolder folder;
    const fs::path file = folder.path() / "7_LumenRadius.bmp";
    if (::geteuid() == 0) {
        ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
        ASSERT_EQ(::chown(folder.path().c_str(), child_process::kNobody, child_process::kNobody), 0);
    }
    const std::string good = Content('g', 5000);
    const child_process::Result r = child_process::Run([&]() -> std::string {
        if (!child_process::DropRoot())
            return "cannot set up: cannot become an unprivileged user";
        try {
            ReplaceFile(file, good);  // the folder is writable: the good file is written
        } catch (const FileWriteError& e) {
            return std::string("cannot set up: ") + e.what();
        }
        if (::chmod(folder.path().c_str(), 0555) != 0)
            return "cannot set up: chmod";
        for (int i = 0; i < 2; ++i) {
            try {
                if (i == 0)
                    ReplaceFile(file, Content('n', 9000));
                else
                    ReplaceFiles(std::vector<FileContent>{{folder.path() / "7_Areas.bmp", "a"}, {file, "b"}});
                return "no error";
            } catch (const FileWriteError& e) {
                if (e.step() != FileWriteError::Step::Create || e.path() != (i == 0 ? file : folder.path() / "7_Areas.bmp"))
                    return std::string("unexpected: ") + e.what();
                if (e.reason() != "Permission denied")
                    return "reason: " + e.reason();
            }
        }
        return "refused";
    });
    if (r.exitCode == child_process::kCannotSetUp)
        GTEST_SKIP() << "a read-only folder cannot be made binding here: " << r.output
                     << " (the missing-folder case of FailuresNameThePathAndTheReason takes the same path)";
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, "refused");
    EXPECT_EQ(ReadBytes(file), good);
    EXPECT_EQ(Names(folder.path()), std::set<std::string>{"7_LumenRadius.bmp"});
}

TEST(ReplaceFile, FailuresNameThePathAndTheReason)
{
    const TempFolder folder;
    fs::create_directory(folder.path() / "7.xlsx");
    WriteGood(folder.path() / "7.xlsx" / "inside", "kept");
    struct Case {
        const char* what;
        fs::path target;
        FileWriteError::Step step;
        std::string reason;
    };
    const Case cases[] = {
        {"no such folder", folder.path() / "missing" / "7_LAO.xml", FileWriteError::Step::Create,
         "No such file or directory"},
        {"a folder under the name", folder.path() / "7.xlsx", FileWriteError::Step::Create, "Is a directory"},
        {"a file where a folder should be", folder.path() / "7.xlsx" / "inside" / "x", FileWriteError::Step::Create,
         "Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int via = 0; via < 3; ++via) {
            try {
                if (via == 0)
                    ReplaceFile(c.target, "bytes");
                else if (via == 1)
                    ReplaceFileWith(c.target, [](const fs::path&) { return std::string(); });
                else
                    ReplaceFiles(std::vector<FileContent>{{c.target, "bytes"}});
                ADD_FAILURE() << "no error";
            } catch (const FileWriteError& e) {
                EXPECT_EQ(e.path(), c.target);
                EXPECT_EQ(e.step(), c.step);
                EXPECT_EQ(e.reason(), c.reason);
                EXPECT_EQ(std::string(e.what()), c.target.string() + ": " + c.reason);
            }
        }
    }
    EXPECT_EQ(ReadBytes(folder.path() / "7.xlsx" / "inside"), "kept");

    // A device under the name is never replaced, also when a link names it.
    if (fs::exists("/dev/null")) {
        fs::create_symlink("/dev/null", folder.path() / "null.xml");
        for (const fs::path& device : {fs::path("/dev/null"), folder.path() / "null.xml"}) {
            try {
                ReplaceFile(device, "bytes");
                ADD_FAILURE() << "no error";
            } catch (const FileWriteError& e) {
                EXPECT_EQ(std::string(e.what()), device.string() + ": not a regular file");
            }
            EXPECT_TRUE(fs::is_character_file("/dev/null"));
            EXPECT_TRUE(fs::is_symlink(folder.path() / "null.xml"));
        }
        fs::remove(folder.path() / "null.xml");
    }

    // A producer that fails, or throws: its reason is the failure's; the temporary goes.
    const fs::path file = folder.path() / "8.xlsx";
    WriteGood(file, "good workbook");
    try {
        ReplaceFileWith(file, [](const fs::path& temporary) {
            std::ofstream(temporary) << "half";
            return std::string("the workbook could not be written");
        });
        ADD_FAILURE() << "no error";
    } catch (const FileWriteError& e) {
        EXPECT_EQ(e.step(), FileWriteError::Step::Write);
        EXPECT_EQ(std::string(e.what()), file.string() + ": the workbook could not be written");
    }
    EXPECT_THROW(ReplaceFileWith(file,
                                 [](const fs::path& temporary) -> std::string {
                                     std::ofstream(temporary) << "half";
                                     throw std::runtime_error("out of memory");
                                 }),
                 std::runtime_error);
    EXPECT_EQ(ReadBytes(file), "good workbook");
    EXPECT_EQ(Names(folder.path()), (std::set<std::string>{"7.xlsx", "8.xlsx"}));
}

// A set: when one file cannot be staged, none is replaced.
TEST(ReplaceFiles, ASetReplacesNoneWhenOneCannotBeWritten)
{
    const TempFolder folder;
    std::vector<fs::path> paths;
    for (const char* name : {"7_LumenRadius.bmp", "7_LumenDiameter.bmp", "7_VesselRadius.bmp",
                             "7_VesselDiameter.bmp", "7_WallThickness.bmp", "7_Areas.bmp"}) {
        paths.push_back(folder.path() / name);
        WriteGood(paths.back(), std::string("old ") + name);
    }
    // Each fits under the limit below but the fifth.
    const std::vector<std::string> fresh = {Content('a', 2000), Content('b', 2000), Content('c', 2000),
                                            Content('d', 2000), Content('e', 5000), Content('f', 2000)};
    std::vector<FileContent> set;
    for (std::size_t i = 0; i < paths.size(); ++i)
        set.push_back({paths[i], fresh[i]});

    // The fifth file does not fit under the limit: the four before it are not replaced.
    const child_process::Result r = child_process::Run([&]() -> std::string {
        if (!child_process::LimitFileSize(3000))
            return "cannot set up: setrlimit";
        try {
            ReplaceFiles(set);
            return "no error";
        } catch (const FileWriteError& e) {
            return e.what();
        }
    });
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, paths[4].string() + ": File too large");
    for (const fs::path& p : paths)
        EXPECT_EQ(ReadBytes(p), "old " + p.filename().string()) << p;
    EXPECT_EQ(Names(folder.path()).size(), 6u);

    // A folder under the last name: the same.
    fs::remove(paths[5]);
    fs::create_directory(paths[5]);
    EXPECT_THROW(ReplaceFiles(set), FileWriteError);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(ReadBytes(paths[i]), "old " + paths[i].filename().string()) << paths[i];

    // Otherwise every file is replaced.
    fs::remove(paths[5]);
    ReplaceFiles(set);
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(ReadBytes(paths[i]), fresh[i]) << paths[i];
    EXPECT_EQ(Names(folder.path()).size(), 6u);
}

// A process killed while it replaces a file leaves the old file or the new one, never a
// part of one. First a kill at a known moment (the new content half written), then kills
// at moments spread over many replacements.
TEST(ReplaceFile, AKilledWriterLeavesTheOldOrTheNewFile)
{
    const TempFolder folder;
    const fs::path file = folder.path() / "7.xlsx";
    const std::string good = Content('g', 100000);
    WriteGood(file, good);

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    std::fflush(nullptr);
    const pid_t writer = ::fork();
    if (writer == 0) {
        ::close(ready[0]);
        try {
            ReplaceFileWith(file, [&](const fs::path& temporary) {
                std::ofstream out(temporary, std::ios::binary);
                out << Content('n', 50000) << std::flush;
                const char one = '1';
                (void)!::write(ready[1], &one, 1);
                ::pause();  // killed here, half written
                return std::string();
            });
        } catch (...) {
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::kill(writer, SIGKILL);
    int status = 0;
    ::waitpid(writer, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadBytes(file), good);

    // A writer that replaces the file again and again with one of two contents of
    // different sizes; each kill leaves exactly one of the three whole contents.
    const std::string contents[2] = {Content('a', 3 << 20), Content('b', 1 << 20)};
    std::mt19937 random(42);
    std::uniform_int_distribution<int> delayUs(0, 30000);
    for (int round = 0; round < 20; ++round) {
        std::fflush(nullptr);
        const pid_t loop = ::fork();
        if (loop == 0) {
            for (int i = 0;; i = 1 - i) {
                try {
                    ReplaceFile(file, contents[i]);
                } catch (...) {
                    ::_exit(3);
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        ::kill(loop, SIGKILL);
        ::waitpid(loop, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed";
        const std::string now = ReadBytes(file);
        const int which = now == good ? 0 : now == contents[0] ? 1 : now == contents[1] ? 2 : -1;
        ASSERT_NE(which, -1) << "round " << round << ": a file of " << now.size() << " bytes";
    }
    // Only the hidden temporaries of the killed writers remain beside it.
    for (const std::string& name : Names(folder.path())) {
        if (name != "7.xlsx") {
            EXPECT_TRUE(name.rfind(".7.xlsx.", 0) == 0 && name.size() == std::string(".7.xlsx.abcdef.tmp").size())
                << name;
        }
    }
}

TEST(SyncFileSystem, SyncsOrNamesTheFolder)
{
    const TempFolder folder;
    ReplaceFile(folder.path() / "LAO.0.jpg", "frame", Durability::Deferred);
    EXPECT_NO_THROW(SyncFileSystem(folder.path()));
    EXPECT_EQ(ReadBytes(folder.path() / "LAO.0.jpg"), "frame");
    try {
        SyncFileSystem(folder.path() / "missing");
        ADD_FAILURE() << "no error";
    } catch (const FileWriteError& e) {
        EXPECT_EQ(std::string(e.what()), (folder.path() / "missing").string() + ": No such file or directory");
    }
}

namespace {

// In a child run as root: becomes kNobody with `groups` as its supplementary groups.
bool BecomeNobody(const std::vector<gid_t>& groups)
{
    return ::setgroups(groups.size(), groups.data()) == 0 && ::setgid(child_process::kNobody) == 0 &&
           ::setuid(child_process::kNobody) == 0 && ::geteuid() == child_process::kNobody;
}

enum class Via { Bytes, Producer, DeferredProducer, Set };

void ReplaceVia(Via via, const fs::path& file, const std::string& bytes)
{
    switch (via) {
    case Via::Bytes:
        ReplaceFile(file, bytes);
        break;
    case Via::Producer:
    case Via::DeferredProducer: {
        const auto produce = [&](const fs::path& temporary) {
            std::FILE* f = std::fopen(temporary.c_str(), "wb");
            if (!f)
                return std::string("the producer cannot open the temporary");
            const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
            return std::fclose(f) == 0 && written ? std::string() : std::string("the producer failed");
        };
        if (via == Via::Producer)
            ReplaceFileWith(file, produce);
        else
            StagedFile::Produce(file, produce, Durability::Deferred).Commit();
        break;
    }
    case Via::Set:
        ReplaceFiles(std::vector<FileContent>{{file, bytes}});
        break;
    }
}

const char* NameOf(Via via)
{
    return via == Via::Bytes ? "bytes" : via == Via::Producer ? "producer" : via == Via::DeferredProducer ? "deferred producer" : "set";
}

}  // namespace

// A file is replaced only where a plain write would be let through. A user's process gets
// the system's answer for its ids; root, whom permission bits do not bind, is refused a
// file with no write bit at all. A refused file stays byte for byte, and nothing is left
// beside it; a replaced one keeps its mode.
TEST(ReplaceFile, AFileThatAPlainWriteWouldNotWriteIsRefused)
{
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* what;
        bool asUser;     // root: written by kNobody; otherwise by this user
        bool rootOwned;  // the file is root's (needs root to set up)
        mode_t mode;
        bool throughLink;
        bool refused;
    };
    const Case cases[] = {
        {"root, a file read-only for all", false, false, 0444, false, true},
        {"root, a file read-only for its owner alone", false, false, 0400, false, true},
        {"root, a read-only file named by a link", false, false, 0444, true, true},
        {"root, a file only its group may write", false, false, 0464, false, false},
        {"root, a write-only file", false, false, 0200, false, false},
        {"a user, their own read-only file", true, false, 0444, false, true},
        {"a user, their own file read-only for them but writable by others", true, false, 0466, false, true},
        {"a user, another user's file they may read but not write", true, true, 0644, false, true},
        {"a user, another user's file they may write", true, true, 0666, false, false},
        {"a user, their own write-only file", true, false, 0200, false, false},
    };
    int ran = 0;
    for (const Case& c : cases) {
        if (!root && (!c.asUser || c.rootOwned))
            continue;  // root's files and root's writes need root
        for (const Via via : {Via::Bytes, Via::Producer, Via::DeferredProducer, Via::Set}) {
            SCOPED_TRACE(std::string(c.what) + " via " + NameOf(via));
            const TempFolder folder;
            const fs::path real = folder.path() / "7_IVUS.xml";
            const fs::path file = c.throughLink ? folder.path() / "link.xml" : real;
            const std::string good = Content('g', 4000);
            WriteGood(real, good);
            if (c.throughLink)
                fs::create_symlink(real, file);
            if (root && c.asUser) {
                ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
                if (!c.rootOwned) {
                    ASSERT_EQ(::chown(real.c_str(), child_process::kNobody, child_process::kNobody), 0);
                }
            }
            ASSERT_EQ(::chmod(real.c_str(), c.mode), 0);
            const std::set<std::string> before = Names(folder.path());
            const std::string fresh = Content('n', 6000);

            const child_process::Result r = child_process::Run([&]() -> std::string {
                if (root && c.asUser && !child_process::DropRoot())
                    return "cannot set up: cannot become an unprivileged user";
                try {
                    ReplaceVia(via, file, fresh);
                    return "replaced";
                } catch (const FileWriteError& e) {
                    if (e.step() != FileWriteError::Step::Create || e.path() != file)
                        return std::string("unexpected: ") + e.what();
                    return e.what();
                }
            });
            ASSERT_EQ(r.exitCode, 0) << r.output;
            ++ran;
            struct stat st {};
            ASSERT_EQ(::lstat(real.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.mode);
            ASSERT_EQ(::chmod(real.c_str(), c.mode | S_IRUSR), 0);  // a write-only file, read here
            if (c.refused) {
                EXPECT_EQ(r.output, file.string() + ": Permission denied");
                EXPECT_EQ(ReadBytes(real), good);
            } else {
                EXPECT_EQ(r.output, "replaced");
                EXPECT_EQ(ReadBytes(real), fresh);
            }
            EXPECT_EQ(Names(folder.path()), before);
            if (c.throughLink) {
                EXPECT_TRUE(fs::is_symlink(file));
            }
        }
    }
    EXPECT_GT(ran, 0);
}

// The new file has the old one's owner and group where the process may give them: root
// keeps both; a user keeps a group they are in, and otherwise the file becomes theirs
// without a word.
TEST(ReplaceFile, KeepsTheOwnerAndGroupWhereThisProcessMay)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of other users need root to set up";
    constexpr uid_t kOther = 4242;
    constexpr gid_t kOtherGroup = 4343;
    constexpr uid_t kNobody = child_process::kNobody;
    struct Case {
        const char* what;
        bool asUser;                // written by kNobody (its groups below), else by root
        std::vector<gid_t> groups;  // kNobody's supplementary groups
        uid_t owner;
        gid_t group;
        mode_t mode;
        uid_t newOwner;
        gid_t newGroup;
    };
    const Case cases[] = {
        {"root, a file of nobody", false, {}, kNobody, kNobody, 0640, kNobody, kNobody},
        {"root, a file of ids no account has", false, {}, kOther, kOtherGroup, 0604, kOther, kOtherGroup},
        {"root, a set-group-id file of another group", false, {}, 0, kOtherGroup, 02664, 0, kOtherGroup},
        {"a user in the file's group", true, {kOtherGroup}, 0, kOtherGroup, 0664, kNobody, kOtherGroup},
        {"a user outside the file's group", true, {}, 0, 0, 0666, kNobody, kNobody},
    };
    for (const Case& c : cases) {
        for (const Via via : {Via::Bytes, Via::Producer, Via::DeferredProducer, Via::Set}) {
            SCOPED_TRACE(std::string(c.what) + " via " + NameOf(via));
            const TempFolder folder;
            ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
            const fs::path file = folder.path() / "outerSurface_7.vsf";
            WriteGood(file, "old");
            ASSERT_EQ(::chown(file.c_str(), c.owner, c.group), 0);
            ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);

            const child_process::Result r = child_process::Run([&]() -> std::string {
                if (c.asUser && !BecomeNobody(c.groups))
                    return "cannot set up: cannot become an unprivileged user";
                try {
                    ReplaceVia(via, file, "new");
                    return "replaced";
                } catch (const FileWriteError& e) {
                    return e.what();
                }
            });
            ASSERT_EQ(r.exitCode, 0) << r.output;
            EXPECT_EQ(r.output, "replaced");
            EXPECT_EQ(ReadBytes(file), "new");
            struct stat st {};
            ASSERT_EQ(::stat(file.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, c.newOwner);
            EXPECT_EQ(st.st_gid, c.newGroup);
            EXPECT_EQ(st.st_mode & 07777, c.mode);
            EXPECT_EQ(Names(folder.path()), std::set<std::string>{"outerSurface_7.vsf"});
        }
    }
}

// While its content is written, the temporary is the writer's alone (0600), whatever the
// umask and whatever mode the file ends with: who opens it then could keep reading all
// that is written into it. Only the written file takes the old file's mode, or, for a new
// file, 0666 less the umask. The mode is seen twice: by a producer, as it writes, and on
// the temporary a writer leaves when a file-size limit kills it in the middle of its
// write (SIGXFSZ). As root the cases run for root and for nobody.
TEST(ReplaceFile, ATemporaryIsTheWritersAloneWhileItIsWritten)
{
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* what;
        bool exists;
        mode_t mode;  // of the old file
    };
    const Case cases[] = {
        {"a private file", true, 0600},
        {"a file others may read", true, 0644},
        {"a new file", false, 0},
    };
    const std::string fresh = Content('n', 70000);
    for (const bool asUser : {false, true}) {
        if (asUser && !root)
            continue;  // a user runs the cases once, as themselves
        for (const Case& c : cases) {
            for (const mode_t umask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
                for (const Via via : {Via::Bytes, Via::Producer, Via::DeferredProducer, Via::Set}) {
                    SCOPED_TRACE(std::string(c.what) + (asUser ? " of nobody" : "") + ", umask " + Octal(umask) +
                                 " via " + NameOf(via));
                    const TempFolder folder;
                    const fs::path file = folder.path() / "outerSurface_7.vsf";
                    if (c.exists) {
                        WriteGood(file, "old");
                        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
                    }
                    if (root && asUser) {
                        ASSERT_EQ(::chown(folder.path().c_str(), child_process::kNobody, child_process::kNobody), 0);
                        if (c.exists) {
                            ASSERT_EQ(::chown(file.c_str(), child_process::kNobody, child_process::kNobody), 0);
                        }
                    }
                    const std::set<std::string> before = Names(folder.path());

                    // The producer tells the temporary's mode by its name before it writes and
                    // on its descriptor once all is written, before it closes it.
                    const auto replace = [&](bool killedAtTheLimit) {
                        return child_process::Run([&]() -> std::string {
                            if (asUser && !child_process::DropRoot())
                                return "cannot set up: cannot become an unprivileged user";
                            ::umask(umask);
                            if (killedAtTheLimit) {
                                const rlimit none{0, 0}, limit{4096, 4096};
                                std::signal(SIGXFSZ, SIG_DFL);
                                if (::setrlimit(RLIMIT_CORE, &none) != 0 || ::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                                    return "cannot set up: setrlimit";
                            }
                            std::string seen;
                            const auto produce = [&](const fs::path& temporary) -> std::string {
                                struct stat st {};
                                if (::stat(temporary.c_str(), &st) != 0)
                                    return "stat failed";
                                seen = Octal(st.st_mode);
                                std::FILE* f = std::fopen(temporary.c_str(), "wb");
                                if (!f)
                                    return "the producer cannot open the temporary";
                                const bool written = std::fwrite(fresh.data(), 1, fresh.size(), f) == fresh.size() &&
                                                     std::fflush(f) == 0 && ::fstat(::fileno(f), &st) == 0;
                                seen += " " + Octal(st.st_mode);
                                return std::fclose(f) == 0 && written ? std::string() : std::string("the producer failed");
                            };
                            try {
                                if (via == Via::Producer)
                                    ReplaceFileWith(file, produce);
                                else if (via == Via::DeferredProducer)
                                    StagedFile::Produce(file, produce, Durability::Deferred).Commit();
                                else
                                    ReplaceVia(via, file, fresh);
                            } catch (const FileWriteError& e) {
                                return e.what();
                            }
                            return seen;
                        });
                    };

                    // Killed in the middle of its write: the old file stays, and its temporary
                    // is left as it was then.
                    const child_process::Result killed = replace(true);
                    ASSERT_EQ(killed.signal, SIGXFSZ) << killed.exitCode << " " << killed.output;
                    std::set<std::string> left = Names(folder.path());
                    for (const std::string& name : before)
                        left.erase(name);
                    ASSERT_EQ(left.size(), 1u);
                    const fs::path temporary = folder.path() / *left.begin();
                    struct stat st {};
                    ASSERT_EQ(::stat(temporary.c_str(), &st), 0);
                    EXPECT_EQ(Octal(st.st_mode), "0600");
                    EXPECT_EQ(st.st_size, 4096);
                    EXPECT_EQ(ReadBytes(file), c.exists ? "old" : "");
                    fs::remove(temporary);

                    const child_process::Result r = replace(false);
                    ASSERT_EQ(r.exitCode, 0) << r.output;
                    const bool producer = via == Via::Producer || via == Via::DeferredProducer;
                    EXPECT_EQ(r.output, producer ? "0600 0600" : "");
                    EXPECT_EQ(ReadBytes(file), fresh);
                    ASSERT_EQ(::stat(file.c_str(), &st), 0);
                    EXPECT_EQ(Octal(st.st_mode), Octal(c.exists ? c.mode : 0666 & ~umask));
                    EXPECT_EQ(st.st_uid, asUser ? child_process::kNobody : ::geteuid());
                    EXPECT_EQ(Names(folder.path()), std::set<std::string>{"outerSurface_7.vsf"});
                }
            }
        }
    }
}

// A folder with a default access list gives a new file the list's mode, not 0666 less
// the umask; a new file written here gets that mode as a plain creation does, and its
// temporary is still the writer's alone while it is written.
namespace {

// Gives the folder the default access list user::rw-, group::rw-, other::r-- (what a
// umask of 002 would give): 0, or the error number when the file system keeps none.
int SetDefaultAccessList(const fs::path& folder)
{
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    struct {
        std::uint32_t version = 2;
        Entry entries[3] = {{0x01, 6, ~0u}, {0x04, 6, ~0u}, {0x20, 4, ~0u}};
    } acl;
    static_assert(sizeof acl == 4 + 3 * 8);
    return ::setxattr(folder.c_str(), "system.posix_acl_default", &acl, sizeof acl, 0) == 0 ? 0 : errno;
}

}  // namespace

TEST(ReplaceFile, ANewFileTakesTheModeOfItsFoldersDefaultAccessList)
{
    const TempFolder folder;
    if (const int error = SetDefaultAccessList(folder.path()); error != 0)
        GTEST_SKIP() << "no access lists here: " << std::strerror(error);
    for (const Via via : {Via::Bytes, Via::Producer, Via::DeferredProducer, Via::Set}) {
        SCOPED_TRACE(NameOf(via));
        const fs::path file = folder.path() / (std::string("7_") + NameOf(via) + ".xml");
        // The plain creation this is measured against, under a umask the list overrides.
        const fs::path plain = folder.path() / "plain.xml";
        const child_process::Result r = child_process::Run([&]() -> std::string {
            ::umask(077);
            std::string seen;
            WriteGood(plain, "p");
            try {
                if (via == Via::Producer || via == Via::DeferredProducer) {
                    StagedFile::Produce(
                        file,
                        [&](const fs::path& temporary) {
                            struct stat st {};
                            seen = ::stat(temporary.c_str(), &st) == 0 ? Octal(st.st_mode) : "none";
                            WriteGood(temporary, "new");
                            return std::string();
                        },
                        via == Via::Producer ? Durability::Synced : Durability::Deferred)
                        .Commit();
                } else {
                    ReplaceVia(via, file, "new");
                }
            } catch (const FileWriteError& e) {
                return e.what();
            }
            return seen;
        });
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.output, via == Via::Producer || via == Via::DeferredProducer ? "0600" : "");
        struct stat st {}, plainSt {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        ASSERT_EQ(::stat(plain.c_str(), &plainSt), 0);
        EXPECT_EQ(Octal(plainSt.st_mode), "0664");
        EXPECT_EQ(Octal(st.st_mode), Octal(plainSt.st_mode));
        EXPECT_EQ(ReadBytes(file), "new");
        fs::remove(plain);
    }
    EXPECT_EQ(Names(folder.path()).size(), 4u);
}

// A copy (Produce given its source's permissions) lets no more people read, write or run
// it than its source: a new file gets the source's permissions less the umask, as a plain
// creation with them (and cp) gives it, so 0600, 0444, 0755 and 0640 stay under a umask
// of 022; a replaced file keeps its old mode less what the source does not allow. Set-id
// bits are never copied. Its temporary is still the writer's alone while it is written.
TEST(ReplaceFile, ACopyAllowsNoMoreThanItsSource)
{
    struct Case {
        bool exists;
        mode_t old;  // of the file replaced
        mode_t source;
        mode_t umask;
        mode_t expected;
    };
    const Case cases[] = {
        {false, 0, 0600, 022, 0600},
        {false, 0, 0444, 022, 0444},
        {false, 0, 0755, 022, 0755},
        {false, 0, 0640, 022, 0640},
        {false, 0, 0600, 077, 0600},
        {false, 0, 0444, 077, 0400},
        {false, 0, 0755, 077, 0700},
        {false, 0, 0640, 077, 0600},
        {false, 0, 04755, 022, 0755},
        {false, 0, 0000, 022, 0000},
        {true, 0644, 0600, 022, 0600},
        {true, 0600, 0755, 022, 0600},
        {true, 0664, 0640, 077, 0640},
        {true, 0755, 0644, 022, 0644},
    };
    for (const Case& c : cases) {
        for (const Durability durability : {Durability::Synced, Durability::Deferred}) {
            SCOPED_TRACE(std::string(c.exists ? "over a file of " + Octal(c.old) : "a new file") + ", a source of " +
                         Octal(c.source) + ", umask " + Octal(c.umask) +
                         (durability == Durability::Synced ? ", synced" : ", deferred"));
            const TempFolder folder;
            const fs::path file = folder.path() / "IVUS.7.jpg";
            if (c.exists) {
                WriteGood(file, "old");
                ASSERT_EQ(::chmod(file.c_str(), c.old), 0);
            }
            const child_process::Result r = child_process::Run([&]() -> std::string {
                ::umask(c.umask);
                std::string seen;
                try {
                    StagedFile::Produce(
                        file,
                        [&](const fs::path& temporary) {
                            WriteGood(temporary, "copy");
                            struct stat st {};
                            seen = ::stat(temporary.c_str(), &st) == 0 ? Octal(st.st_mode) : "none";
                            return std::string();
                        },
                        durability, static_cast<fs::perms>(c.source))
                        .Commit();
                } catch (const FileWriteError& e) {
                    return e.what();
                }
                return seen;
            });
            ASSERT_EQ(r.exitCode, 0) << r.output;
            EXPECT_EQ(r.output, "0600");
            struct stat st {};
            ASSERT_EQ(::stat(file.c_str(), &st), 0);
            EXPECT_EQ(Octal(st.st_mode), Octal(c.expected));
            EXPECT_EQ(st.st_mode & 07777 & ~c.source, 0u);
            EXPECT_EQ(ReadBytes(file), "copy");
            EXPECT_EQ(Names(folder.path()), std::set<std::string>{"IVUS.7.jpg"});
        }
    }
}

// In a folder with a default access list, a copy gets what a plain creation with its
// source's permissions gives there, as the system makes it.
TEST(ReplaceFile, ACopyInAFolderWithADefaultAccessListGetsWhatAPlainCreationGives)
{
    const TempFolder folder;
    if (const int error = SetDefaultAccessList(folder.path()); error != 0)
        GTEST_SKIP() << "no access lists here: " << std::strerror(error);
    for (const mode_t source : {mode_t{0600}, mode_t{0444}, mode_t{0750}, mode_t{0777}}) {
        SCOPED_TRACE("a source of " + Octal(source));
        const fs::path copy = folder.path() / "copy.jpg", plain = folder.path() / "plain.jpg";
        const child_process::Result r = child_process::Run([&]() -> std::string {
            ::umask(077);
            const int fd = ::open(plain.c_str(), O_WRONLY | O_CREAT | O_EXCL, source);
            if (fd < 0)
                return "cannot set up: open";
            ::close(fd);
            try {
                StagedFile::Produce(
                    copy, [&](const fs::path& temporary) { WriteGood(temporary, "copy"); return std::string(); },
                    Durability::Synced, static_cast<fs::perms>(source))
                    .Commit();
            } catch (const FileWriteError& e) {
                return e.what();
            }
            return "";
        });
        ASSERT_EQ(r.exitCode, 0) << r.output;
        struct stat st {}, plainSt {};
        ASSERT_EQ(::stat(copy.c_str(), &st), 0);
        ASSERT_EQ(::stat(plain.c_str(), &plainSt), 0);
        EXPECT_EQ(Octal(st.st_mode), Octal(plainSt.st_mode));
        EXPECT_EQ(st.st_mode & 07777 & ~source, 0u);
        fs::remove(copy);
        fs::remove(plain);
    }
}

namespace {

// The error the folder sync gives, as the file system would.
std::atomic<int> folderSyncError{0};
std::atomic<int> folderSyncInterruptions{0};
std::atomic<int> folderSyncs{0};

int FailingFolderSync(int fd)
{
    ++folderSyncs;
    if (folderSyncInterruptions > 0) {
        --folderSyncInterruptions;
        errno = EINTR;
        return -1;
    }
    if (folderSyncError != 0) {
        errno = folderSyncError;
        return -1;
    }
    return ::fsync(fd);
}

class FolderSyncSwap {
public:
    FolderSyncSwap() : previous_(SetFolderSyncCallForTests(&FailingFolderSync)) {}
    ~FolderSyncSwap() { SetFolderSyncCallForTests(previous_); }
    FolderSyncSwap(const FolderSyncSwap&) = delete;
    FolderSyncSwap& operator=(const FolderSyncSwap&) = delete;

private:
    FolderSyncCall previous_;
};

}  // namespace

// After the rename the folder is synced; a failure of that sync is told (the file then
// holds its new content), except a file system's plain "cannot sync a folder" (EINVAL).
TEST(ReplaceFile, AFailedFolderSyncIsReported)
{
    const FolderSyncSwap swap;
    struct Case {
        const char* what;
        int error;
        int interruptions;
        const char* reason;  // nullptr: no failure
    };
    const Case cases[] = {
        {"an I/O error", EIO, 0, "Input/output error"},
        {"a full disk", ENOSPC, 0, "No space left on device"},
        {"a quota", EDQUOT, 0, "Disk quota exceeded"},
        {"a file system gone read-only on an error", EROFS, 0, "Read-only file system"},
        {"a file system that cannot sync a folder", EINVAL, 0, nullptr},
        {"interrupted twice, then synced", 0, 2, nullptr},
    };
    for (const Case& c : cases) {
        for (const Via via : {Via::Bytes, Via::Producer, Via::Set}) {
            SCOPED_TRACE(std::string(c.what) + " via " + NameOf(via));
            const TempFolder folder;
            const fs::path file = folder.path() / "7_LumenRadius.bmp";
            WriteGood(file, "old");
            folderSyncError = c.error;
            folderSyncInterruptions = c.interruptions;
            folderSyncs = 0;
            try {
                ReplaceVia(via, file, "new");
                EXPECT_EQ(c.reason, nullptr) << "no error";
            } catch (const FileWriteError& e) {
                ASSERT_NE(c.reason, nullptr) << e.what();
                EXPECT_EQ(e.step(), FileWriteError::Step::Write);
                EXPECT_EQ(e.path(), file);
                EXPECT_EQ(std::string(e.what()), file.string() + ": " + c.reason);
            }
            folderSyncError = 0;
            EXPECT_EQ(folderSyncs, c.interruptions + 1);
            EXPECT_EQ(ReadBytes(file), "new");
            EXPECT_EQ(Names(folder.path()), std::set<std::string>{"7_LumenRadius.bmp"});
        }
    }

    // A set stops at the first file whose folder cannot be synced: it holds its new
    // content, the rest their old, each whole, and nothing is left beside them.
    {
        const TempFolder folder;
        const fs::path first = folder.path() / "outerSurface_7.vsf";
        const fs::path second = folder.path() / "innerSurface_7.vsf";
        WriteGood(first, "old outer");
        WriteGood(second, "old inner");
        folderSyncError = EIO;
        try {
            ReplaceFiles(std::vector<FileContent>{{first, "new outer"}, {second, "new inner"}});
            ADD_FAILURE() << "no error";
        } catch (const FileWriteError& e) {
            EXPECT_EQ(std::string(e.what()), first.string() + ": Input/output error");
        }
        folderSyncError = 0;
        EXPECT_EQ(ReadBytes(first), "new outer");
        EXPECT_EQ(ReadBytes(second), "old inner");
        EXPECT_EQ(Names(folder.path()).size(), 2u);
    }

    // A batch of deferred files syncs no folder; the file system is synced once after it.
    {
        const TempFolder folder;
        folderSyncError = EIO;
        folderSyncs = 0;
        EXPECT_NO_THROW(ReplaceFile(folder.path() / "LAO.0.jpg", "frame", Durability::Deferred));
        folderSyncError = 0;
        EXPECT_EQ(folderSyncs, 0);
    }
}

// A folder the process may write but not read cannot be opened to sync it: the file is
// written as a plain write would write it, without an error.
TEST(ReplaceFile, AFolderThatCannotBeReadIsWrittenWithoutItsSync)
{
    const TempFolder folder;
    const fs::path file = folder.path() / "7.xlsx";
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(folder.path().c_str(), child_process::kNobody, child_process::kNobody), 0);
    }
    const child_process::Result r = child_process::Run([&]() -> std::string {
        if (!child_process::DropRoot())
            return "cannot set up: cannot become an unprivileged user";
        if (::chmod(folder.path().c_str(), 0333) != 0)
            return "cannot set up: chmod";
        try {
            ReplaceFile(file, "new");
            return "replaced";
        } catch (const FileWriteError& e) {
            return e.what();
        }
    });
    if (r.exitCode == child_process::kCannotSetUp)
        GTEST_SKIP() << r.output;
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, "replaced");
    ASSERT_EQ(::chmod(folder.path().c_str(), 0700), 0);
    EXPECT_EQ(ReadBytes(file), "new");
}

// What a killed batch left beside the files a caller names: temporaries go, a kept file
// goes when its name holds a file and gets its name back when the name is free. Any other
// name stays, however close to those: another file's leftovers, a user's hidden files, a
// folder.
// Only what the writer made goes: a temporary still its writer's alone (this user's, one
// name, 0600), and a kept file whose going loses nothing (a hard link of the file under
// its name). A user's file of the same shape stays, and so does a kept file whose name is
// free: it is neither removed nor renamed.
TEST(RemoveLeftovers, ClearsOnlyWhatAKilledWriterMadeOfTheNamedFiles)
{
    TempFolder folder;
    struct Case {
        const char* name;
        const char* content;
        mode_t mode;
        bool goes;
    };
    const Case cases[] = {
        {".LAO.1.jpg.abc123.tmp", "staged frame 1", 0600, true},
        {"..LAO.8.jpg.abc123.tmp.xyz789.tmp", "a staged frame's own temporary", 0600, true},
        {".LAO.4.jpg.abc123.tmp", "readable by others: not as the writer made it", 0644, false},
        {".LAO.7.jpg.before.tmp", "the user's own", 0644, false},
        {"LAO.2.jpg", "new frame 2", 0644, false},
        {"LAO.9.jpg", "frame 9", 0644, false},
        {".LAO.9.jpg.backup.old", "the user's copy of frame 9", 0644, false},
        {".LAO.3.jpg.zz9q1a.old", "old frame 3, moved aside, or the user's", 0644, false},
        {".RAO.1.jpg.abc123.tmp", "another series' staged frame", 0600, false},
        {".LAO.1.jpg.ABC123.tmp", "not a temporary's name", 0600, false},
        {".LAO.1.jpg.abc12.tmp", "five characters", 0600, false},
        {".LAO.1.jpgxabc123.tmp", "no dot before them", 0600, false},
        {"LAO.1.jpg.abc123.tmp", "not hidden", 0600, false},
        {".LAO.1.jpg.abc123.tmp.part", "another ending", 0600, false},
        {"..abc123.tmp", "no name", 0600, false},
        {".LAO.notes", "the user's hidden file", 0600, false},
    };
    std::map<std::string, std::string> after;
    for (const Case& c : cases) {
        WriteGood(folder.path() / c.name, c.content);
        ASSERT_EQ(::chmod((folder.path() / c.name).c_str(), c.mode), 0);
        if (!c.goes)
            after[c.name] = c.content;
    }
    // Kept by a hard link, the process killed before the rename: the same file.
    ASSERT_EQ(::link((folder.path() / "LAO.2.jpg").c_str(), (folder.path() / ".LAO.2.jpg.k3pt0z.old").c_str()), 0);
    // A temporary with a second name is not the writer's alone.
    WriteGood(folder.path() / ".LAO.6.jpg.abc123.tmp", "linked");
    ASSERT_EQ(::chmod((folder.path() / ".LAO.6.jpg.abc123.tmp").c_str(), 0600), 0);
    ASSERT_EQ(::link((folder.path() / ".LAO.6.jpg.abc123.tmp").c_str(), (folder.path() / "mine.jpg").c_str()), 0);
    after[".LAO.6.jpg.abc123.tmp"] = after["mine.jpg"] = "linked";
    fs::create_directory(folder.path() / ".LAO.5.jpg.abc123.tmp");
    std::set<std::string> asked;
    RemoveLeftovers(folder.path(), [&](std::string_view name) {
        asked.insert(std::string(name));
        return name.starts_with("LAO.");
    });
    std::map<std::string, std::string> found;
    for (const std::string& name : Names(folder.path()))
        if (!fs::is_directory(folder.path() / name))
            found[name] = ReadBytes(folder.path() / name);
    EXPECT_EQ(found, after);
    EXPECT_TRUE(fs::is_directory(folder.path() / ".LAO.5.jpg.abc123.tmp"));
    EXPECT_EQ(asked, (std::set<std::string>{"LAO.1.jpg", "LAO.2.jpg", "LAO.3.jpg", "LAO.4.jpg", "LAO.5.jpg",
                                            "LAO.6.jpg", "LAO.7.jpg", "LAO.8.jpg", "LAO.9.jpg", "RAO.1.jpg"}));

    // A folder that cannot be listed: nothing happens.
    RemoveLeftovers(folder.path() / "no such folder", [](std::string_view) { return true; });
}

// A batch killed while it is put in place: the files it kept aside of those already
// replaced, and the temporaries of those not yet, go with the next clearing; every file
// holds a whole content, new or old.
TEST(RemoveLeftovers, ClearsWhatABatchKilledWhileItIsPutInPlaceKept)
{
    TempFolder folder;
    for (int i = 0; i < 3; ++i)
        WriteGood(folder.path() / ("LAO." + std::to_string(i) + ".jpg"), "old " + std::to_string(i));
    // The first two are put in place with a folder sync each (the hook), the process killed
    // at the second's.
    const child_process::Result r = child_process::Run([&]() -> std::string {
        static int syncs = 0;
        SetFolderSyncCallForTests([](int) -> int {
            if (++syncs == 2)
                ::_exit(9);
            return 0;
        });
        std::vector<StagedFile> files;
        files.push_back(StagedFile::Write(folder.path() / "LAO.0.jpg", "new 0"));
        files.push_back(StagedFile::Write(folder.path() / "LAO.1.jpg", "new 1"));
        files.push_back(StagedFile::Write(folder.path() / "LAO.2.jpg", "new 2", Durability::Deferred));
        CommitTogether(files, folder.path());
        return "not killed";
    });
    ASSERT_EQ(r.exitCode, 9) << r.output;
    std::size_t kept = 0, staged = 0;
    for (const std::string& name : Names(folder.path())) {
        kept += name.ends_with(".old");
        staged += name.ends_with(".tmp");
    }
    ASSERT_EQ(kept, 2u);
    ASSERT_EQ(staged, 1u);
    RemoveLeftovers(folder.path(), [](std::string_view name) { return name.starts_with("LAO."); });
    EXPECT_EQ(Names(folder.path()), (std::set<std::string>{"LAO.0.jpg", "LAO.1.jpg", "LAO.2.jpg"}));
    EXPECT_EQ(ReadBytes(folder.path() / "LAO.0.jpg"), "new 0");
    EXPECT_EQ(ReadBytes(folder.path() / "LAO.1.jpg"), "new 1");
    EXPECT_EQ(ReadBytes(folder.path() / "LAO.2.jpg"), "old 2");
}

namespace {

// A batch of three frames put in place together: two replace files of other modes, the
// third is new. What each holds before and after.
struct BatchFile {
    const char* name;
    const char* before;  // nullptr: no file yet
    mode_t mode;         // before; a new file's is what a plain creation gives (umask 022)
    const char* after;
};
constexpr BatchFile kBatch[] = {
    {"LAO.0.jpg", "old 0", 0644, "new 0"},
    {"LAO.1.jpg", "old 1", 0640, "new 1"},
    {"LAO.2.jpg", nullptr, 0644, "new 2"},
};

void WriteBatchFolder(const fs::path& folder)
{
    for (const BatchFile& file : kBatch)
        if (file.before) {
            WriteGood(folder / file.name, file.before);
            ::chmod((folder / file.name).c_str(), file.mode);
        }
}

std::vector<StagedFile> StageBatch(const fs::path& folder)
{
    std::vector<StagedFile> files;
    for (const BatchFile& file : kBatch)
        files.push_back(StagedFile::Write(folder / file.name, file.after, Durability::Deferred));
    return files;
}

mode_t ModeOf(const fs::path& file)
{
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Which rename kills the process (counted from 1), and whether as it enters the call or
// once it has returned.
int renames = 0;
int killAtRename = 0;
bool killAfterRename = false;

int RenameOrKill(const char* from, const char* to)
{
    const bool kill = ++renames == killAtRename;
    if (kill && !killAfterRename)
        ::raise(SIGKILL);
    const int renamed = ::rename(from, to);
    if (kill)
        ::raise(SIGKILL);
    return renamed;
}

int modeCalls = 0;
int failModeCall = 0;

int ModeOrFail(int file, mode_t mode)
{
    if (++modeCalls == failModeCall) {
        errno = EIO;
        return -1;
    }
    return ::fchmod(file, mode);
}

}  // namespace

// A batch killed as it enters the rename of its first, second or last file, or just after
// that rename: every file not yet renamed is still staged as its writer made it, and the
// next clearing takes it with every kept file. Nothing hidden stays; each file holds a
// whole content (new where the rename was made, old where not), and the file just renamed
// allows no more than it will once given its mode.
TEST(RemoveLeftovers, ClearsWhatABatchKilledAtAnyOfItsRenamesLeft)
{
    for (int at = 1; at <= 3; ++at) {
        for (const bool after : {false, true}) {
            SCOPED_TRACE("killed " + std::string(after ? "after" : "as it enters") + " rename " + std::to_string(at));
            const TempFolder folder;
            WriteBatchFolder(folder.path());
            const child_process::Result r = child_process::Run([&]() -> std::string {
                killAtRename = at;
                killAfterRename = after;
                SetRenameCallForTests(&RenameOrKill);
                ::umask(022);
                std::vector<StagedFile> files = StageBatch(folder.path());
                CommitTogether(files, folder.path());
                return "not killed";
            });
            ASSERT_EQ(r.signal, SIGKILL) << r.output;
            RemoveLeftovers(folder.path(), [](std::string_view name) { return name.starts_with("LAO."); });
            std::set<std::string> names;
            for (int i = 0; i < 3; ++i) {
                const BatchFile& file = kBatch[i];
                const bool renamed = i + 1 < at || (i + 1 == at && after);
                const char* content = renamed ? file.after : file.before;
                if (!content)
                    continue;
                names.insert(file.name);
                const fs::path path = folder.path() / file.name;
                EXPECT_EQ(ReadBytes(path), content) << file.name;
                if (i + 1 == at && after)
                    EXPECT_EQ(ModeOf(path) & ~file.mode, 0u) << file.name << ": " << Octal(ModeOf(path));
                else
                    EXPECT_EQ(Octal(ModeOf(path)), Octal(file.mode)) << file.name;
            }
            EXPECT_EQ(Names(folder.path()), names);
        }
    }
}

// A file of a batch that cannot take its mode once in place fails the batch: it is taken
// back with those put in place before it, and the folder is as it was, modes included.
TEST(CommitTogether, AFileThatCannotTakeItsModeLeavesTheFolderAsItWas)
{
    for (int at = 1; at <= 3; ++at) {
        SCOPED_TRACE("the mode of file " + std::to_string(at) + " fails");
        const TempFolder folder;
        WriteBatchFolder(folder.path());
        std::map<std::string, std::pair<std::string, std::string>> before;
        for (const std::string& name : Names(folder.path()))
            before[name] = {ReadBytes(folder.path() / name), Octal(ModeOf(folder.path() / name))};
        std::vector<StagedFile> files = StageBatch(folder.path());
        modeCalls = 0;
        failModeCall = at;
        const ModeCall plain = SetModeCallForTests(&ModeOrFail);
        try {
            CommitTogether(files, folder.path());
            ADD_FAILURE() << "no error";
        } catch (const FileWriteError& e) {
            EXPECT_EQ(e.step(), FileWriteError::Step::Write);
            EXPECT_EQ(std::string(e.what()), (folder.path() / kBatch[at - 1].name).string() + ": Input/output error");
        }
        SetModeCallForTests(plain);
        EXPECT_TRUE(files.empty());
        std::map<std::string, std::pair<std::string, std::string>> now;
        for (const std::string& name : Names(folder.path()))
            now[name] = {ReadBytes(folder.path() / name), Octal(ModeOf(folder.path() / name))};
        EXPECT_EQ(now, before);
    }
}

// A named file that is a symbolic link: what the writer left beside the file it names goes
// too, and only that (the leftovers of that file's name, as the writer made them).
TEST(RemoveLeftovers, ClearsBesideTheFileANamedLinkNames)
{
    TempFolder folder;
    fs::create_directory(folder.path() / "frames");
    fs::create_directory(folder.path() / "elsewhere");
    const fs::path frames = folder.path() / "frames", elsewhere = folder.path() / "elsewhere";
    WriteGood(elsewhere / "target.txt", "target");
    fs::create_symlink(elsewhere / "target.txt", frames / "LAO.5.jpg");
    struct Case {
        const char* name;
        mode_t mode;
        bool goes;
    };
    const Case cases[] = {
        {".target.txt.28j9bu.tmp", 0600, true},
        {"..target.txt.28j9bu.tmp.abcdef.tmp", 0600, true},
        {".target.txt.backup.tmp", 0644, false},
        {".other.txt.abc123.tmp", 0600, false},
        {".LAO.5.jpg.abc123.tmp", 0600, false},
    };
    std::set<std::string> after{"target.txt"};
    for (const Case& c : cases) {
        WriteGood(elsewhere / c.name, c.name);
        ASSERT_EQ(::chmod((elsewhere / c.name).c_str(), c.mode), 0);
        if (!c.goes)
            after.insert(c.name);
    }
    RemoveLeftovers(frames, [](std::string_view name) { return name.starts_with("LAO."); });
    EXPECT_EQ(Names(elsewhere), after);
    EXPECT_EQ(ReadBytes(elsewhere / "target.txt"), "target");
    EXPECT_EQ(Names(frames), (std::set<std::string>{"LAO.5.jpg"}));
}
