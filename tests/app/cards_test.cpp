/*
 * Tests the patient cards list that the main form's Cards action opens: its layout and edit
 * toggle, filtering, opening a card, and deleting one. Each test starts a main form whose child
 * windows are fakes, seeds patients and analysis rows with the fixture's SQL helpers, then presses
 * the list's buttons. It then checks the database, the card folders on disk, the main form's state
 * and the messages the prompter recorded. Scripted prompter answers give the user's replies to
 * confirmations. Delete tests check three things: a card's rows in patient, ivus, angio, outerWall
 * and innerWall go together; only that card's folder is removed, and link targets are left in
 * place; and a write the database refuses leaves both rows and files as they were.
 */
#include "app_fixture.h"
#include "fake_windows.h"

#include "app/card_store.h"
#include "app/cards.h"
#include "app/data.h"
#include "app/forms.h"
#include "app/main_form.h"
#include "app/paths.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTabWidget>
#include <QtTest/QTest>

using B = TMainForm::Button;

// Starts every test with a connected database and a shown main form, so each test body only seeds
// data and drives the list.
class CardsList : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // Maps each child window kind to a factory making a fake, so opening IVUS, ANGIO, graphs,
        // the 3D viewer or export from the main form creates a window with fixed content and no
        // real analysis.
        ChildWindowRegistry r;
        r.Register(ChildWindow::IVUS, [](const WindowContext&) { return new FakeIvusForm; });
        r.Register(ChildWindow::ANGIO, [](const WindowContext&) { return new FakeAngioForm; });
        r.Register(ChildWindow::Graphs, [](const WindowContext&) { return new FakeChildForm("GraphForm"); });
        r.Register(ChildWindow::Viewer3D, [](const WindowContext&) { return new FakeChildForm("ViewerForm"); });
        r.Register(ChildWindow::Export, [](const WindowContext&) { return new FakeChildForm("ExportForm"); });
        // The data module is created before the main form, which is built with it in place; the
        // form's pointer is not kept here because the tests reach it through MainForm.
        dm = new Tdm;
        new TMainForm(std::move(r));
        MainForm->show();
        // An ASSERT in SetUp stops the test before its body when the database could not be opened.
        ASSERT_TRUE(dm->MyEmbConnection1.Connected());
    }

    // Seeds codes 7, 12 and 31; only 7 has a glucose (5.5), 7 is male, 12 female, and 31 has no
    // sex set, which the edit test later sets.
    void AddThree()
    {
        AddPatient(7, "John", "Doe", "sex, glucose", "'m', 5.5");
        AddPatient(12, "Ann", "Roe", "sex", "'f'");
        AddPatient(31, "Peter", "Novak");
    }

    // Returns the guarded CardsForm pointer, which is null if the action opened no list.
    TCardsForm* OpenList()
    {
        MainForm->Action(B::Cards)->trigger();
        EXPECT_FALSE(CardsForm.isNull());
        return CardsForm;
    }

    // Searches the proxy's rows, so the result is a visible row after filtering and sorting, the
    // index SetCurrentRow expects; it gives -1 when the code is filtered out or deleted.
    int Row(int code)
    {
        for (int r = 0; r < CardsForm->RowCount(); ++r)
            if (CardsForm->Proxy()->index(r, CardsForm->Model()->fieldIndex("code")).data().toInt() == code)
                return r;
        return -1;
    }
};

