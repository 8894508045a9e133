// The workstation on a data folder whose disk fills up: a small tmpfs mounted on the
// data folder (the tests run as root in CI; where mounting is refused they are skipped).
// The sqlite3 tool reads the database back only after the workstation has told the user,
// since a reader plays back a journal it finds.
#include "app_fixture.h"
#include "fake_windows.h"
#include "support/small_disk.h"

#include "app/card_store.h"
#include "app/cards.h"
#include "app/data.h"
#include "app/forms.h"
#include "app/main_form.h"
#include "app/paths.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>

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
        ASSERT_TRUE(disk_->Fill(free));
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
    ASSERT_TRUE(disk_->Fill(0));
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

// A new card of ordinary size fits in SQLite's page cache: its disk runs out at the
// COMMIT, when the journal and the pages are first written. Each round saves a new card
// into a fresh database on a disk left with `free` bytes; every save that fails must say
// that the disk is full, where, and what became of the card.
TEST_F(FullDisk, ANewCardThatFillsTheDiskAtItsCommitIsToldAsAFullDisk)
{
    Start();
    ASSERT_TRUE(dm->MyEmbConnection1.Connected());
    struct Sizes {
        int frames;
        qint64 from, to, step;
    };
    const Sizes sizes[] = {
        {300, qint64(64) << 10, qint64(1280) << 10, qint64(64) << 10},
        {2000, qint64(6656) << 10, qint64(7936) << 10, qint64(256) << 10},
    };
    for (const Sizes& size : sizes) {
        const IvusSnapshot card = LargeCard(size.frames);
        std::vector<std::uint32_t> list(static_cast<std::size_t>(size.frames));
        for (std::uint32_t k = 0; k < list.size(); ++k)
            list[k] = k;
        int failed = 0;
        for (qint64 free = size.from; free <= size.to; free += size.step) {
            SCOPED_TRACE(QString("%1 frames, %2 KiB free").arg(size.frames).arg(free >> 10).toStdString());
            TMainForm::CloseChildWindow(IVUSForm);
            dm->MyEmbConnection1.Disconnect();
            ASSERT_TRUE(!QFileInfo::exists(AppPaths::DatabaseFile()) || QFile::remove(AppPaths::DatabaseFile()));
            dm->MyEmbConnection1.Connect();
            AddPatient(7, "John", "Doe");
            MainForm->SetSelectedPatient(7, "John Doe");
            MainForm->EndDiastolicFrames = list;
            IVUSForm = new FakeIvusForm(card);
            MainForm->AddChild(IVUSForm)->show();
            MainForm->SetButtonEnabled(TMainForm::Button::Save, true);

            ASSERT_TRUE(disk_->Fill(free));
            prompter_.Clear();
            MainForm->Action(TMainForm::Button::Save)->trigger();
            ASSERT_EQ(prompter_.messages.size(), 1u) << prompter_.Texts().join('|').toStdString();
            const ScriptedPrompter::Record& m = prompter_.messages[0];
            if (m.text == "Save completed successfully") {
                EXPECT_EQ(Sql("select count(*) from outerWall where patientID=7"), QString::number(size.frames));
            } else {
                ++failed;
                EXPECT_EQ(m.kind, Prompter::Kind::ErrorDialog);
                EXPECT_TRUE(m.text.startsWith("The disk of the data folder " +
                                              QDir::toNativeSeparators(AppPaths::DataDir()) + " is full"))
                    << m.text.toStdString();
                EXPECT_TRUE(m.text.contains("the card was not saved")) << m.text.toStdString();
                EXPECT_TRUE(m.text.contains("stays open")) << m.text.toStdString();
                EXPECT_FALSE(m.text.contains("Unable to")) << m.text.toStdString();
                EXPECT_FALSE(QFileInfo::exists(Journal()));
                EXPECT_EQ(Sql("pragma integrity_check"), "ok");
                EXPECT_EQ(Sql("select (select count(*) from ivus) + (select count(*) from outerWall) + "
                              "(select count(*) from innerWall)"),
                          "0");
                EXPECT_FALSE(IVUSForm.isNull());
            }
            disk_->Free();
        }
        EXPECT_GT(failed, 0) << size.frames << " frames: no save ran out of room";
    }
}

