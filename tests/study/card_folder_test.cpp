// Removing a deleted card's frame folder: only that folder, links inside removed as links.
#include "study/card_folder.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <algorithm>
#include <string>
#include <utility>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each test works in a fresh folder made by mkdtemp, with the patientData folder that holds the
// card folders under it; TearDown removes the whole of it again.
class CardFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "card-folder-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in the buffer itself, so afterwards pattern holds
        // the name of the folder it made; a null result means no folder was made and the test
        // stops.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        data_ = root_ / "patientData";
        fs::create_directories(data_);
    }
    void TearDown() override
    {
        std::error_code ec;
        // The error_code overload does not throw, so anything left behind that cannot be removed
        // does not fail the test.
        fs::remove_all(root_, ec);
    }
    // Makes any missing parent folders, then writes content, replacing whatever the file held.
    static void Touch(const fs::path& file, const std::string& content = "x")
    {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << content;
    }
    // Returns the whole file; a file that cannot be opened reads as an empty string.
    static std::string Read(const fs::path& file)
    {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path root_, data_;
};

TEST_F(CardFolder, OnlyTheFolderGoesAndLinksAreRemovedAsLinks)
{
    const fs::path card = data_ / "7";
    Touch(card / "IVUS" / "IVUS.0.jpg");
    Touch(card / "LAO" / "nested" / "deeper" / "file");
    Touch(root_ / "elsewhere" / "report.txt", "report");
    Touch(root_ / "elsewhere" / "folder" / "inside.txt", "inside");
    // Three links inside the card point outside it: to a file, to a folder and to nothing.
    // Following any of them instead of removing the link would reach the files checked below.
    fs::create_symlink(root_ / "elsewhere" / "report.txt", card / "IVUS" / "report-link");
    fs::create_directory_symlink(root_ / "elsewhere" / "folder", card / "LAO" / "folder-link");
    fs::create_symlink(root_ / "elsewhere" / "gone", card / "dangling");
    // Neighbours whose names start with or contain 7 must survive: only the folder named exactly 7
    // may go.
    for (const char* beside : {"70/IVUS/IVUS.0.jpg", "7.old/IVUS.0.jpg", "notes.txt", "-7/x"})
        Touch(data_ / beside, "beside");

    // An empty list means no failure was reported.
    EXPECT_TRUE(RemoveCardFolder(data_, 7).empty());
    // symlink_status does not follow links, so a link left in the card's place would still count
    // as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(card)));
    EXPECT_EQ(Read(root_ / "elsewhere" / "report.txt"), "report");
    EXPECT_EQ(Read(root_ / "elsewhere" / "folder" / "inside.txt"), "inside");
    for (const char* beside : {"70/IVUS/IVUS.0.jpg", "7.old/IVUS.0.jpg", "notes.txt", "-7/x"})
        EXPECT_EQ(Read(data_ / beside), "beside") << beside;
}

TEST_F(CardFolder, ALinkInTheFoldersPlaceIsRemovedItselfAndNothingIsThereIsNoFailure)
{
    Touch(root_ / "frames" / "IVUS" / "IVUS.0.jpg", "frame");
    // The card's own place is a link to a folder: the link goes, the frame behind it stays.
    fs::create_directory_symlink(root_ / "frames", data_ / "-3");
    EXPECT_TRUE(RemoveCardFolder(data_, -3).empty());
    EXPECT_FALSE(fs::exists(fs::symlink_status(data_ / "-3")));
    EXPECT_EQ(Read(root_ / "frames" / "IVUS" / "IVUS.0.jpg"), "frame");

    // A card with no folder, and a data folder that does not exist, both give an empty list and
    // leave the data folder in place.
    EXPECT_TRUE(RemoveCardFolder(data_, 12).empty());
    EXPECT_TRUE(RemoveCardFolder(root_ / "no-such-folder", 12).empty());
    EXPECT_TRUE(fs::exists(data_));
}

// Folders as deep and as wide as a hand-made tree may be: all of it goes.
TEST_F(CardFolder, DeepAndWideFolders)
{
    // 300 nested folders and 3000 files in one folder.
    fs::path deep = data_ / "8";
    for (int level = 0; level < 300; ++level)
        deep /= "d";
    Touch(deep / "last");
    for (int n = 0; n < 3000; ++n)
        Touch(data_ / "8" / "IVUS" / ("IVUS." + std::to_string(n) + ".jpg"));
    EXPECT_TRUE(RemoveCardFolder(data_, 8).empty());
    EXPECT_FALSE(fs::exists(data_ / "8"));
}

