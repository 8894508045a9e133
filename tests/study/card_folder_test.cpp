// Removing a deleted card's frame folder: only that folder, links inside removed as links.
#include "study/card_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class CardFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "card-folder-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        data_ = root_ / "patientData";
        fs::create_directories(data_);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    static void Touch(const fs::path& file, const std::string& content = "x")
    {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << content;
    }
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
    fs::create_symlink(root_ / "elsewhere" / "report.txt", card / "IVUS" / "report-link");
    fs::create_directory_symlink(root_ / "elsewhere" / "folder", card / "LAO" / "folder-link");
    fs::create_symlink(root_ / "elsewhere" / "gone", card / "dangling");
    for (const char* beside : {"70/IVUS/IVUS.0.jpg", "7.old/IVUS.0.jpg", "notes.txt", "-7/x"})
        Touch(data_ / beside, "beside");

    EXPECT_TRUE(RemoveCardFolder(data_, 7).empty());
    EXPECT_FALSE(fs::exists(fs::symlink_status(card)));
    EXPECT_EQ(Read(root_ / "elsewhere" / "report.txt"), "report");
    EXPECT_EQ(Read(root_ / "elsewhere" / "folder" / "inside.txt"), "inside");
    for (const char* beside : {"70/IVUS/IVUS.0.jpg", "7.old/IVUS.0.jpg", "notes.txt", "-7/x"})
        EXPECT_EQ(Read(data_ / beside), "beside") << beside;
}

TEST_F(CardFolder, ALinkInTheFoldersPlaceIsRemovedItselfAndNothingIsThereIsNoFailure)
{
    Touch(root_ / "frames" / "IVUS" / "IVUS.0.jpg", "frame");
    fs::create_directory_symlink(root_ / "frames", data_ / "-3");
    EXPECT_TRUE(RemoveCardFolder(data_, -3).empty());
    EXPECT_FALSE(fs::exists(fs::symlink_status(data_ / "-3")));
    EXPECT_EQ(Read(root_ / "frames" / "IVUS" / "IVUS.0.jpg"), "frame");

    EXPECT_TRUE(RemoveCardFolder(data_, 12).empty());
    EXPECT_TRUE(RemoveCardFolder(root_ / "no-such-folder", 12).empty());
    EXPECT_TRUE(fs::exists(data_));
}

// Folders as deep and as wide as a hand-made tree may be: all of it goes.
TEST_F(CardFolder, DeepAndWideFolders)
{
    fs::path deep = data_ / "8";
    for (int level = 0; level < 300; ++level)
        deep /= "d";
    Touch(deep / "last");
    for (int n = 0; n < 3000; ++n)
        Touch(data_ / "8" / "IVUS" / ("IVUS." + std::to_string(n) + ".jpg"));
    EXPECT_TRUE(RemoveCardFolder(data_, 8).empty());
    EXPECT_FALSE(fs::exists(data_ / "8"));
}

} // namespace