TEST_F(CardsList, WindowLayout)
{
    AddThree();
    TCardsForm* f = OpenList();
    EXPECT_EQ(f->windowTitle(), "Open patient card");
    EXPECT_EQ(f->size(), QSize(876, 573));
    EXPECT_EQ(f->dxBarLargeButton1->text(), "Open card");
    EXPECT_EQ(f->dxBarLargeButton2->toolTip(), "Edit card");
    EXPECT_TRUE(f->dxBarLargeButton2->isCheckable());
    EXPECT_EQ(f->dxBarLargeButton3->text(), "Delete card");
    EXPECT_EQ(f->Pages->tabText(0), "Tabular view");
    EXPECT_EQ(f->Pages->tabText(1), "Card View");
    // One row for each seeded patient.
    EXPECT_EQ(f->RowCount(), 3);
    // Read-only until Edit card is down; the code never.
    const QModelIndex glucose = f->Proxy()->index(0, f->Model()->fieldIndex("glucose"));
    const QModelIndex code = f->Proxy()->index(0, f->Model()->fieldIndex("code"));
    EXPECT_FALSE(f->Proxy()->flags(glucose) & Qt::ItemIsEditable);
    // The Edit card button is checkable: the first trigger puts it down, the second releases it.
    f->dxBarLargeButton2->trigger();
    EXPECT_TRUE(f->Proxy()->flags(glucose) & Qt::ItemIsEditable);
    // The code column stays read-only even in edit mode, since it names the card's folder and
    // rows.
    EXPECT_FALSE(f->Proxy()->flags(code) & Qt::ItemIsEditable);
    f->dxBarLargeButton2->trigger();
    EXPECT_FALSE(f->Proxy()->flags(glucose) & Qt::ItemIsEditable);
    // Both views share the current row; the filter narrows the cards.
    f->SetCurrentRow(Row(12));
    EXPECT_EQ(f->cxGrid1DBCardView1->currentIndex().row(), Row(12));
    // Only "Ann Roe" contains "roe", and with a capital R, so the filter ignores case.
    f->FilterBox->setText("roe");
    EXPECT_EQ(f->RowCount(), 1);
    f->FilterBox->clear();
    EXPECT_EQ(f->RowCount(), 3);
    // One cards list at a time.
    MainForm->Action(B::Cards)->trigger();
    EXPECT_EQ(CardsForm.data(), f);
    EXPECT_EQ(MainForm->MdiArea()->subWindowList().size(), 1);
}

TEST_F(CardsList, EmptyListAsksNothing)
{
    TCardsForm* f = OpenList();
    // With no rows there is no current card, so Open and Delete do nothing: no prompt, the list
    // stays open, and no patient is selected (-1).
    f->dxBarLargeButton1->trigger();
    f->dxBarLargeButton3->trigger();
    EXPECT_TRUE(prompter_.messages.empty());
    EXPECT_FALSE(CardsForm.isNull());
    EXPECT_EQ(MainForm->PatientCode, -1);
}

TEST_F(CardsList, DeleteAsksAndNoKeepsTheCard)
{
    AddThree();
    TCardsForm* f = OpenList();
    f->SetCurrentRow(Row(7));
    // Answers No to the delete confirmation, whose text names the code, name and surname.
    prompter_.answers = {false};
    f->dxBarLargeButton3->trigger();
    EXPECT_EQ(prompter_.Texts(), QStringList{"Do you want to permanetly delete patient 7 John Doe?"});
    EXPECT_EQ(prompter_.messages[0].kind, Prompter::Kind::YesNo);
    EXPECT_EQ(Sql("select count(*) from patient"), "3");
    EXPECT_EQ(f->RowCount(), 3);
}

