// Runs that end early: frame-extract stopped by TERM or INT in the middle of a recording,
// runs killed while their frames are still hidden beside their files, and runs into one
// folder at the same time. Each checks what the folder holds afterwards.
#include "import/core/dicom_bytes.h"
#include "import/core/frame_extractor.h"
#include "import/core/temp_dir.h"
#include "study/replace_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace studyimport;
using studyimport::testing::TempDir;

namespace {

// A recording of `frames` grey frames that differ from each other.
std::string Recording(const fs::path& folder, unsigned side, int frames)
{
    std::string pixels;
    pixels.reserve(std::size_t(side) * side * unsigned(frames));
    for (int f = 0; f < frames; ++f)
        for (unsigned y = 0; y < side; ++y)
            for (unsigned x = 0; x < side; ++x)
                pixels.push_back(char(((x * 3 + y * 5 + unsigned(f) * 7) ^ (x * y)) & 0xFF));
    const std::string count = std::to_string(frames);
    return studyimport::testing::WriteBytes(folder / "recording.dcm",
                                            studyimport::testing::GreyFile(side, side, count.c_str(), pixels));
}

// Every file of a folder by name, with its content.
std::map<std::string, std::string> Listing(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        files[e.path().filename().string()] = studyimport::testing::ReadFile(e.path());
    return files;
}

// The hidden files of a folder: frames written and not yet put in place.
std::set<std::string> Hidden(const fs::path& folder)
{
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        if (const std::string name = e.path().filename().string(); name.starts_with("."))
            names.insert(name);
    return names;
}

std::string Names(const std::map<std::string, std::string>& listing)
{
    std::string names;
    for (const auto& [name, content] : listing)
        names += name + " ";
    return names;
}

// The frame files of a whole run into an empty folder.
std::map<std::string, std::string> Reference(const std::string& recording, const std::string& series)
{
    TempDir folder;
    FrameExtractor run(OpenDicomFrameSource(recording), NewBaselineJpegWriter(), folder.path().string() + "/", series);
    run.Run();
    return Listing(folder.path());
}

// The first `n` frame files of the reference.
std::map<std::string, std::string> FirstFrames(const std::map<std::string, std::string>& reference,
                                               const std::string& series, std::int32_t n)
{
    std::map<std::string, std::string> frames;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::string name = series + "." + std::to_string(i) + ".jpg";
        frames[name] = reference.at(name);
    }
    return frames;
}

// Waits until `done` holds, for two minutes at most.
bool WaitFor(const std::function<bool()>& done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

// A child process with a pipe from it.
struct Child {
    pid_t pid = -1;
    int output = -1; // what it writes (its standard output, or its own messages)

    // Everything it writes until it ends, and how it ended.
    std::string Output()
    {
        std::string text;
        char buffer[256];
        for (;;) {
            const ssize_t n = ::read(output, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            text.append(buffer, std::size_t(n));
        }
        ::close(output);
        output = -1;
        return text;
    }
    int Wait()
    {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    }
    // Reads one byte from it (its "ready"); false when it ended first.
    bool Ready()
    {
        char c = 0;
        ssize_t n = 0;
        while ((n = ::read(output, &c, 1)) < 0 && errno == EINTR) {
        }
        return n == 1;
    }
};

// Starts frame-extract on the recording into the folder, its standard output into a pipe;
// on one core when `oneCore` (it then writes frame after frame on one thread).
Child StartFrameExtract(const std::string& program, const std::string& recording, const fs::path& folder,
                        bool oneCore)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {};
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        if (oneCore) {
            cpu_set_t all, one;
            CPU_ZERO(&one);
            if (::sched_getaffinity(0, sizeof all, &all) == 0)
                for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
                    if (CPU_ISSET(cpu, &all)) {
                        CPU_SET(cpu, &one);
                        ::sched_setaffinity(0, sizeof one, &one);
                        break;
                    }
        }
        const std::string out = folder.string();
        ::execl(program.c_str(), program.c_str(), recording.c_str(), out.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    return {pid, fds[0]};
}

// A source that stops at frame `at` until it is let go: it tells a pipe that it is there
// (the frames before it are written beside their files by then) and waits for a byte from
// another.
class HeldSource : public FrameSource {
public:
    HeldSource(std::unique_ptr<FrameSource> source, std::int32_t at, int ready, int go)
        : source_(std::move(source)), at_(at), ready_(ready), go_(go)
    {
    }
    std::optional<RawFrame> ReadFrame(std::int32_t index) override
    {
        if (index == at_) {
            char c = 'r';
            if (::write(ready_, &c, 1) != 1 || ::read(go_, &c, 1) != 1)
                throw DicomImportError("not let go");
        }
        return source_->ReadFrame(index);
    }

private:
    std::unique_ptr<FrameSource> source_;
    std::int32_t at_;
    int ready_, go_;
};

// A run of the recording into the folder in a child process that holds at frame `at`
// until a byte is written to `go` (or is killed there). It writes "r" when it holds and the
// number of frames written when it ends.
Child StartHeldRun(const std::string& recording, const fs::path& folder, const std::string& series, std::int32_t at,
                   int& go)
{
    int out[2], in[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0)
        return {};
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        ::close(in[1]);
        std::string text;
        try {
            FrameExtractor run(std::make_unique<HeldSource>(OpenDicomFrameSource(recording), at, out[1], in[0]),
                               NewBaselineJpegWriter(), folder.string() + "/", series);
            run.SetThreads(1);
            text = std::to_string(run.Run());
        } catch (const std::exception& e) {
            text = e.what();
        }
        const ssize_t written = ::write(out[1], text.data(), text.size());
        ::_exit(written == ssize_t(text.size()) ? 0 : 1);
    }
    ::close(out[1]);
    ::close(in[0]);
    go = in[1];
    return {pid, out[0]};
}

} // namespace

