/*
 * Tests SaveCard, which writes a patient's IVUS walls and angiography tracings to the database,
 * and the main window's Save button that drives it. Square, Snapshot and Angio build small known
 * contours whose stored lists are checked as space-separated numbers ending in -1. Failures are
 * forced with SQLite triggers that raise, read-only paths, a lock held by another connection and a
 * process file-size limit. The tests then check that earlier rows survive, statements end inactive
 * and the user is told why the card was not saved. Every test starts with the database connected
 * and patient 7 added.
 */
#include "app_fixture.h"
#include "fake_windows.h"

#include "app/card_store.h"
#include "app/data.h"
#include "app/errors.h"
#include "app/forms.h"
#include "app/main_form.h"
#include "app/paths.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <csignal>

#include <sys/resource.h>

namespace {

// Point i is (base + i, base + 100 + i): Square(10, 3) gives (10,110), (11,111) and (12,112),
// stored as X "10 11 12 -1" and Y "110 111 112 -1".
WallContour Square(int base, int n)
{
    WallContour c;
    for (int i = 0; i < n; ++i)
        c.push_back({base + i, base + 100 + i});
    return c;
}

// Frame 0: both walls; frame 1: inner wall only; frame 2: nothing; frame 3: outer wall
// whose initial contour is shorter than the shown one.
IvusSnapshot Snapshot()
{
    IvusSnapshot s;
    s.CatheterCentre = {250, 251};
    s.CatheterEdge = {260, 262};
    // Each vector is indexed by frame; an empty contour means that frame has no wall of that kind,
    // so frame 2 gets no row at all.
    s.OuterWalls = {Square(10, 3), {}, {}, Square(40, 2)};
    // Frame 3's user contour has one point against two shown; the expected rows store the
    // two-point outer wall in both column pairs.
    s.UserOuterWalls = {Square(11, 3), {}, {}, Square(41, 1)};
    s.InnerWalls = {Square(20, 2), Square(30, 2), {}, {}};
    s.UserInnerWalls = {Square(21, 2), Square(31, 2), {}, {}};
    return s;
}

AngioSnapshot Angio()
{
    AngioSnapshot a;
    // LAO catheter (1,2),(3,4) is stored as X "1 3 -1" and Y "2 4 -1"; lists left empty, such as
    // LAO lumen A, are stored as empty text.
    a.LAO.CatheterPoints = {{1, 2}, {3, 4}};
    a.LAO.LumenBPoints = {{-5, 6}};
    a.LAO.WidthPoints = {{7, 8}, {9, 10}};
    a.LAO.FrameNumber = 12;
    a.RAO.CatheterPoints = {{11, 12}};
    a.RAO.FrameNumber = 3;
    return a;
}

// While it lives, no file of this process may be written at or past `bytes` (a write
// there fails with EFBIG, which SQLite tells as a disk I/O error).
class FileSizeLimit {
public:
    // SIGXFSZ is set to be ignored before the limit is lowered, so a write past it fails with
    // EFBIG instead of ending the process. The hard maximum is kept, and ok_ is true only if both
    // the read and the set succeeded.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ok_ = ::getrlimit(RLIMIT_FSIZE, &before_) == 0;
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, before_.rlim_max};
        ok_ = ok_ && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // Puts back the saved limit first and then the previous SIGXFSZ handler.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // Tests must assert this before relying on the limit, since either system call can fail.
    bool Set() const { return ok_; }

private:
    rlimit before_{};
    void (*previous_)(int) = nullptr;
    bool ok_ = false;
};

} // namespace

// Fixture that connects the database and adds patient 7 before each test.
class SaveCardTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        ConnectDatabase();
        AddPatient(7, "John", "Doe");
    }

    QString Walls() const
    {
        return Sql("select 'O', frame, telodiastolicFrame, outerWallX, outerWallY, userOuterWallX, userOuterWallY "
                   "from outerWall where patientID=7 union all "
                   "select 'I', frame, telodiastolicFrame, innerWallX, innerWallY, userInnerWallX, userInnerWallY "
                   "from innerWall where patientID=7 order by 1, 2");
    }
};