TEST_F(CardsList, DeleteTakesTheWholeCardAndOnlyItsFolder)
{
    AddThree();
    AddPatient(70, "Seventy", "Next");
    // Gives each of the cards 7, 12 and 70 one row in every analysis table.
    for (int code : {7, 12, 70}) {
        Sql(QString("insert into ivus(patientID, telodiastolic) values (%1, '0 -1')").arg(code));
        Sql(QString("insert into angio(patientID, LcatheterX, LcatheterY) values (%1, '1 -1', '2 -1')").arg(code));
        for (const char* wall : {"outerWall", "innerWall"})
            Sql(QString("insert into %1(patientID, frame, telodiastolicFrame) values (%2, 0, 0)").arg(wall).arg(code));
    }
    // Card 7's frames, with links to a user's file and folder elsewhere; beside its folder
    // a user's file and folder, and the folders of the cards 70 and 12.
    for (int code : {7, 12, 70})
        TouchFile(AppPaths::FrameFile(code, "IVUS", 0), "jpeg");
    // A second recording folder for card 7, so the delete must remove more than one subfolder.
    TouchFile(AppPaths::FrameFile(7, "LAO", 3), "jpeg");
    TouchFile(Root() + "/elsewhere/report.txt", "kept");
    TouchFile(Root() + "/elsewhere/folder/inside.txt", "kept");
    ASSERT_TRUE(QFile::link(Root() + "/elsewhere/report.txt", AppPaths::PatientDir(7) + "/IVUS/report-link"));
    ASSERT_TRUE(QFile::link(Root() + "/elsewhere/folder", AppPaths::PatientDir(7) + "/LAO/folder-link"));
    // A link whose target does not exist; the folder must still go.
    ASSERT_TRUE(QFile::link(Root() + "/elsewhere/gone", AppPaths::PatientDir(7) + "/dangling-link"));
    TouchFile(AppPaths::PatientDataDir() + "/notes.txt", "user");
    // The folder "7.old" and card 70's folder start with "7", so removing by name prefix would
    // take them; the test requires both to survive.
    TouchFile(AppPaths::PatientDataDir() + "/7.old/IVUS.0.jpg", "user");
    // The other cards' analysis rows, compared after the delete to show that only card 7's rows
    // went.
    const QString others = Sql("select patientID from ivus where patientID<>7 union all "
                               "select patientID from angio where patientID<>7 union all "
                               "select patientID from outerWall where patientID<>7 union all "
                               "select patientID from innerWall where patientID<>7");

    TCardsForm* f = OpenList();
    f->SetCurrentRow(Row(7));
    prompter_.answers = {true};
    f->dxBarLargeButton3->trigger();
    EXPECT_EQ(prompter_.Texts(), QStringList{"Do you want to permanetly delete patient 7 John Doe?"});
    EXPECT_EQ(Sql("select (select count(*) from patient where code=7) + (select count(*) from ivus where patientID=7) "
                  "+ (select count(*) from angio where patientID=7) + (select count(*) from outerWall where patientID=7) "
                  "+ (select count(*) from innerWall where patientID=7)"),
              "0");
    // The remaining codes, in the order the patient table returns them.
    EXPECT_EQ(Sql("select group_concat(code) from patient"), "12,31,70");
    EXPECT_EQ(Sql("select patientID from ivus where patientID<>7 union all "
                  "select patientID from angio where patientID<>7 union all "
                  "select patientID from outerWall where patientID<>7 union all "
                  "select patientID from innerWall where patientID<>7"),
              others);
    EXPECT_EQ(f->RowCount(), 3);
    EXPECT_EQ(Row(7), -1);

    EXPECT_FALSE(QFileInfo::exists(AppPaths::PatientDir(7)));
    // The folder is neither left in place nor replaced by a link.
    EXPECT_FALSE(QFileInfo(AppPaths::PatientDir(7)).isSymLink());
    // The link targets, the user's files beside the card folder, and the folders of cards 70 and
    // 12 must all remain.
    for (const QString& kept : {Root() + "/elsewhere/report.txt", Root() + "/elsewhere/folder/inside.txt",
                                AppPaths::PatientDataDir() + "/notes.txt", AppPaths::PatientDataDir() + "/7.old/IVUS.0.jpg",
                                AppPaths::FrameFile(70, "IVUS", 0), AppPaths::FrameFile(12, "IVUS", 0)})
        EXPECT_TRUE(QFileInfo::exists(kept)) << kept.toStdString();
    // The code is free for a new card.
    EXPECT_FALSE(PatientCodeInUse(*dm, 7));
}

TEST_F(CardsList, CodesThatNameNoFolderRemoveNoFolder)
{
    // Codes a hand-edited database may hold: none of them is the name of a card folder.
    for (int code : {0, 7, 8})
        TouchFile(AppPaths::FrameFile(code, "IVUS", 0), "jpeg");
    // A real card with code 0 and a folder; it is not deleted, so its folder and ivus row must
    // stay.
    AddPatient(0, "Zero", "Card");
    Sql("insert into ivus(patientID, telodiastolic) values (0, '0 -1')");
    // Three codes that are not whole numbers; deleting their rows must remove no folder, including
    // those of cards 0, 7 and 8.
    Sql("insert into patient(code, name, surname) values ('..', 'Dots', 'Card'), (7.5, 'Half', 'Card'), "
        "('8abc', 'Text', 'Card')");
    TCardsForm* f = OpenList();
    for (const char* name : {"Dots", "Half", "Text"}) {
        int row = -1;
        // Rows are found by name because Row compares codes as integers, which these codes are
        // not.
        for (int r = 0; r < f->RowCount(); ++r)
            if (f->Proxy()->index(r, f->Model()->fieldIndex("name")).data().toString() == name)
                row = r;
        ASSERT_GE(row, 0) << name;
        f->SetCurrentRow(row);
        f->dxBarLargeButton3->trigger();
    }
    // Only card 0 is left, and its single ivus row with it.
    EXPECT_EQ(Sql("select group_concat(code) from patient"), "0");
    EXPECT_EQ(Sql("select count(*) from ivus"), "1");
    for (int code : {0, 7, 8})
        EXPECT_TRUE(QFileInfo::exists(AppPaths::FrameFile(code, "IVUS", 0))) << code;
}