// TERM or INT ends frame-extract as a stop does: the frames written so far are put in
// place, whole, and their number printed; nothing stays hidden beside them; the program
// then ends by the signal. Sent after 1, 40 and 150 of its 300 frames are written, on one
// core (frames written in order on one thread) and on all.
TEST(FrameExtractProgram, TermOrIntPutsTheFramesWrittenInPlaceAndLeavesNoneHidden)
{
#ifndef KESTROVA_FRAME_EXTRACT
    GTEST_SKIP() << "frame-extract is built with the benchmarks";
#else
    TempDir tmp;
    constexpr int kFrames = 300;
    const std::string recording = Recording(tmp.path(), 256, kFrames);
    const std::map<std::string, std::string> reference = Reference(recording, "frame");
    ASSERT_EQ(reference.size(), std::size_t(kFrames));
    struct Case {
        int signal;
        std::size_t staged; // frames written beside their files when the signal is sent
        bool oneCore;
    };
    const Case cases[] = {
        {SIGTERM, 1, true}, {SIGINT, 40, true}, {SIGTERM, 150, true},
        {SIGINT, 1, false}, {SIGTERM, 40, false}, {SIGINT, 150, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + " after " + std::to_string(c.staged) + " frames" +
                     (c.oneCore ? ", one core" : ", all cores"));
        const fs::path folder = tmp.path() / ("out" + std::to_string(c.signal) + "-" + std::to_string(c.staged) +
                                              (c.oneCore ? "-1" : "-all"));
        fs::create_directory(folder);
        Child child = StartFrameExtract(KESTROVA_FRAME_EXTRACT, recording, folder, c.oneCore);
        ASSERT_GT(child.pid, 0);
        // A frame's temporary is listed from the moment it is made, and the frame written on
        // one core passes through a temporary of its own ("..frame.N.jpg....tmp....tmp"):
        // one more frame's temporary than `staged`, those of temporaries aside, holds at
        // least `staged` frames written whole (frames are written one at a time).
        const bool staged = WaitFor([&] {
            std::size_t frames = 0;
            for (const std::string& name : Hidden(folder))
                frames += name.starts_with("..") ? 0 : 1;
            return frames > c.staged;
        });
        ::kill(child.pid, c.signal);
        const std::string printed = child.Output();
        const int status = child.Wait();
        ASSERT_TRUE(staged) << "the run wrote no frames";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status;
        // The number of frames in place: at least those written when the signal came, and
        // not all of them (the signal came in the middle).
        std::int32_t written = -1;
        ASSERT_EQ(std::sscanf(printed.c_str(), "%d", &written), 1) << "printed: " << printed;
        EXPECT_GE(written, std::int32_t(c.staged));
        EXPECT_LT(written, kFrames);
        const auto listing = Listing(folder);
        EXPECT_TRUE(listing == FirstFrames(reference, "frame", written)) << Names(listing);
    }
#endif
}

