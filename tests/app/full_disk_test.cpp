// The workstation on a data folder whose disk fills up: a small tmpfs mounted on the
// data folder (the tests run as root in CI; where mounting is refused they are skipped).
// The sqlite3 tool reads the database back only after the workstation has told the user,
// since a reader plays back a journal it finds.
#include "app_fixture.h"
#include "fake_windows.h"

#include "app/data.h"
#include "app/forms.h"
#include "app/main_form.h"
#include "app/paths.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/statvfs.h>

namespace {

// A tmpfs of `size` mounted on a folder for the length of a test; unmounted (lazily when
// still busy) however the test ends.
class SmallDisk {
public:
    SmallDisk(const QString& folder, const QString& size) : folder_(folder)
    {
        QDir().mkpath(folder);
        mounted_ = QProcess::execute(QStringLiteral("mount"),
                                     {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                      QStringLiteral("size=") + size, QStringLiteral("tmpfs"), folder}) == 0;
    }
    ~SmallDisk()
    {
        if (mounted_ && QProcess::execute(QStringLiteral("umount"), {folder_}) != 0)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), folder_});
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool Mounted() const { return mounted_; }

    // Fills the disk with a file, leaving about `free` bytes (0: nothing at all).
    void Fill(qint64 free)
    {
        QFile filler(Filler());
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(1 << 20, 'x');
        while (true) {
            const qint64 available = Available();
            if (available <= free)
                break;
            const qint64 n = std::min<qint64>(block.size(), available - free);
            if (filler.write(block.constData(), n) != n || !filler.flush())
                break;
        }
    }
    void Free() { QFile::remove(Filler()); }

private:
    QString Filler() const { return folder_ + QStringLiteral("/filler"); }
    qint64 Available() const
    {
        struct statvfs s {};
        if (statvfs(QFile::encodeName(folder_).constData(), &s) != 0)
            return 0;
        return static_cast<qint64>(s.f_bavail) * static_cast<qint64>(s.f_frsize);
    }

    QString folder_;
    bool mounted_ = false;
};

// A contour of n points around (x, y), as the IVUS window's detection draws one.
WallContour Ring(int x, int y, int n)
{
    WallContour c;
    for (int i = 0; i < n; ++i)
        c.push_back({x + (i * 37) % 211, y + (i * 53) % 197});
    return c;
}

// An analysed card of `frames` frames with both walls: about 3.5 KB of rows per frame.
IvusSnapshot LargeCard(int frames)
{
    IvusSnapshot s;
    s.CatheterCentre = {256, 256};
    s.CatheterEdge = {262, 256};
    for (int k = 0; k < frames; ++k) {
        s.OuterWalls.push_back(Ring(100 + k % 50, 100, 120));
        s.UserOuterWalls.push_back(Ring(101 + k % 50, 100, 120));
        s.InnerWalls.push_back(Ring(150 + k % 50, 150, 100));
        s.UserInnerWalls.push_back(Ring(151 + k % 50, 150, 100));
    }
    return s;
}

} // namespace

class FullDisk : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        disk_ = std::make_unique<SmallDisk>(AppPaths::DataDir(), QStringLiteral("16m"));
        if (!disk_->Mounted())
            GTEST_SKIP() << "a tmpfs cannot be mounted here";
    }
    void TearDown() override
    {
        AppTest::TearDown(); // closes the database before the disk goes
        disk_.reset();
    }

    void Start()
    {
        ChildWindowRegistry r;
        r.Register(ChildWindow::IVUS, [](const WindowContext&) { return new FakeIvusForm; });
        r.Register(ChildWindow::ANGIO, [](const WindowContext&) { return new FakeAngioForm; });
        dm = new Tdm;
        new TMainForm(std::move(r));
        MainForm->show();
    }

    QString Journal() const { return AppPaths::DatabaseFile() + QStringLiteral("-journal"); }

    std::unique_ptr<SmallDisk> disk_;
};