TEST_F(CardsList, WhatCannotBeRemovedIsNamed)
{
    AddThree();
    TouchFile(AppPaths::FrameFile(7, "IVUS", 0), "jpeg");
    TouchFile(AppPaths::FrameFile(7, "IVUS", 1), "jpeg");
    TouchFile(AppPaths::FrameFile(7, "LAO", 0), "jpeg");
    // Makes card 7's IVUS recording folder read-only, so its frame files cannot be removed while
    // the rest of the card can.
    ReadOnlyPaths readOnly;
    if (!readOnly.Add(AppPaths::RecordingDir(7, "IVUS")))
        GTEST_SKIP() << "cannot make a folder read-only here";
    TCardsForm* f = OpenList();
    f->SetCurrentRow(Row(7));
    f->dxBarLargeButton3->trigger();
    // The rows are deleted even though files stay behind.
    EXPECT_EQ(Sql("select count(*) from patient where code=7"), "0");
    // The first message is the delete confirmation; the second lists what could not be removed.
    ASSERT_EQ(prompter_.messages.size(), 2u) << prompter_.Texts().join('|').toStdString();
    const ScriptedPrompter::Record& m = prompter_.messages[1];
    EXPECT_EQ(m.kind, Prompter::Kind::Warning);
    // Each frame left in the read-only folder is named in native separators; LAO was removed, so
    // it is not named.
    for (int n : {0, 1})
        EXPECT_TRUE(m.text.contains(QDir::toNativeSeparators(AppPaths::FrameFile(7, "IVUS", n)))) << m.text.toStdString();
    EXPECT_FALSE(m.text.contains("LAO")) << m.text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(AppPaths::RecordingDir(7, "LAO")));
    EXPECT_TRUE(QFileInfo::exists(AppPaths::FrameFile(7, "IVUS", 1)));
    // What is left still holds the code.
    EXPECT_TRUE(PatientCodeInUse(*dm, 7));
}

TEST_F(CardsList, DeletingTheOpenCardClosesIt)
{
    AddThree();
    Sql("insert into ivus(patientID, telodiastolic) values (12, '0 -1')");
    Sql("insert into angio(patientID, LcatheterX, LcatheterY, RcatheterX, RcatheterY) values (12, '1 -1', '2 -1', '3 -1', '4 -1')");
    for (const char* recording : {"LAO", "RAO", "IVUS"})
        TouchFile(AppPaths::FrameFile(12, recording, 0), "jpeg");
    // Opens card 12, then the buttons open its IVUS, ANGIO, graphs and 3D windows, as the next
    // assert checks.
    MainForm->OpenPatientCard(12, "Ann Roe");
    MainForm->dxBarLargeButton3Click();
    MainForm->dxBarLargeButton4Click();
    MainForm->dxBarLargeButton11Click();
    MainForm->dxBarLargeButton12Click();
    ASSERT_TRUE(IVUSForm && ANGIOForm && GraphForm && ViewerForm);
    ASSERT_TRUE(MainForm->ButtonEnabled(B::Reconstruction3D));
    // Drops the messages from opening the card, so only the delete's confirmation is counted.
    prompter_.Clear();

    TCardsForm* f = OpenList();
    f->SetCurrentRow(Row(12));
    f->dxBarLargeButton3->trigger();
    EXPECT_EQ(prompter_.Texts(), QStringList{"Do you want to permanetly delete patient 12 Ann Roe?"});
    // Deleting the open card closes all its analysis windows, disables their buttons, clears the
    // selected code, zeroes the frame counts, and takes the code out of the status bar.
    EXPECT_TRUE(IVUSForm.isNull() && ANGIOForm.isNull() && GraphForm.isNull() && ViewerForm.isNull());
    for (B b : {B::ANGIO, B::IVUS, B::Graphs, B::Export, B::Save, B::Reconstruction3D})
        EXPECT_FALSE(MainForm->ButtonEnabled(b)) << static_cast<int>(b);
    EXPECT_EQ(MainForm->PatientCode, -1);
    EXPECT_EQ(MainForm->IVUSFrameCount + MainForm->LAOFrameCount + MainForm->RAOFrameCount, 0);
    EXPECT_FALSE(MainForm->StatusPanel(0)->text().contains("12"));
    EXPECT_FALSE(QFileInfo::exists(AppPaths::PatientDir(12)));

    // Nothing of it is saved back or shown in 3D.
    MainForm->SavePatientCard();
    MainForm->dxBarLargeButton12Click();
    EXPECT_TRUE(ViewerForm.isNull());
    EXPECT_EQ(Sql("select (select count(*) from ivus where patientID=12) + (select count(*) from angio where patientID=12)"),
              "0");
}