// File systems mounted inside a card's folder (a tmpfs, a folder of the same file system
// bound there, a bound file) or on the folder itself are not entered: they are left whole
// and named; everything around them goes.
TEST_F(CardFolder, AFileSystemMountedInsideIsLeftWholeAndNamed)
{
    // Records each mount that succeeded and detaches them in reverse order when the test ends, so
    // inner mounts go before outer ones even when an assertion returns early.
    class Mounts {
    public:
        ~Mounts()
        {
            for (auto at = points_.rbegin(); at != points_.rend(); ++at)
                umount2(at->c_str(), MNT_DETACH);
        }
        bool Add(const char* source, const fs::path& at, const char* type, unsigned long flags)
        {
            if (mount(source, at.c_str(), type, flags, nullptr) != 0)
                return false;
            points_.push_back(at);
            return true;
        }

    private:
        std::vector<fs::path> points_;
    } mounts;

    const fs::path card = data_ / "9";
    Touch(card / "IVUS" / "IVUS.0.jpg");
    fs::create_directories(card / "LAO" / "disk");
    Touch(root_ / "elsewhere" / "frames" / "LAO.0.jpg", "bound folder");
    fs::create_directories(card / "RAO" / "bound");
    Touch(root_ / "elsewhere" / "notes.txt", "bound file");
    Touch(card / "RAO" / "notes.txt", "placeholder");
    // Mounting needs privileges; when the first tmpfs cannot be mounted, the test is skipped
    // rather than failed.
    if (!mounts.Add("tmpfs", card / "LAO" / "disk", "tmpfs", 0))
        GTEST_SKIP() << "a file system cannot be mounted here";
    Touch(card / "LAO" / "disk" / "inside" / "LAO.0.jpg", "on the tmpfs");
    // A folder from elsewhere is bound onto RAO/bound, and a file onto the placeholder
    // RAO/notes.txt.
    ASSERT_TRUE(mounts.Add((root_ / "elsewhere" / "frames").c_str(), card / "RAO" / "bound", nullptr, MS_BIND));
    ASSERT_TRUE(mounts.Add((root_ / "elsewhere" / "notes.txt").c_str(), card / "RAO" / "notes.txt", nullptr, MS_BIND));
    // A plain file beside the tmpfs, which must still be removed.
    Touch(card / "LAO" / "LAO.1.jpg");

    // Another file system is named as such; a folder or file of the same one bound there, as
    // a mount point.
    const std::string otherSystem = "another file system is mounted there; it was left as it is";
    const std::string mountPoint = "it is a mount point (a bind mount of the same file system); it was left as it is";
    std::vector<RemovalFailure> left = RemoveCardFolder(data_, 9);
    // Sorted by path so that the comparison does not depend on the order in which the folder was
    // walked.
    std::sort(left.begin(), left.end(), [](const RemovalFailure& a, const RemovalFailure& b) { return a.path < b.path; });
    std::vector<std::pair<fs::path, std::string>> named;
    for (const RemovalFailure& f : left)
        named.emplace_back(f.path, f.reason);
    EXPECT_EQ(named, (std::vector<std::pair<fs::path, std::string>>{{card / "LAO" / "disk", otherSystem},
                                                                    {card / "RAO" / "bound", mountPoint},
                                                                    {card / "RAO" / "notes.txt", mountPoint}}));
    // The contents reached through each mount, and the sources of the binds, are unchanged.
    EXPECT_EQ(Read(card / "LAO" / "disk" / "inside" / "LAO.0.jpg"), "on the tmpfs");
    EXPECT_EQ(Read(root_ / "elsewhere" / "frames" / "LAO.0.jpg"), "bound folder");
    EXPECT_EQ(Read(card / "RAO" / "bound" / "LAO.0.jpg"), "bound folder");
    EXPECT_EQ(Read(root_ / "elsewhere" / "notes.txt"), "bound file");
    EXPECT_FALSE(fs::exists(card / "IVUS"));
    EXPECT_FALSE(fs::exists(card / "LAO" / "LAO.1.jpg"));

    // A file system mounted on the card's folder itself is left whole.
    const fs::path other = data_ / "10";
    fs::create_directories(other);
    // This time the tmpfs is mounted on card 10's folder itself.
    ASSERT_TRUE(mounts.Add("tmpfs", other, "tmpfs", 0));
    Touch(other / "IVUS" / "IVUS.0.jpg", "on the tmpfs");
    const std::vector<RemovalFailure> itself = RemoveCardFolder(data_, 10);
    ASSERT_EQ(itself.size(), 1u);
    EXPECT_EQ(itself[0].path, other);
    EXPECT_EQ(itself[0].reason, otherSystem);
    EXPECT_EQ(Read(other / "IVUS" / "IVUS.0.jpg"), "on the tmpfs");

    // So is the card's folder bound onto itself: the same file system, a mount point.
    const fs::path bound = data_ / "11";
    Touch(bound / "IVUS" / "IVUS.0.jpg", "bound onto itself");
    // Binding card 11's folder onto itself makes it a mount point of the same file system.
    ASSERT_TRUE(mounts.Add(bound.c_str(), bound, nullptr, MS_BIND));
    const std::vector<RemovalFailure> onItself = RemoveCardFolder(data_, 11);
    ASSERT_EQ(onItself.size(), 1u);
    EXPECT_EQ(onItself[0].path, bound);
    EXPECT_EQ(onItself[0].reason, mountPoint);
    EXPECT_EQ(Read(bound / "IVUS" / "IVUS.0.jpg"), "bound onto itself");
}

} // namespace