TEST_F(SaveCardTest, TwiceGivesTheSameRowsWithNewIdsAndKeepsTheList)
{
    // An existing ivus row with its list, so the save updates it rather than inserting one.
    Sql("insert into ivus(patientID, telodiastolic) values (7, '10 20 30 40 -1')");
    const std::vector<std::uint32_t> list = {10, 20, 30, 40};
    const IvusSnapshot s = Snapshot();
    SaveCard(*dm, 7, list, nullptr, &s);
    // Each frame takes its list entry as telodiastolicFrame: frame 0 gets 10, frame 1 gets 20 and
    // frame 3 gets 40; frame 2 has no walls and no row.
    const QString expected =
        "I|0|10|20 21 -1|120 121 -1|21 22 -1|121 122 -1\n"
        "I|1|20|30 31 -1|130 131 -1|31 32 -1|131 132 -1\n"
        "O|0|10|10 11 12 -1|110 111 112 -1|11 12 13 -1|111 112 113 -1\n"
        "O|3|40|40 41 -1|140 141 -1|40 41 -1|140 141 -1";
    EXPECT_EQ(Walls(), expected);
    const QString firstIds = Sql("select group_concat(id) from outerWall");
    SaveCard(*dm, 7, list, nullptr, &s);
    EXPECT_EQ(Walls(), expected);
    EXPECT_EQ(Sql("select count(*) from outerWall"), "2");
    // The second save replaces the rows instead of updating them: still two outer rows, every new
    // id above the last old one.
    EXPECT_GT(Sql("select min(id) from outerWall").toInt(), firstIds.section(',', -1).toInt());
    // One ivus row, its list unchanged, with the catheter centre and edge from the snapshot.
    EXPECT_EQ(Sql("select count(*), quote(telodiastolic), catheterCenterX, catheterCenterY, catheterEdgeX, catheterEdgeY "
                  "from ivus"),
              "1|'10 20 30 40 -1'|250|251|260|262");
    EXPECT_EQ(Sql("select count(*) from angio"), "0"); // the angio row is not touched
}

TEST_F(SaveCardTest, FirstSaveInsertsRowsAndEmptyListsStoreEmptyTexts)
{
    const AngioSnapshot a = Angio();
    // An angio-only save with an empty list inserts the angio row and touches neither ivus nor the
    // wall tables.
    SaveCard(*dm, 7, {}, &a, nullptr);
    EXPECT_EQ(Sql("select quote(LcatheterX), quote(LcatheterY), quote(LlumenAX), quote(LlumenAY), LlumenBX, LlumenBY, "
                  "LwidthX, LwidthY, RcatheterX, RcatheterY, quote(RwidthX), LAOframe, RAOframe from angio where patientID=7"),
              "'1 3 -1'|'2 4 -1'|''|''|-5 -1|6 -1|7 9 -1|8 10 -1|11 -1|12 -1|''|12|3");
    EXPECT_EQ(Sql("select count(*) from ivus"), "0");
    EXPECT_EQ(Sql("select count(*) from outerWall"), "0");
    AngioSnapshot b = a;
    b.LAO.CatheterPoints.push_back({5, 6});
    b.RAO.FrameNumber = 4;
    SaveCard(*dm, 7, {}, &b, nullptr);
    // Saving again updates the single angio row in place: the added point shows in LcatheterX and
    // RAOframe is now 4.
    EXPECT_EQ(Sql("select count(*), LcatheterX, RAOframe from angio"), "1|1 3 5 -1|4");

    // The IVUS save inserts the ivus row with an empty list; without a list analysed frame k is file k.
    IvusSnapshot s = Snapshot();
    // With an empty list the ivus row is inserted with empty text and frame k is stored as k,
    // giving 0 and 3.
    SaveCard(*dm, 7, {}, nullptr, &s);
    EXPECT_EQ(Sql("select quote(telodiastolic) from ivus"), "''");
    EXPECT_EQ(Sql("select group_concat(telodiastolicFrame) from outerWall"), "0,3");
    // A list shorter than the frames: entries first, then the frame index.
    SaveCard(*dm, 7, {5}, nullptr, &s);
    // With the list {5}, frame 0 takes entry 5 and frame 3, past the list's end, falls back to its
    // index 3.
    EXPECT_EQ(Sql("select group_concat(telodiastolicFrame) from outerWall"), "5,3");
}