TEST_F(CardsList, DeletingAnotherCardKeepsTheOpenCardsUnsavedWork)
{
    AddPatient(70, "Open", "Card");
    AddPatient(71, "Other", "Card");
    // The telodiastolic list ends with -1, as every list stored in these columns does.
    Sql("insert into ivus(patientID, telodiastolic) values (70, '0 1 -1')");
    MainForm->SetSelectedPatient(70, "Open Card");
    MainForm->EndDiastolicFrames = {0, 1};
    IvusSnapshot unsaved;
    unsaved.CatheterCentre = {200, 201};
    // Two frames: the first has a three-point outer wall, the second has no points.
    unsaved.OuterWalls = {{{1, 2}, {3, 4}, {1, 2}}, {}};
    unsaved.UserOuterWalls = unsaved.OuterWalls;
    unsaved.InnerWalls = {{}, {}};
    unsaved.UserInnerWalls = {{}, {}};
    // The fake returns this snapshot when the main form saves, and so stands for unsaved work in
    // an open IVUS window.
    IVUSForm = new FakeIvusForm(unsaved);
    MainForm->AddChild(IVUSForm)->show();
    AngioSnapshot tracing;
    tracing.LAO.CatheterPoints = {{5, 6}};
    ANGIOForm = new FakeAngioForm(tracing);
    MainForm->AddChild(ANGIOForm)->show();
    // Enables the buttons as if card 70 had been opened normally.
    for (B b : {B::IVUS, B::ANGIO, B::Save, B::Export, B::Graphs, B::Reconstruction3D})
        MainForm->SetButtonEnabled(b, true);

    TCardsForm* f = OpenList();
    f->SetCurrentRow(Row(71));
    f->dxBarLargeButton3->trigger();
    EXPECT_EQ(Sql("select count(*) from patient where code=71"), "0");
    // Deleting card 71 leaves card 70's windows, selection and buttons as they were.
    EXPECT_TRUE(IVUSForm && ANGIOForm);
    EXPECT_EQ(MainForm->PatientCode, 70);
    for (B b : {B::IVUS, B::ANGIO, B::Save, B::Export, B::Graphs, B::Reconstruction3D})
        EXPECT_TRUE(MainForm->ButtonEnabled(b)) << static_cast<int>(b);

    prompter_.Clear();
    MainForm->Action(B::Save)->trigger();
    EXPECT_EQ(prompter_.Texts(), QStringList{"Save completed successfully"});
    // The centre (200, 201) is stored as catheterCenterX 200; the points (1,2), (3,4), (1,2) give
    // outerWallX "1 3 1 -1", their x values followed by the -1 end mark.
    EXPECT_EQ(Sql("select catheterCenterX, outerWallX from ivus join outerWall using (patientID) where patientID=70"),
              "200|1 3 1 -1");
    // The single LAO catheter point (5, 6) is stored as LcatheterX "5 -1".
    EXPECT_EQ(Sql("select LcatheterX from angio where patientID=70"), "5 -1");
}