// The first start makes the schema in one transaction, which also first writes at its commit.
TEST_F(FullDisk, AFirstStartOnANearlyFullDiskSaysTheDiskIsFull)
{
    int failed = 0;
    for (qint64 free = 0; free <= (qint64(64) << 10); free += qint64(4) << 10) {
        SCOPED_TRACE(QString("%1 KiB free").arg(free >> 10).toStdString());
        ASSERT_TRUE(disk_->Fill(free));
        prompter_.Clear();
        Start();
        if (dm->MyEmbConnection1.Connected()) {
            EXPECT_TRUE(prompter_.messages.empty()) << prompter_.Texts().join('|').toStdString();
        } else {
            ++failed;
            ASSERT_EQ(prompter_.messages.size(), 1u) << prompter_.Texts().join('|').toStdString();
            EXPECT_EQ(prompter_.messages[0].text.toStdString(),
                      ("An error occured while trying to connect to the database\nThe disk of the data folder " +
                       QDir::toNativeSeparators(AppPaths::DataDir()) + " is full.")
                          .toStdString());
            EXPECT_FALSE(QFileInfo::exists(AppPaths::DatabaseFile()));
            EXPECT_FALSE(QFileInfo::exists(Journal()));
        }
        delete MainForm.data();
        delete dm.data();
        QFile::remove(AppPaths::DatabaseFile());
        disk_->Free();
    }
    EXPECT_GT(failed, 1);
}