TEST_F(SaveCardTest, AFailurePartWayKeepsThePreviousRows)
{
    Sql("insert into ivus(patientID, telodiastolic) values (7, '10 20 30 40 -1')");
    const std::vector<std::uint32_t> list = {10, 20, 30, 40};
    const IvusSnapshot s = Snapshot();
    const AngioSnapshot a = Angio();
    SaveCard(*dm, 7, list, &a, &s);
    const QString before = Walls() + Sql("select * from ivus") + Sql("select * from angio");
    const QString ids = Sql("select group_concat(id) from innerWall");
    // The trigger aborts the insert of inner-wall frame 1, so the save fails partway through after
    // other rows may already have been written.
    Sql("create trigger boom before insert on innerWall when new.frame = 1 begin select raise(abort, 'injected failure'); end");

    IvusSnapshot changed = s;
    changed.CatheterCentre = {1, 1};
    changed.OuterWalls[0] = Square(70, 3);
    changed.UserOuterWalls[0] = Square(70, 3);
    AngioSnapshot changedAngio = a;
    changedAngio.LAO.FrameNumber = 99;
    try {
        SaveCard(*dm, 7, list, &changedAngio, &changed);
        FAIL() << "the save should fail";
    } catch (const DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("injected failure"), std::string::npos);
    }
    // Walls, ivus and angio all match the first save, so none of the changed catheter centre,
    // outer wall or LAO frame number stayed.
    EXPECT_EQ(QString(Walls() + Sql("select * from ivus") + Sql("select * from angio")), before);
    EXPECT_EQ(Sql("select group_concat(id) from innerWall"), ids);
    // After the failure no prepared statement is left active.
    for (Statement* q : dm->AllStatements())
        EXPECT_FALSE(q->Active());
}

TEST_F(SaveCardTest, TheSaveButtonReadsTheOpenWindowsAndReportsOnlySuccess)
{
    new TMainForm;
    MainForm->show();
    Sql("insert into ivus(patientID, telodiastolic) values (7, '10 20 30 40 -1')");
    MainForm->SetSelectedPatient(7, "John Doe");
    MainForm->EndDiastolicFrames = {10, 20, 30, 40};
    IVUSForm = new FakeIvusForm(Snapshot());
    MainForm->AddChild(IVUSForm)->show();
    MainForm->SetButtonEnabled(TMainForm::Button::Save, true);
    MainForm->Action(TMainForm::Button::Save)->trigger();
    EXPECT_EQ(prompter_.Texts(), QStringList{"Save completed successfully"});
    // The text joins two counts, 2 outer rows and 2 inner rows, hence "22".
    EXPECT_EQ(QString(Sql("select count(*) from outerWall") + Sql("select count(*) from innerWall")), "22");

    // A failing trigger on outer frame 3 must end in one error dialog holding the database's
    // message, with both counts unchanged.
    Sql("create trigger boom before insert on outerWall when new.frame = 3 begin select raise(abort, 'injected failure'); end");
    prompter_.Clear();
    MainForm->Action(TMainForm::Button::Save)->trigger();
    ASSERT_EQ(prompter_.messages.size(), 1u);
    EXPECT_EQ(prompter_.messages[0].kind, Prompter::Kind::ErrorDialog);
    EXPECT_TRUE(prompter_.messages[0].text.contains("injected failure"));
    EXPECT_EQ(QString(Sql("select count(*) from outerWall") + Sql("select count(*) from innerWall")), "22");

    // An open analysis window that cannot hand over its contents fails the save.
    IVUSForm->close();
    // Replacing the IVUS window with a plain child that cannot hand over a snapshot makes the save
    // fail with an error dialog.
    IVUSForm = new FakeChildForm("Other");
    prompter_.Clear();
    MainForm->Action(TMainForm::Button::Save)->trigger();
    ASSERT_EQ(prompter_.messages.size(), 1u);
    EXPECT_EQ(prompter_.messages[0].kind, Prompter::Kind::ErrorDialog);
    delete IVUSForm.data();
}