TEST_F(CardsList, ReleasingEditPostsTheTypedValue)
{
    AddThree();
    TCardsForm* f = OpenList();
    f->Pages->setCurrentIndex(0);
    f->dxBarLargeButton2->trigger(); // down
    const int row = Row(7);
    const QModelIndex glucose = f->Proxy()->index(row, f->Model()->fieldIndex("glucose"));
    const QModelIndex surname = f->Proxy()->index(row, f->Model()->fieldIndex("surname"));
    f->cxGrid1DBTableView1->setCurrentIndex(surname);
    f->cxGrid1DBTableView1->edit(surname);
    auto* editor = qobject_cast<QLineEdit*>(f->cxGrid1DBTableView1->indexWidget(surname));
    ASSERT_NE(editor, nullptr);
    // The surname editor allows at most 50 characters.
    EXPECT_EQ(editor->maxLength(), 50);
    editor->selectAll();
    QTest::keyClicks(editor, "Dowe");
    f->dxBarLargeButton2->trigger(); // up: posts the pending edit
    EXPECT_FALSE(f->dxBarLargeButton2->isChecked());
    EXPECT_EQ(Sql("select surname from patient where code=7"), "Dowe");

    // Moving to another row posts too.
    f->dxBarLargeButton2->trigger();
    // The value is held in the model and not yet written, so the database still shows 5.5.
    ASSERT_TRUE(f->Proxy()->setData(glucose, 6.25));
    EXPECT_EQ(Sql("select glucose from patient where code=7"), "5.5");
    f->SetCurrentRow(Row(12));
    // Moving the current cell to another row writes the pending glucose.
    f->cxGrid1DBTableView1->setCurrentIndex(f->Proxy()->index(Row(12), f->Model()->fieldIndex("surname")));
    EXPECT_EQ(Sql("select glucose from patient where code=7"), "6.25");

    // The gender is chosen from Male and Female and stored as m or f.
    const QModelIndex sex = f->Proxy()->index(Row(31), f->Model()->fieldIndex("sex"));
    f->cxGrid1DBTableView1->setCurrentIndex(sex);
    f->cxGrid1DBTableView1->edit(sex);
    auto* box = qobject_cast<QComboBox*>(f->cxGrid1DBTableView1->indexWidget(sex));
    ASSERT_NE(box, nullptr);
    box->setCurrentIndex(box->findText("Female"));
    // Releasing Edit card writes the chosen gender, Female stored as "f".
    f->dxBarLargeButton2->trigger();
    EXPECT_EQ(Sql("select sex from patient where code=31"), "f");
}

TEST_F(CardsList, OpenCardOpensTheCurrentPatientAndCloses)
{
    AddThree();
    // Card 12 gets one LAO frame and no RAO data, hence LAOFrameCount 1 and the RAO message.
    QDir().mkpath(AppPaths::RecordingDir(12, "LAO"));
    TouchFile(AppPaths::FrameFile(12, "LAO", 0));
    TCardsForm* f = OpenList();
    f->SetCurrentRow(Row(12));
    // Opening a card also closes the list.
    f->dxBarLargeButton1->trigger();
    EXPECT_TRUE(CardsForm.isNull());
    EXPECT_EQ(MainForm->PatientCode, 12);
    EXPECT_EQ(MainForm->StatusPanel(0)->text(), "Selected patient: 12 (Ann Roe)");
    EXPECT_EQ(MainForm->LAOFrameCount, 1);
    EXPECT_TRUE(prompter_.Texts().contains("Patient's RAO data are not defined"));

    // Declining "Close current card?" keeps the card, and the list still closes.
    prompter_.Clear();
    // Card 12 is now open, so opening card 7 first asks to close it; this answer is No.
    prompter_.answers = {false};
    f = OpenList();
    f->SetCurrentRow(Row(7));
    f->dxBarLargeButton1->trigger();
    EXPECT_EQ(prompter_.Texts(), QStringList{"Close current card?"});
    EXPECT_EQ(MainForm->PatientCode, 12);
    EXPECT_TRUE(CardsForm.isNull());
}