TEST_F(FullDisk, ASaveThatFillsTheDiskIsUndoneBeforeTheMessageAndTheCardStaysOpen)
{
    Start();
    ASSERT_TRUE(dm->MyEmbConnection1.Connected());
    AddPatient(5, "Earlier", "Card");
    AddPatient(7, "John", "Doe");
    Sql("insert into ivus(patientID, telodiastolic) values (5, '0 1 -1')");
    Sql("insert into outerWall(patientID, frame, telodiastolicFrame, outerWallX, outerWallY, userOuterWallX, "
        "userOuterWallY) values (5, 0, 0, '1 2 -1', '3 4 -1', '1 2 -1', '3 4 -1')");
    const QString earlier = Sql("select * from patient") + Sql("select * from ivus") + Sql("select * from outerWall");

    MainForm->SetSelectedPatient(7, "John Doe");
    std::vector<std::uint32_t> list(2000);
    for (std::uint32_t k = 0; k < list.size(); ++k)
        list[k] = k;
    MainForm->EndDiastolicFrames = list;
    IVUSForm = new FakeIvusForm(LargeCard(2000));
    MainForm->AddChild(IVUSForm)->show();
    MainForm->SetButtonEnabled(TMainForm::Button::Save, true);

    // The save runs out of room at different points: while the journal is written, while
    // pages the cache spilled go into the file, at the commit.
    for (const qint64 free : {qint64(64) << 10, qint64(1) << 20, qint64(5) << 20}) {
        SCOPED_TRACE(free);
        disk_->Fill(free);
        bool journalWhileShown = true;
        prompter_.Clear();
        prompter_.on_message = [&](const ScriptedPrompter::Record&) { journalWhileShown = QFileInfo::exists(Journal()); };
        MainForm->Action(TMainForm::Button::Save)->trigger();
        prompter_.on_message = nullptr;

        ASSERT_EQ(prompter_.messages.size(), 1u) << prompter_.Texts().join('|').toStdString();
        const ScriptedPrompter::Record& m = prompter_.messages[0];
        EXPECT_EQ(m.kind, Prompter::Kind::ErrorDialog);
        EXPECT_FALSE(journalWhileShown) << "the failed save is still to be undone while its message is up";
        EXPECT_TRUE(m.text.contains(QDir::toNativeSeparators(AppPaths::DataDir()))) << m.text.toStdString();
        EXPECT_TRUE(m.text.contains("is full")) << m.text.toStdString();
        EXPECT_TRUE(m.text.contains("was not saved")) << m.text.toStdString();
        EXPECT_TRUE(m.text.contains("stays open")) << m.text.toStdString();
        EXPECT_FALSE(m.text.contains("Unable to fetch row")) << m.text.toStdString();

        // The file alone is whole: no journal beside it, every earlier row readable.
        EXPECT_FALSE(QFileInfo::exists(Journal()));
        EXPECT_EQ(Sql("pragma integrity_check"), "ok");
        EXPECT_EQ(QString(Sql("select * from patient") + Sql("select * from ivus") + Sql("select * from outerWall")),
                  earlier);
        disk_->Free();
    }

    // The card stays open and is saved once space is freed.
    EXPECT_FALSE(IVUSForm.isNull());
    EXPECT_TRUE(MainForm->ButtonEnabled(TMainForm::Button::Save));
    prompter_.Clear();
    MainForm->Action(TMainForm::Button::Save)->trigger();
    EXPECT_EQ(prompter_.Texts(), QStringList{"Save completed successfully"});
    EXPECT_EQ(Sql("select count(*) from outerWall where patientID=7"), "2000");
    EXPECT_EQ(Sql("select count(*) from innerWall where patientID=7"), "2000");
}

TEST_F(FullDisk, AStartOnAFullDiskSaysWhyAndWhereAndLeavesNoEmptyDatabase)
{
    disk_->Fill(0);
    Start();
    ASSERT_EQ(prompter_.messages.size(), 1u) << prompter_.Texts().join('|').toStdString();
    const ScriptedPrompter::Record& m = prompter_.messages[0];
    EXPECT_EQ(m.kind, Prompter::Kind::Error);
    EXPECT_TRUE(m.text.startsWith("An error occured while trying to connect to the database\n")) << m.text.toStdString();
    EXPECT_TRUE(m.text.contains("is full")) << m.text.toStdString();
    EXPECT_TRUE(m.text.contains(QDir::toNativeSeparators(AppPaths::DataDir()))) << m.text.toStdString();
    EXPECT_FALSE(dm->MyEmbConnection1.Connected());
    EXPECT_FALSE(QFileInfo::exists(AppPaths::DatabaseFile()));
    EXPECT_FALSE(QFileInfo::exists(Journal()));

    // Once space is freed, the next start makes the database.
    disk_->Free();
    delete MainForm.data();
    delete dm.data();
    prompter_.Clear();
    Start();
    EXPECT_TRUE(prompter_.messages.empty()) << prompter_.Texts().join('|').toStdString();
    EXPECT_TRUE(dm->MyEmbConnection1.Connected());
}