// A delete needs room for its journal: on a full disk the card is kept whole, and the user
// is told that it was not deleted and why.
TEST_F(FullDisk, ADeleteOnAFullDiskKeepsTheCardAndSaysWhy)
{
    Start();
    ASSERT_TRUE(dm->MyEmbConnection1.Connected());
    AddPatient(7, "John", "Doe");
    std::vector<std::uint32_t> list(300);
    for (std::uint32_t k = 0; k < list.size(); ++k)
        list[k] = k;
    const IvusSnapshot card = LargeCard(300);
    SaveCard(*dm, 7, list, nullptr, &card);
    TouchFile(AppPaths::FrameFile(7, "IVUS", 0), "jpeg");
    const QString rows = Sql("select (select count(*) from patient) || ' ' || (select count(*) from ivus) || ' ' || "
                             "(select count(*) from outerWall) || ' ' || (select count(*) from innerWall)");
    ASSERT_EQ(rows, "1 1 300 300");

    // With an edit of the card still pending in the list, which is stored first, the
    // failure to store it is the delete's failure too.
    struct Case {
        qint64 free;
        bool editPending;
    };
    for (const Case c : {Case{0, false}, Case{qint64(64) << 10, false}, Case{0, true}}) {
        SCOPED_TRACE(QString("%1 B free%2").arg(c.free).arg(c.editPending ? ", an edit pending" : "").toStdString());
        ASSERT_TRUE(disk_->Fill(c.free));
        MainForm->Action(TMainForm::Button::Cards)->trigger();
        ASSERT_FALSE(CardsForm.isNull());
        if (c.editPending) {
            CardsForm->dxBarLargeButton2->trigger(); // Edit down
            const QModelIndex surname = CardsForm->Proxy()->index(0, CardsForm->Model()->fieldIndex("surname"));
            CardsForm->cxGrid1DBTableView1->setCurrentIndex(surname);
            CardsForm->cxGrid1DBTableView1->edit(surname);
            auto* editor = qobject_cast<QLineEdit*>(CardsForm->cxGrid1DBTableView1->indexWidget(surname));
            ASSERT_NE(editor, nullptr);
            editor->setText("Dowe");
        }
        prompter_.Clear();
        CardsForm->dxBarLargeButton3->trigger();
        ASSERT_EQ(prompter_.messages.size(), 2u) << prompter_.Texts().join('|').toStdString();
        const ScriptedPrompter::Record& m = prompter_.messages[1];
        EXPECT_EQ(m.kind, Prompter::Kind::Error);
        EXPECT_EQ(m.text.toStdString(),
                  ("The card of patient 7 was not deleted, and nothing of it was removed: the disk of the data folder " +
                   QDir::toNativeSeparators(AppPaths::DataDir()) +
                   " is full (a delete needs room there while it runs). Free space on that disk, then delete again.")
                      .toStdString());
        EXPECT_FALSE(QFileInfo::exists(Journal()));
        EXPECT_EQ(Sql("pragma integrity_check"), "ok");
        EXPECT_EQ(Sql("select (select count(*) from patient) || ' ' || (select count(*) from ivus) || ' ' || "
                      "(select count(*) from outerWall) || ' ' || (select count(*) from innerWall)"),
                  rows);
        EXPECT_TRUE(QFileInfo::exists(AppPaths::FrameFile(7, "IVUS", 0)));
        EXPECT_EQ(CardsForm->RowCount(), 1);
        disk_->Free();
        CardsForm->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // With room again, it goes.
    MainForm->Action(TMainForm::Button::Cards)->trigger();
    prompter_.Clear();
    CardsForm->dxBarLargeButton3->trigger();
    EXPECT_EQ(prompter_.messages.size(), 1u) << prompter_.Texts().join('|').toStdString();
    EXPECT_EQ(Sql("select count(*) from outerWall"), "0");
    EXPECT_FALSE(QFileInfo::exists(AppPaths::PatientDir(7)));
}

// A disk with room for data but none for a new file (no free inode): SQLite cannot make the
// journal a write needs. It is a full disk, not a folder that cannot be written.
TEST_F(FullDisk, ADiskWithNoRoomForANewFileIsToldAsFull)
{
    Start();
    ASSERT_TRUE(dm->MyEmbConnection1.Connected());
    AddPatient(7, "John", "Doe");
    TouchFile(AppPaths::FrameFile(7, "IVUS", 0), "jpeg");
    MainForm->SetSelectedPatient(7, "John Doe");
    MainForm->EndDiastolicFrames = {0, 1};
    IVUSForm = new FakeIvusForm(LargeCard(2));
    MainForm->AddChild(IVUSForm)->show();
    MainForm->SetButtonEnabled(TMainForm::Button::Save, true);
    const QString full = "The disk of the data folder " + QDir::toNativeSeparators(AppPaths::DataDir()) + " is full";

    ASSERT_TRUE(disk_->FillFiles());
    prompter_.Clear();
    MainForm->Action(TMainForm::Button::Save)->trigger();
    EXPECT_EQ(prompter_.Texts().join('|').toStdString(),
              (full + " (it has no room for a new file): the card was not saved. It stays open, so that it can be "
                      "saved once space is freed on that disk.")
                  .toStdString());

    MainForm->Action(TMainForm::Button::Cards)->trigger();
    ASSERT_FALSE(CardsForm.isNull());
    prompter_.Clear();
    CardsForm->dxBarLargeButton3->trigger();
    ASSERT_EQ(prompter_.messages.size(), 2u) << prompter_.Texts().join('|').toStdString();
    EXPECT_EQ(prompter_.messages[1].text.toStdString(),
              ("The card of patient 7 was not deleted, and nothing of it was removed: the disk of the data folder " +
               QDir::toNativeSeparators(AppPaths::DataDir()) +
               " is full (it has no room for a new file, and a delete needs one there while it runs). Free space on "
               "that disk, then delete again.")
                  .toStdString());
    CardsForm->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Sql("select (select count(*) from patient) || ' ' || (select count(*) from outerWall)"), "1 0");

    // With room for a file again, both go through.
    ASSERT_TRUE(disk_->AllowFiles());
    prompter_.Clear();
    MainForm->Action(TMainForm::Button::Save)->trigger();
    EXPECT_EQ(prompter_.Texts(), QStringList{"Save completed successfully"});
    EXPECT_EQ(Sql("select count(*) from outerWall where patientID=7"), "2");
}