// A delete that the database refuses to write keeps the card whole and says what cannot be
// written: the database file, or the data folder where the delete's journal goes.
TEST_F(CardsList, ADeleteThatCannotBeWrittenKeepsTheCardAndNamesWhat)
{
    AddThree();
    Sql("insert into ivus(patientID, telodiastolic) values (7, '0 -1')");
    Sql("insert into outerWall(patientID, frame, telodiastolicFrame) values (7, 0, 0)");
    TouchFile(AppPaths::FrameFile(7, "IVUS", 0), "jpeg");
    // Row counts joined with spaces, here "3 1 1": three patients, one ivus row, one outer wall
    // row.
    const QString rows = Sql("select (select count(*) from patient) || ' ' || (select count(*) from ivus) || ' ' || "
                             "(select count(*) from outerWall)");
    const QString database = QDir::toNativeSeparators(AppPaths::DatabaseFile());
    const QString folder = QDir::toNativeSeparators(AppPaths::DataDir());
    struct Case {
        QString readOnly;
        QString reason;
    };
    // The first case makes the database file read-only; the second makes the data folder
    // read-only, where the delete's journal would be created.
    const Case cases[] = {
        {AppPaths::DatabaseFile(), "the database " + database + " cannot be written."},
        {AppPaths::DataDir(), "the data folder " + folder + " cannot be written."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readOnly.toStdString());
        {
            // The block limits the read-only paths to the delete attempt; the rows and files are
            // checked after it ends.
            ReadOnlyPaths readOnly;
            if (!readOnly.Add(c.readOnly))
                GTEST_SKIP() << "cannot make a file read-only here";
            // Opened again, as a start finds it.
            dm->MyEmbConnection1.Disconnect();
            dm->MyEmbConnection1.Connect();
            TCardsForm* f = OpenList();
            f->SetCurrentRow(Row(7));
            prompter_.Clear();
            f->dxBarLargeButton3->trigger();
            // The confirmation first, then the error saying nothing was removed and why.
            ASSERT_EQ(prompter_.messages.size(), 2u) << prompter_.Texts().join('|').toStdString();
            EXPECT_EQ(prompter_.messages[1].kind, Prompter::Kind::Error);
            EXPECT_EQ(prompter_.messages[1].text.toStdString(),
                      ("The card of patient 7 was not deleted, and nothing of it was removed: " + c.reason).toStdString());
            EXPECT_EQ(f->RowCount(), 3);
            // Closes the list so that the next case opens a new one on the reopened connection.
            f->close();
        }
        EXPECT_EQ(Sql("select (select count(*) from patient) || ' ' || (select count(*) from ivus) || ' ' || "
                      "(select count(*) from outerWall)"),
                  rows);
        EXPECT_TRUE(QFileInfo::exists(AppPaths::FrameFile(7, "IVUS", 0)));
    }

    // Held by another program: the card stays, and the delete can be made again once it is let go.
    dm->MyEmbConnection1.Disconnect();
    dm->MyEmbConnection1.Connect();
    TCardsForm* f = OpenList();
    f->SetCurrentRow(Row(7));
    {
        // Holds the database file as another program would while the delete is tried.
        DatabaseLock lock(AppPaths::DatabaseFile());
        ASSERT_TRUE(lock.Held());
        prompter_.Clear();
        f->dxBarLargeButton3->trigger();
        ASSERT_EQ(prompter_.messages.size(), 2u) << prompter_.Texts().join('|').toStdString();
        EXPECT_EQ(prompter_.messages[1].text.toStdString(),
                  ("The card of patient 7 was not deleted, and nothing of it was removed: the database " + database +
                   " is in use by another program. Delete again once that program lets it go.")
                      .toStdString());
        EXPECT_EQ(f->RowCount(), 3);
    }
    // The card's rows and frame file are unchanged after the lock is released.
    EXPECT_EQ(Sql("select (select count(*) from patient) || ' ' || (select count(*) from ivus) || ' ' || "
                  "(select count(*) from outerWall)"),
              rows);
    EXPECT_TRUE(QFileInfo::exists(AppPaths::FrameFile(7, "IVUS", 0)));
    prompter_.Clear();
    f->SetCurrentRow(Row(7));
    // With the lock gone the same delete succeeds: only the confirmation is shown, and the rows
    // and folder go.
    f->dxBarLargeButton3->trigger();
    EXPECT_EQ(prompter_.messages.size(), 1u) << prompter_.Texts().join('|').toStdString();
    EXPECT_EQ(Sql("select count(*) from patient where code = 7"), "0");
    EXPECT_FALSE(QFileInfo::exists(AppPaths::PatientDir(7)));
}
