/*
 * Tests for the folder import, which copies the JPEG images of a source folder into a working
 * folder as frame files named by a prefix and a running index, and for the natural name order
 * those frames follow. Each fixture test writes its input files under a fresh temporary folder,
 * calls ImportImageFolder, and then checks the target's file names and bytes, the reported
 * failures, and the progress calls. A FrameFileCopier lambda can take the place of the default
 * copy, either to make a chosen file fail or to look at each temporary file as it is written. The
 * mode test runs the import in a child process, where it sets the umask and, as root, drops to an
 * unprivileged user.
 */
#include "import/core/folder_import.h"

#include "import/core/recording_progress.h"
#include "import/core/temp_dir.h"

#include "support/child_process.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <set>
#include <vector>

namespace fs = std::filesystem;
using namespace studyimport;
using studyimport::testing::ReadFile;
using studyimport::testing::RecordingProgress;
using studyimport::testing::TempDir;
using studyimport::testing::WriteFile;

namespace {

// A small valid JPEG image told apart from the others by a comment segment holding `tag`.
std::string Jpeg(const std::string& tag)
{
    std::vector<unsigned char> bytes;
    // The grey level is tag.size() * 20 % 256, so "one" and "two" both give 60. Only the comment
    // segment tells such images apart.
    cv::imencode(".jpg", cv::Mat(8, 8, CV_8UC1, cv::Scalar(tag.size() * 20 % 256)), bytes);
    const std::size_t len = tag.size() + 2;
    // A COM marker (FF FE) followed by a big-endian length that counts its own two bytes. For
    // "ten" the length is 5, written as 00 05.
    std::string comment = {'\xFF', '\xFE', static_cast<char>(len >> 8), static_cast<char>(len & 0xFF)};
    comment += tag;
    std::string jpeg(bytes.begin(), bytes.end());
    // Offset 2 skips the FF D8 start-of-image marker, so the result is still a well-formed JPEG.
    return jpeg.insert(2, comment); // right after the start-of-image marker
}

// Lists only the folder's direct entries as a set, so the comparisons ignore the order the
// directory yields them in.
std::set<std::string> FileNames(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

// The lists pin down the rules: numbers compare by value ("img2" before "img10"), letter case is
// ignored first ("IMG2" before "img10"), and ties by value go to fewer leading zeros ("x1", "x01",
// "x001"). Twenty-digit runs still compare by value even though they exceed 64 bits, and an exact
// tie falls back to case ("Img1" before "img1").
TEST(NaturalSortTest, OrdersNamesAsAPersonWould)
{
    // Each list is in the expected order; sorting any permutation must restore it.
    const std::vector<std::vector<std::string>> orders = {
        {"img1.jpg", "img2.jpg", "img10.jpg"},
        {"IMG2.jpg", "img10.JPG"},
        {"a.jpg", "a1.jpg", "a2b.jpg", "a10.jpg", "b.jpg"},
        {"frame_9_end.jpg", "frame_10.jpg", "frame_10_a.jpg"},
        {"x1.jpg", "x01.jpg", "x001.jpg", "x2.jpg"},
        {"s1e10.jpg", "s2e1.jpg", "s10e1.jpg"},
        {"99999999999999999999.jpg", "100000000000000000000.jpg"},
        {"Img1.jpg", "img1.jpg"},
    };
    for (const auto& order : orders) {
        // The reversed list is the input, so each expected order has to be produced by sorting,
        // not kept by chance.
        std::vector<std::string> names(order.rbegin(), order.rend());
        std::sort(names.begin(), names.end(), NaturalLess);
        EXPECT_EQ(names, order);
        for (const auto& n : order)
            EXPECT_FALSE(NaturalLess(n, n)) << n;
    }
}

// The target sits three levels below a folder that has not been created yet, so the import has to
// create the working folder unless a test writes into it first.
class FolderImportTest : public ::testing::Test {
protected:
    TempDir tmp;
    fs::path source = tmp.path() / "images";
    fs::path target = tmp.path() / "cache" / "tmp" / "LAO";
};

// Only .jpg names count, in any letter case. ".jpeg", ".txt", hidden files and a directory named
// "folder.jpg" are skipped. img1, img2 and img10 become LAO.0, LAO.1 and LAO.2, and the progress
// maximum equals the three counted files.
TEST_F(FolderImportTest, CopiesJpegFilesInNaturalOrder)
{
    WriteFile(source / "img10.jpg", Jpeg("ten"));
    WriteFile(source / "img2.JPG", Jpeg("two"));
    WriteFile(source / "img1.jpg", Jpeg("one"));
    WriteFile(source / "notes.txt", "not an image");
    WriteFile(source / "img3.jpeg", "other extension");
    WriteFile(source / ".img0.jpg", "hidden");
    fs::create_directories(source / "folder.jpg");

    RecordingProgress progress;
    const FolderImportResult r = ImportImageFolder(source, target, "LAO.", &progress);

    EXPECT_EQ(r.frameCount, 3);
    EXPECT_TRUE(r.failures.empty());
    EXPECT_EQ(FileNames(target), (std::set<std::string>{"LAO.0.jpg", "LAO.1.jpg", "LAO.2.jpg"}));
    EXPECT_EQ(ReadFile(target / "LAO.0.jpg"), Jpeg("one"));
    EXPECT_EQ(ReadFile(target / "LAO.1.jpg"), Jpeg("two"));
    EXPECT_EQ(ReadFile(target / "LAO.2.jpg"), Jpeg("ten"));
    EXPECT_EQ(progress.text, "Copying files");
    EXPECT_EQ(progress.maximum, 3);
    EXPECT_EQ(progress.steps, 3);
    EXPECT_EQ(progress.begins, 1);
    EXPECT_EQ(progress.ends, 1);
}

// Five old IVUS frames exist and one new image arrives, so IVUS.1 to IVUS.4 must go while
// readme.txt, which lacks the frame prefix pattern, stays.
TEST_F(FolderImportTest, ReplacesOldFramesAndKeepsOtherFiles)
{
    for (int k = 0; k < 5; ++k)
        WriteFile(target / ("IVUS." + std::to_string(k) + ".jpg"), "old");
    WriteFile(target / "readme.txt", "keep");
    WriteFile(source / "single.jpg", Jpeg("new"));

    const FolderImportResult r = ImportImageFolder(source, target, "IVUS.");

    EXPECT_EQ(r.frameCount, 1);
    EXPECT_TRUE(r.failures.empty());
    EXPECT_EQ(FileNames(target), (std::set<std::string>{"IVUS.0.jpg", "readme.txt"}));
    EXPECT_EQ(ReadFile(target / "IVUS.0.jpg"), Jpeg("new"));
}

// The .png file does not count, so the old RAO frame is removed. Progress is still ended once even
// with a maximum of 0.
TEST_F(FolderImportTest, FolderWithoutImagesEmptiesWorkingFolder)
{
    fs::create_directories(source);
    WriteFile(source / "a.png", "png");
    WriteFile(target / "RAO.0.jpg", "old");

    RecordingProgress progress;
    const FolderImportResult r = ImportImageFolder(source, target, "RAO.", &progress);

    EXPECT_EQ(r.frameCount, 0);
    EXPECT_TRUE(r.failures.empty());
    EXPECT_TRUE(FileNames(target).empty());
    EXPECT_EQ(progress.maximum, 0);
    EXPECT_EQ(progress.ends, 1);
}

TEST_F(FolderImportTest, FailedCopyLeavesNoGapAndIsReported)
{
    for (const char* name : {"f1.jpg", "f2.jpg", "f3.jpg", "f4.jpg"})
        WriteFile(source / name, Jpeg(name));
    // f2 fails after leaving a partial file behind.
    const FrameFileCopier copier = [](const fs::path& from, const fs::path& to,
                                      std::error_code& ec) {
        // The partial file lands at LAO.1.jpg. The importer has to remove it and give index 1 to
        // f3 so that the frames stay contiguous.
        if (from.filename() == "f2.jpg") {
            WriteFile(to, "partial");
            ec = std::make_error_code(std::errc::io_error);
            return false;
        }
        return fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    };

    RecordingProgress progress;
    const FolderImportResult r = ImportImageFolder(source, target, "LAO.", &progress, copier);

    EXPECT_EQ(r.frameCount, 3);
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_EQ(r.failures[0].file.filename(), "f2.jpg");
    EXPECT_NE(r.failures[0].reason.find("cannot copy"), std::string::npos);
    EXPECT_EQ(FileNames(target), (std::set<std::string>{"LAO.0.jpg", "LAO.1.jpg", "LAO.2.jpg"}));
    EXPECT_EQ(ReadFile(target / "LAO.0.jpg"), Jpeg("f1.jpg"));
    EXPECT_EQ(ReadFile(target / "LAO.1.jpg"), Jpeg("f3.jpg"));
    EXPECT_EQ(ReadFile(target / "LAO.2.jpg"), Jpeg("f4.jpg"));
    // Steps count every listed source file, including the one that failed: four, not three.
    EXPECT_EQ(progress.steps, 4);

    // A failure on the last file leaves no partial file beyond the count.
    const FrameFileCopier lastFails = [](const fs::path& from, const fs::path& to,
                                         std::error_code& ec) {
        // Here the partial file would be LAO.3.jpg, one past the three good frames. This second
        // run also goes over the frames left by the first run.
        if (from.filename() == "f4.jpg") {
            WriteFile(to, "partial");
            ec = std::make_error_code(std::errc::no_space_on_device);
            return false;
        }
        return fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    };
    const FolderImportResult r2 = ImportImageFolder(source, target, "LAO.", nullptr, lastFails);
    EXPECT_EQ(r2.frameCount, 3);
    EXPECT_EQ(FileNames(target), (std::set<std::string>{"LAO.0.jpg", "LAO.1.jpg", "LAO.2.jpg"}));
}

TEST_F(FolderImportTest, FilesThatAreNotJpegImagesAreReportedAndNotCopied)
{
    WriteFile(source / "img1.jpg", Jpeg("one"));
    WriteFile(source / "img2.jpg", "plain text under a JPEG name");
    WriteFile(source / "img3.jpg", "");
    // The first 30 bytes keep the JPEG's opening markers, yet the file is still refused as "not a
    // JPEG image".
    WriteFile(source / "img4.jpg", Jpeg("four").substr(0, 30)); // header cut short
    WriteFile(source / "img5.jpg", Jpeg("five"));

    RecordingProgress progress;
    const FolderImportResult r = ImportImageFolder(source, target, "LAO.", &progress);

    EXPECT_EQ(r.frameCount, 2);
    EXPECT_EQ(FileNames(target), (std::set<std::string>{"LAO.0.jpg", "LAO.1.jpg"}));
    EXPECT_EQ(ReadFile(target / "LAO.0.jpg"), Jpeg("one"));
    EXPECT_EQ(ReadFile(target / "LAO.1.jpg"), Jpeg("five"));
    ASSERT_EQ(r.failures.size(), 3u);
    for (const FolderImportFailure& f : r.failures)
        EXPECT_NE(f.reason.find("not a JPEG image"), std::string::npos) << f.file << ": " << f.reason;
    // Failures are reported in natural order, so img2 comes before img3 and img4.
    EXPECT_EQ(r.failures[0].file.filename(), "img2.jpg");
    // All five files are stepped, the three refused ones included.
    EXPECT_EQ(progress.steps, 5);

    // A folder of such files only is no recording.
    fs::remove(source / "img1.jpg");
    fs::remove(source / "img5.jpg");
    EXPECT_EQ(ImportImageFolder(source, target, "LAO.").frameCount, 0);
    EXPECT_TRUE(FileNames(target).empty());
}

// The target is emptied even though the source cannot be listed, and the listing failure is the
// only one reported.
TEST_F(FolderImportTest, MissingSourceIsReportedAfterEmptyingTarget)
{
    WriteFile(target / "LAO.0.jpg", "old");
    const FolderImportResult r = ImportImageFolder(source / "gone", target, "LAO.");
    EXPECT_EQ(r.frameCount, 0);
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_NE(r.failures[0].reason.find("cannot list"), std::string::npos);
    EXPECT_TRUE(FileNames(target).empty());
}

TEST_F(FolderImportTest, WorkingFolderAsSourceDeletesNothing)
{
    WriteFile(target / "LAO.0.jpg", "frame");
    // "target / ." names the working folder itself. The import refuses with a single failure
    // instead of clearing the folder it would read from.
    const FolderImportResult r = ImportImageFolder(target, target / ".", "LAO.");
    EXPECT_EQ(r.frameCount, 0);
    EXPECT_EQ(r.failures.size(), 1u);
    EXPECT_EQ(ReadFile(target / "LAO.0.jpg"), "frame");
}

TEST_F(FolderImportTest, UncreatableWorkingFolderIsReported)
{
    WriteFile(source / "a.jpg", "a");
    WriteFile(tmp.path() / "blocker", "a file where the folder should be");
    // A regular file stands where a parent folder must be created, so the working folder cannot
    // exist.
    const FolderImportResult r = ImportImageFolder(source, tmp.path() / "blocker" / "LAO", "LAO.");
    EXPECT_EQ(r.frameCount, 0);
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_NE(r.failures[0].reason.find("cannot create"), std::string::npos);
}

// The mode as chmod takes it: "0640".
std::string Octal(mode_t mode)
{
    char text[8];
    // The mask keeps the permission bits together with the setuid, setgid and sticky bits. For
    // example, 0640 prints "0640" and a umask of 022 prints "0022".
    std::snprintf(text, sizeof text, "0%03o", static_cast<unsigned>(mode & 07777));
    return text;
}

// A frame file lets no more people read, write or run it than its image: it gets the
// image's permissions less the umask, as cp gives a copy, so that 0600, 0444, 0755 and
// 0640 stay as they are under the usual umask of 022. As root the cases run for root and
// for nobody.
TEST(FolderImportModes, AFrameFileAllowsNoMoreThanItsImage)
{
    // Only root can chown the images to nobody and then drop to that user. Other users skip the
    // second pass.
    const bool root = ::geteuid() == 0;
    const mode_t modes[] = {0600, 0444, 0755, 0640};
    for (const bool asUser : {false, true}) {
        if (asUser && !root)
            continue;  // a user runs the cases once, as themselves
        // Under 077, 0755 becomes 0700 and 0640 becomes 0600. Under 022, all four modes stay as
        // they are.
        for (const mode_t umask : {mode_t{022}, mode_t{077}}) {
            SCOPED_TRACE(std::string(asUser ? "nobody" : "the test's user") + ", umask " + Octal(umask));
            const TempDir tmp;
            const fs::path images = tmp.path() / "images", working = tmp.path() / "cache" / "LAO";
            for (std::size_t i = 0; i < std::size(modes); ++i) {
                const fs::path image = images / ("img" + std::to_string(i) + ".jpg");
                WriteFile(image, Jpeg("image " + std::to_string(i)));
                ASSERT_EQ(::chmod(image.c_str(), modes[i]), 0);
                if (asUser) {
                    // The images must belong to nobody so that they can still be read once the
                    // child has given up root, including the 0600 one.
                    ASSERT_EQ(::chown(image.c_str(), child_process::kNobody, child_process::kNobody), 0);
                }
            }
            if (asUser) {
                // The temporary root and the images folder are handed to nobody too, so that the
                // child can create cache/LAO and list the images.
                ASSERT_EQ(::chown(tmp.path().c_str(), child_process::kNobody, child_process::kNobody), 0);
                ASSERT_EQ(::chown(images.c_str(), child_process::kNobody, child_process::kNobody), 0);
            }
            // The string the lambda returns becomes r.output, so a failure's file and reason show
            // up in the assertion message.
            const child_process::Result r = child_process::Run([&]() -> std::string {
                if (asUser && !child_process::DropRoot())
                    return "cannot set up: cannot become an unprivileged user";
                ::umask(umask);
                const FolderImportResult imported = ImportImageFolder(images, working, "LAO.");
                std::string text = std::to_string(imported.frameCount) + " frames";
                for (const FolderImportFailure& f : imported.failures)
                    text += "; " + f.file.string() + ": " + f.reason;
                return text;
            });
            ASSERT_EQ(r.exitCode, 0) << r.output;
            ASSERT_EQ(r.output, "4 frames");
            EXPECT_EQ(FileNames(working), (std::set<std::string>{"LAO.0.jpg", "LAO.1.jpg", "LAO.2.jpg", "LAO.3.jpg"}));
            for (std::size_t i = 0; i < std::size(modes); ++i) {
                SCOPED_TRACE("an image of " + Octal(modes[i]));
                const fs::path frame = working / ("LAO." + std::to_string(i) + ".jpg");
                struct stat st {};
                ASSERT_EQ(::stat(frame.c_str(), &st), 0);
                // The expected mode is the image's mode with the umask bits cleared. For example,
                // 0755 under 077 gives 0700.
                EXPECT_EQ(Octal(st.st_mode), Octal(modes[i] & ~umask));
                // Checked separately: no bit may be set that the image itself lacks.
                EXPECT_EQ(Octal(st.st_mode & ~modes[i]), "0000");
                EXPECT_EQ(st.st_uid, asUser ? child_process::kNobody : ::geteuid());
                EXPECT_EQ(ReadFile(frame), Jpeg("image " + std::to_string(i)));
            }
        }
    }
}

// While a frame file is copied, its temporary is the importer's alone (0600) whatever the
// image's mode: the default copier writes the bytes and leaves the mode as it is (a copy
// that gave the temporary its image's mode first would let others open it on the way).
// Its bytes are the image's, also past the copier's buffer and over a longer old file.
TEST_F(FolderImportTest, ACopysTemporaryIsTheImportersAloneWhileItIsWritten)
{
    const mode_t modes[] = {0600, 0444, 0755, 0640};
    cv::Mat noise(400, 400, CV_8UC1);
    cv::randu(noise, 0, 256);
    std::vector<unsigned char> encoded;
    // Random noise at quality 100 barely compresses. The assertion below keeps this image over
    // 196608 bytes, so its copy runs well past a single buffer.
    cv::imencode(".jpg", noise, encoded, {cv::IMWRITE_JPEG_QUALITY, 100});
    const std::string large(encoded.begin(), encoded.end());
    ASSERT_GT(large.size(), 3u * 65536);
    for (std::size_t i = 0; i < std::size(modes); ++i) {
        const fs::path image = source / ("img" + std::to_string(i) + ".jpg");
        WriteFile(image, i == 0 ? large : Jpeg("image " + std::to_string(i)));
        ASSERT_EQ(::chmod(image.c_str(), modes[i]), 0);
    }
    std::vector<std::string> seen;
    // Records the mode of the destination right after the bytes are written, before the importer
    // does anything more with it.
    const FrameFileCopier watched = [&](const fs::path& from, const fs::path& to, std::error_code& ec) {
        const bool copied = CopyFileBytes(from, to, ec);
        struct stat st {};
        seen.push_back(::stat(to.c_str(), &st) == 0 ? Octal(st.st_mode) : "none");
        return copied;
    };
    const FolderImportResult r = ImportImageFolder(source, target, "LAO.", nullptr, watched);
    EXPECT_EQ(r.frameCount, 4);
    EXPECT_TRUE(r.failures.empty());
    // Each of the four images, whether 0444 or 0755, left a 0600 temporary.
    EXPECT_EQ(seen, std::vector<std::string>(4, "0600"));
    EXPECT_EQ(ReadFile(target / "LAO.0.jpg"), large);

    // Over a longer file, which is emptied first and keeps its mode.
    const fs::path over = tmp.path() / "over.jpg";
    // The old file is twice the new length, so any leftover bytes would show in the comparison
    // below.
    WriteFile(over, large + large);
    ASSERT_EQ(::chmod(over.c_str(), 0600), 0);
    std::error_code ec;
    // This writes straight into an existing 0600 file, which has to end up holding exactly the
    // source bytes.
    EXPECT_TRUE(CopyFileBytes(source / "img3.jpg", over, ec)) << ec.message();
    EXPECT_EQ(ReadFile(over), Jpeg("image 3"));
    struct stat st {};
    ASSERT_EQ(::stat(over.c_str(), &st), 0);
    EXPECT_EQ(Octal(st.st_mode), "0600");
    // A source that cannot be opened is a failure with the system's reason.
    EXPECT_FALSE(CopyFileBytes(source / "gone.jpg", over, ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

} // namespace