// A killed run leaves its frames hidden beside their files. The next run into the folder
// removes them when it finds no other run at work there; a run that finds one leaves them,
// and the frames of the run at work, which then ends whole and removes what the killed
// run left. Only the series' own hidden frames go: another series' and the user's files
// stay.
TEST(FrameExtractorTest, AKilledRunsFramesGoWithALaterRunAndARunAtWorkKeepsItsOwn)
{
    TempDir tmp;
    constexpr std::int32_t kFrames = 12;
    const std::string recording = Recording(tmp.path(), 32, kFrames);
    const std::map<std::string, std::string> reference = Reference(recording, "LAO");
    const fs::path folder = tmp.path() / "LAO";
    fs::create_directory(folder);
    const std::map<std::string, std::string> others = {
        {".RAO.1.jpg.abcdef.tmp", "another series' frame being written"},
        {".LAO.notes", "the user's hidden file"},
        {"notes.txt", "the user's file"},
        // The user's own files in the shape of what a killed run leaves: neither removed
        // nor given a frame's name.
        {".LAO.3.jpg.backup.old", "the user's copy of a frame"},
        {".LAO.7.jpg.before.tmp", "the user's draft of a frame"},
    };
    for (const auto& [name, content] : others)
        studyimport::testing::WriteFile(folder / name, content);
    auto wanted = [&] {
        std::map<std::string, std::string> all = FirstFrames(reference, "LAO", kFrames);
        all.insert(others.begin(), others.end());
        return all;
    };
    // Killed after `at` frames: its frames are left hidden.
    const auto killedRun = [&](std::int32_t at) {
        const std::set<std::string> before = Hidden(folder);
        int go = -1;
        Child killed = StartHeldRun(recording, folder, "LAO", at, go);
        EXPECT_TRUE(killed.Ready());
        ::kill(killed.pid, SIGKILL);
        killed.Output();
        const int status = killed.Wait();
        ::close(go);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        std::set<std::string> left;
        for (const std::string& name : Hidden(folder))
            if (!before.count(name))
                left.insert(name);
        EXPECT_EQ(left.size(), std::size_t(at)) << "the killed run's frames";
        return left;
    };
    const auto runToTheEnd = [&] {
        FrameExtractor run(OpenDicomFrameSource(recording), NewBaselineJpegWriter(), folder.string() + "/", "LAO");
        EXPECT_EQ(run.Run(), kFrames);
    };

    // Alone: the next run removes them.
    killedRun(5);
    runToTheEnd();
    EXPECT_TRUE(Listing(folder) == wanted()) << Names(Listing(folder));

    // Another run at work, held after 4 frames: a run killed meanwhile, and then a run to
    // the end, leave its frames where they are; it goes on to the end and finds itself
    // alone there.
    int go = -1;
    Child atWork = StartHeldRun(recording, folder, "LAO", 4, go);
    ASSERT_TRUE(atWork.Ready());
    std::set<std::string> itsFrames = Hidden(folder);
    for (const auto& [name, content] : others)
        itsFrames.erase(name);
    ASSERT_EQ(itsFrames.size(), 4u);
    const std::set<std::string> killedFrames = killedRun(6);
    runToTheEnd();
    for (const std::string& name : itsFrames)
        EXPECT_TRUE(fs::exists(folder / name)) << name << " of the run at work was removed";
    const char c = 'g';
    ASSERT_EQ(::write(go, &c, 1), 1);
    ::close(go);
    EXPECT_EQ(atWork.Output(), std::to_string(kFrames));
    const int status = atWork.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const std::string& name : killedFrames)
        EXPECT_FALSE(fs::exists(folder / name)) << name << " of the killed run was left";
    EXPECT_TRUE(Listing(folder) == wanted()) << Names(Listing(folder));
}

namespace {

// Which rename of a frame into its place kills the process (counted from 1; the renames
// onto hidden names, of a frame staged beside its file, do not count), and whether as it
// enters the call or once it has returned.
int frameRenames = 0;
int killAtFrameRename = 0;
bool killAfterFrameRename = false;

int RenameFrameOrKill(const char* from, const char* to)
{
    const bool kill = !fs::path(to).filename().string().starts_with(".") && ++frameRenames == killAtFrameRename;
    if (kill && !killAfterFrameRename)
        ::raise(SIGKILL);
    const int renamed = ::rename(from, to);
    if (kill)
        ::raise(SIGKILL);
    return renamed;
}

} // namespace