TEST_F(SaveCardTest, ACodeWithLeftoversCannotBeReused)
{
    // A code counts as used while a card, leftover wall rows, a recording folder or an angio row
    // still refer to it; only code 11 has none.
    EXPECT_TRUE(PatientCodeInUse(*dm, 7));   // a card has it
    EXPECT_FALSE(PatientCodeInUse(*dm, 8));
    Sql("insert into outerWall(patientID, frame, outerWallX, outerWallY, userOuterWallX, userOuterWallY) "
        "values (8, 0, '1 -1', '1 -1', '1 -1', '1 -1')");
    EXPECT_TRUE(PatientCodeInUse(*dm, 8));   // rows of a deleted card
    QDir().mkpath(AppPaths::RecordingDir(9, "IVUS"));
    EXPECT_TRUE(PatientCodeInUse(*dm, 9));   // frames of a deleted card
    Sql("insert into angio(patientID) values (10)");
    EXPECT_TRUE(PatientCodeInUse(*dm, 10));
    EXPECT_FALSE(PatientCodeInUse(*dm, 11));
}

// A save that cannot be written tells, whatever the cause, that the card was not saved and
// stays open, why, and what became of its journal; once the cause is gone it is saved.
TEST_F(SaveCardTest, AFailedWriteSaysTheCardWasNotSavedWhyAndWhatOfItsJournal)
{
    new TMainForm;
    MainForm->show();
    MainForm->SetSelectedPatient(7, "John Doe");
    // A 300-frame list 0 to 299, so frame k's entry is k.
    std::vector<std::uint32_t> list(300);
    for (std::uint32_t k = 0; k < list.size(); ++k)
        list[k] = k;
    MainForm->EndDiastolicFrames = list;
    const IvusSnapshot walls = LargeCard(300);
    // Walls first, then a long catheter tracing, whose pages lie at the end of the file.
    SaveCard(*dm, 7, list, nullptr, &walls);
    AngioSnapshot angio;
    // 20000 points: x cycles through 1000 to 1976 while y keeps growing, so the stored lists run
    // long and span many pages.
    for (int i = 0; i < 20000; ++i)
        angio.LAO.CatheterPoints.push_back({1000 + i % 977, 2000 + i});
    SaveCard(*dm, 7, list, &angio, nullptr);
    // Shifting every x by one makes the window's tracing differ from the stored one, so a save
    // that succeeds changes LcatheterX.
    for (auto& p : angio.LAO.CatheterPoints)
        ++p.x;
    ANGIOForm = new FakeAngioForm(angio);
    MainForm->AddChild(ANGIOForm)->show();
    MainForm->SetButtonEnabled(TMainForm::Button::Save, true);
    const QString database = QDir::toNativeSeparators(DbFile());
    const QString journal = QDir::toNativeSeparators(DbFile() + "-journal");
    // The first 40 characters are enough to tell the old tracing from the shifted one.
    const auto stored = [&] { return Sql("select LcatheterX from angio where patientID = 7").left(40); };
    const QString before = stored();
    const auto save = [&] {
        prompter_.Clear();
        MainForm->Action(TMainForm::Button::Save)->trigger();
        EXPECT_EQ(prompter_.messages.size(), 1u) << prompter_.Texts().join('|').toStdString();
        return prompter_.messages.empty() ? QString() : prompter_.messages[0].text;
    };
    // The part shared by every message for a write that could not start; each cause adds its own
    // first words and ending.
    const QString staysOpen = ": the card was not saved. It stays open, so that it can be saved ";

    {
        // The scope of each block bounds the cause it sets up, so only the save inside it meets
        // that cause.
        SCOPED_TRACE("a database that cannot be written");
        ReadOnlyPaths readOnly;
        if (!readOnly.Add(DbFile()))
            GTEST_SKIP() << "cannot make a file read-only here";
        // Reconnecting makes the connection open against the file as it is now, read-only.
        dm->MyEmbConnection1.Disconnect();
        dm->MyEmbConnection1.Connect();
        EXPECT_EQ(save().toStdString(),
                  ("The database " + database + " cannot be written" + staysOpen + "once the workstation can write there.")
                      .toStdString());
    }
    {
        SCOPED_TRACE("a data folder that cannot be written");
        ReadOnlyPaths readOnly;
        ASSERT_TRUE(readOnly.Add(AppPaths::DataDir()));
        dm->MyEmbConnection1.Disconnect();
        dm->MyEmbConnection1.Connect();
        EXPECT_EQ(save().toStdString(), ("The data folder " + QDir::toNativeSeparators(AppPaths::DataDir()) +
                                         " cannot be written" + staysOpen + "once the workstation can write there.")
                                            .toStdString());
    }
    {
        SCOPED_TRACE("a database another program holds");
        DatabaseLock lock(DbFile());
        ASSERT_TRUE(lock.Held());
        // While another connection holds the database lock, the save must say the database is in
        // use and not write anything.
        EXPECT_EQ(save().toStdString(), ("The database " + database + " is in use by another program" + staysOpen +
                                         "again once that program lets it go.")
                                            .toStdString());
    }
    // After three refused saves the stored tracing is unchanged, the angiography window still open
    // and Save still on.
    EXPECT_EQ(stored(), before);
    EXPECT_FALSE(ANGIOForm.isNull());
    EXPECT_TRUE(MainForm->ButtonEnabled(TMainForm::Button::Save));
    {
        // The commit writes the tracing's pages past the limit and fails; so does the undo
        // of those pages, whose journal stays until the limit is gone.
        SCOPED_TRACE("an I/O error at the commit");
        // A limit of half the current file size lets the walls' pages be rewritten, while the
        // tracing's pages at the end of the file cannot be written at commit.
        const qint64 size = QFileInfo(DbFile()).size();
        FileSizeLimit limit(static_cast<rlim_t>(size / 2));
        ASSERT_TRUE(limit.Set());
        const QString text = save();
        const QRegularExpression told(
            "^The card was not saved: (.*disk I/O error.*)\\. It stays open\\.\\nThe database still has to undo the "
            "failed save, whose undo is kept in " +
            QRegularExpression::escape(journal) + ": keep that file beside the database");
        EXPECT_TRUE(told.match(text).hasMatch()) << text.toStdString();
        // The journal stays beside the database because undoing the failed commit also hit the
        // limit.
        EXPECT_TRUE(QFileInfo::exists(journal));
    }
    // The next read undoes the failed save; the card is saved.
    EXPECT_EQ(stored(), before);
    // With the limit gone, the read just above undid the failed save and removed the journal, so
    // the next save succeeds and changes the stored tracing.
    EXPECT_FALSE(QFileInfo::exists(journal));
    EXPECT_EQ(save(), "Save completed successfully");
    EXPECT_NE(stored(), before);
    // The database must pass its integrity check after the failed commit and its undo.
    EXPECT_EQ(Sql("pragma integrity_check"), "ok");
}