// A run killed as it puts its frames in place: as it enters the rename of its 1st, 30th or
// last frame, or just after that rename, into an empty folder or into one that holds the
// frames of an earlier run. A later run leaves the folder holding the recording's frames,
// whole, and nothing hidden beside them.
TEST(FrameExtractorTest, ARunKilledAtAnyRenameOfItsFramesLeavesNothingAfterALaterRun)
{
    TempDir tmp;
    constexpr std::int32_t kFrames = 60;
    const std::string recording = Recording(tmp.path(), 32, kFrames);
    const std::map<std::string, std::string> reference = Reference(recording, "LAO");
    ASSERT_EQ(reference.size(), std::size_t(kFrames));
    struct Case {
        bool earlierFrames; // the folder holds the frames of an earlier run
        int at;             // the rename that kills it
        bool after;         // once the rename has returned
    };
    const Case cases[] = {
        {false, 1, false}, {false, 30, true}, {false, kFrames, false},
        {true, 1, true},   {true, 30, false}, {true, kFrames, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.earlierFrames ? "a folder of earlier frames" : "an empty folder") + ", killed " +
                     (c.after ? "after" : "as it enters") + " rename " + std::to_string(c.at));
        const fs::path folder = tmp.path() / ("out" + std::to_string(n++));
        fs::create_directory(folder);
        if (c.earlierFrames)
            for (const auto& [name, content] : reference)
                studyimport::testing::WriteFile(folder / name, content);
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            killAtFrameRename = c.at;
            killAfterFrameRename = c.after;
            SetRenameCallForTests(&RenameFrameOrKill);
            try {
                FrameExtractor run(OpenDicomFrameSource(recording), NewBaselineJpegWriter(), folder.string() + "/",
                                   "LAO");
                run.SetThreads(1);
                run.Run();
            } catch (...) {
            }
            ::_exit(0);
        }
        ASSERT_GT(pid, 0);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

        FrameExtractor later(OpenDicomFrameSource(recording), NewBaselineJpegWriter(), folder.string() + "/", "LAO");
        later.SetThreads(1);
        EXPECT_EQ(later.Run(), kFrames);
        const auto listing = Listing(folder);
        EXPECT_TRUE(listing == reference) << Names(listing);
    }
}

// A frame name that is a symbolic link to a file elsewhere: a run killed after writing
// that frame leaves it staged beside the file the link names, and the next run into the
// folder removes it there too, and only what the killed run made there.
TEST(FrameExtractorTest, AKilledRunsFrameBesideALinkedFilesTargetGoesWithALaterRun)
{
    TempDir tmp;
    constexpr std::int32_t kFrames = 12;
    const std::string recording = Recording(tmp.path(), 32, kFrames);
    const std::map<std::string, std::string> reference = Reference(recording, "LAO");
    const fs::path folder = tmp.path() / "kk", elsewhere = tmp.path() / "out2";
    fs::create_directory(folder);
    fs::create_directory(elsewhere);
    studyimport::testing::WriteFile(elsewhere / "target.txt", "x");
    fs::create_symlink(elsewhere / "target.txt", folder / "LAO.5.jpg");
    const std::map<std::string, std::string> users = {
        {".target.txt.backup.tmp", "the user's"},
        {".other.txt.abc123.tmp", "another file's"},
    };
    for (const auto& [name, content] : users)
        studyimport::testing::WriteFile(elsewhere / name, content);

    int go = -1;
    Child killed = StartHeldRun(recording, folder, "LAO", 8, go);
    ASSERT_TRUE(killed.Ready());
    ::kill(killed.pid, SIGKILL);
    killed.Output();
    killed.Wait();
    ::close(go);
    ASSERT_EQ(Listing(elsewhere).size(), users.size() + 2) << "frame 5 staged beside the link's target: "
                                                          << Names(Listing(elsewhere));

    FrameExtractor run(OpenDicomFrameSource(recording), NewBaselineJpegWriter(), folder.string() + "/", "LAO");
    EXPECT_EQ(run.Run(), kFrames);
    std::map<std::string, std::string> wanted = users;
    wanted["target.txt"] = reference.at("LAO.5.jpg");
    EXPECT_TRUE(Listing(elsewhere) == wanted) << Names(Listing(elsewhere));
    EXPECT_TRUE(Listing(folder) == FirstFrames(reference, "LAO", kFrames)) << Names(Listing(folder));
    EXPECT_TRUE(fs::is_symlink(folder / "LAO.5.jpg"));
}

namespace {

// Holds a folder as a run does to clear it (an exclusive lock on the folder) until freed.
struct FolderHeldAlone {
    explicit FolderHeldAlone(const fs::path& folder) : fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        held = fd >= 0 && ::flock(fd, LOCK_EX) == 0;
    }
    ~FolderHeldAlone() { Free(); }
    void Free()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    int fd = -1;
    bool held = false;
};

} // namespace

// A stop asked while the run waits for the folder (another run holds it alone, or is
// stopped while it does) ends the run then: no frame is written.
TEST(FrameExtractorTest, AStopIsSeenWhileTheRunWaitsForItsFolder)
{
    TempDir tmp;
    const std::string recording = Recording(tmp.path(), 32, 12);
    const fs::path folder = tmp.path() / "lk";
    fs::create_directory(folder);
    FolderHeldAlone other(folder);
    ASSERT_TRUE(other.held);
    std::atomic<bool> done{false};
    std::int32_t written = -1;
    FrameExtractor run(OpenDicomFrameSource(recording), NewBaselineJpegWriter(), folder.string() + "/", "LAO");
    std::thread worker([&] {
        written = run.Run();
        done.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    run.RequestStop();
    // It ends while the folder is still held (the lock freed after 20 s at most, so that
    // a run deaf to the stop ends too).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool endedWhileHeld = done.load();
    other.Free();
    worker.join();
    EXPECT_TRUE(endedWhileHeld) << "the run waited for the folder to be freed";
    EXPECT_EQ(written, 0);
    EXPECT_TRUE(Listing(folder).empty()) << Names(Listing(folder));
}

// frame-extract sent TERM or INT while it waits for its folder ends at once by that
// signal, prints 0 and writes nothing.
TEST(FrameExtractProgram, TermOrIntWhileWaitingForTheFolderEndsItAtOnceWithNoFrame)
{
#ifndef KESTROVA_FRAME_EXTRACT
    GTEST_SKIP() << "frame-extract is built with the benchmarks";
#else
    TempDir tmp;
    const std::string recording = Recording(tmp.path(), 64, 30);
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        const fs::path folder = tmp.path() / ("lk" + std::to_string(signal));
        fs::create_directory(folder);
        FolderHeldAlone other(folder);
        ASSERT_TRUE(other.held);
        Child child = StartFrameExtract(KESTROVA_FRAME_EXTRACT, recording, folder, false);
        ASSERT_GT(child.pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        ::kill(child.pid, signal);
        int status = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        pid_t ended = 0;
        while ((ended = ::waitpid(child.pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        other.Free();
        if (ended == 0)
            status = child.Wait();
        const std::string printed = child.Output();
        EXPECT_EQ(ended, child.pid) << "it waited for the folder to be freed";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        EXPECT_EQ(printed, "0\n");
        EXPECT_TRUE(Listing(folder).empty()) << Names(Listing(folder));
    }
#endif
}

// A run writing through a frame name that links into another folder stages that frame
// beside the link's target, where the lock of its own folder does not guard it: a run into
// the target's folder, or a run into a third folder whose frame name links there too,
// would find itself alone in its own folder and remove the staged frame of the run at
// work, which then failed ("cannot be written: No such file or directory"): a run holds
// the folders its frame names link into as it holds its own.
TEST(FrameExtractorTest, ARunAtWorkWritingThroughALinkKeepsItsFrameBesideTheLinksTarget)
{
    TempDir tmp;
    constexpr std::int32_t kFrames = 12;
    const std::string recording = Recording(tmp.path(), 32, kFrames);
    const std::map<std::string, std::string> reference = Reference(recording, "LAO");
    for (const bool intoTheTarget : {true, false}) {
        SCOPED_TRACE(intoTheTarget ? "the other run into the link's target folder"
                                   : "the other run into a folder whose frame links there too");
        const std::string tag = intoTheTarget ? "t" : "l";
        const fs::path linking = tmp.path() / ("linking" + tag), target = tmp.path() / ("target" + tag),
                       third = tmp.path() / ("third" + tag);
        for (const fs::path& f : {linking, target, third})
            fs::create_directory(f);
        studyimport::testing::WriteFile(target / "LAO.5.jpg", "an earlier frame 5");
        fs::create_symlink(target / "LAO.5.jpg", linking / "LAO.5.jpg");
        fs::create_symlink(target / "LAO.5.jpg", third / "LAO.5.jpg");

        // At work through the link, held after 8 frames: frame 5 is staged in `target`.
        int go = -1;
        Child atWork = StartHeldRun(recording, linking, "LAO", 8, go);
        ASSERT_TRUE(atWork.Ready());
        std::set<std::string> staged = Hidden(target);
        ASSERT_EQ(staged.size(), 1u);

        FrameExtractor other(OpenDicomFrameSource(recording), NewBaselineJpegWriter(),
                             (intoTheTarget ? target : third).string() + "/", "LAO");
        EXPECT_EQ(other.Run(), kFrames);
        for (const std::string& name : staged)
            EXPECT_TRUE(fs::exists(target / name)) << name << " of the run at work was removed";

        const char c = 'g';
        ASSERT_EQ(::write(go, &c, 1), 1);
        ::close(go);
        EXPECT_EQ(atWork.Output(), std::to_string(kFrames));
        atWork.Wait();
        EXPECT_EQ(studyimport::testing::ReadFile(target / "LAO.5.jpg"), reference.at("LAO.5.jpg"));
    }
}
