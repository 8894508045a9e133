/*
 * Tests the main window's toolbar and child-window handling against fake window factories and a
 * scripted prompter that records each message instead of showing it. The fixture's Start assigns a
 * new Tdm to dm, builds the main form from a registry and shows it. Tests then press buttons
 * through the dxBarLargeButtonNClick methods or the actions, or emit the signals a child window
 * would send. They check button states, the global form pointers such as MainForm and IVUSForm,
 * and the recorded messages. Some tests delete the main form and clear the form pointers
 * themselves, so the next Start begins from a fresh window.
 */
#include "app_fixture.h"
#include "fake_windows.h"

#include "app/about.h"
#include "app/data.h"
#include "app/forms.h"
#include "app/main_form.h"
#include "app/paths.h"
#include "app/small_forms.h"
#include "app/splash.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QTimer>
#include <QProcess>
#include <QToolBar>
#include <QtTest/QTest>


using B = TMainForm::Button;

// Fixture that builds the main form over fake child windows and counts how often the graph and 3D
// viewer factories run, so a test can tell a window built again from one only brought forward.
class MainWindow : public AppTest {
protected:
    // Registers every kind; a factory set in `fail` throws instead of building a window.
    ChildWindowRegistry Registry(bool all = true)
    {
        ChildWindowRegistry r;
        // With all false the registry stays empty, so no window kind has a factory;
        // UnregisteredWindowsKeepTheirButtonsDisabled relies on this.
        if (!all)
            return r;
        // Throwing here, rather than returning null, is what the main window must catch: the tests
        // expect the exception's text in an error dialog and IVUSForm left null.
        r.Register(ChildWindow::IVUS, [this](const WindowContext&) -> QWidget* {
            if (fail_ivus)
                throw std::runtime_error("no frames");
            return new FakeIvusForm;
        });
        r.Register(ChildWindow::ANGIO, [](const WindowContext&) { return new FakeAngioForm; });
        // Each build of the graph window is counted, so a test can compare graphs_created before
        // and after a button press to see whether a new window was made.
        r.Register(ChildWindow::Graphs, [this](const WindowContext&) {
            ++graphs_created;
            return new FakeChildForm("GraphForm");
        });
        r.Register(ChildWindow::Viewer3D, [this](const WindowContext&) {
            ++viewer_created;
            return new FakeChildForm("ViewerForm");
        });
        r.Register(ChildWindow::Wizard, [](const WindowContext&) { return new FakeChildForm("WizardForm"); });
        // The dialog accepts itself from a zero-delay timer, so if it is run modally it closes as
        // soon as its event loop first runs and the test never waits on it.
        r.Register(ChildWindow::Export, [](const WindowContext&) -> QWidget* {
            auto* d = new QDialog;
            QTimer::singleShot(0, d, &QDialog::accept);
            return d;
        });
        return r;
    }

    // The pointer returned by new TMainForm is dropped; the next line reads the global MainForm,
    // so the constructor is expected to set it.
    void Start(bool all = true)
    {
        dm = new Tdm;
        new TMainForm(Registry(all));
        ASSERT_EQ(MainForm->objectName(), "MainForm");
        // Showing the form triggers the first-show work checked elsewhere: the database
        // connection, the connect-failure and read-only warnings, and closing the splash.
        MainForm->show();
    }

    // Reads through ButtonEnabled, the same query the form's own logic answers, rather than
    // through an action found by name.
    bool On(B b) const { return MainForm->ButtonEnabled(b); }

    // The IVUS factory reads this only when it runs, so a test can set it after Start and before
    // pressing the button.
    bool fail_ivus = false;
    int viewer_created = 0;
    int graphs_created = 0;
};

// Checks all twelve large buttons by number against a table of caption, tooltip and start state,
// then the form's start values and which buttons each of the three toolbars holds.
TEST_F(MainWindow, ToolbarItemsCarryTheirNamesCaptionsHintsAndStartState)
{
    Start();
    struct Row { int n; const char* caption; const char* hint; bool enabled; };
    const Row rows[] = {
        {1, "Settings", "Application settings", true},
        {2, "Exit", "Quit application", true},
        {3, "IVUS", "Edit IVUS", false},
        {4, "ANGIO", "Edit ANGIO", false},
        {5, "About", "About the 3D Morvessa application", true},
        {6, "Database", "Patients database management", true},
        {7, "New", "Create new patient card", true},
        {8, "Cards", "Open / Edit patient card", true},
        {9, "Save", "Save current patient card", false},
        {10, "Export", "Export current patient data for Rhino 3D", false},
        {11, "IVUS Graphs", "IVUS Graphs", false},
        {12, "3D reconstruction", "3D reconstruction", false},
    };
    // Actions are found by object name, e.g. row 3 looks up "dxBarLargeButton3"; streaming r.n
    // names the failing row.
    for (const Row& r : rows) {
        auto* a = MainForm->findChild<QAction*>(QStringLiteral("dxBarLargeButton%1").arg(r.n));
        ASSERT_NE(a, nullptr) << r.n;
        EXPECT_EQ(a->text(), r.caption);
        EXPECT_EQ(a->toolTip(), r.hint);
        EXPECT_EQ(a->isEnabled(), r.enabled) << r.caption;
    }
    EXPECT_EQ(MainForm->windowTitle(), "3D Kestrova v2.1");
    EXPECT_EQ(MainForm->PatientCode, -1);
    EXPECT_EQ(MainForm->CalibrationDistance, 1.0);
    EXPECT_EQ(MainForm->dxBarEdit1->text(), "<No patient selected>");
    // The patient field exists with its placeholder text but stays hidden until something shows
    // it.
    EXPECT_FALSE(MainForm->dxBarEdit1->isVisible());
    EXPECT_EQ(MainForm->StatusPanel(0)->text(), "");
    // The bars and what they hold.
    auto bar = [](const char* name) { return MainForm->findChild<QToolBar*>(name); };
    ASSERT_TRUE(bar("Patient menu") && bar("3D IVUS menu") && bar("Settings menu"));
    // Only actions whose object name starts with "dxBar" are listed, so separators and other
    // unnamed actions on the bar are skipped and the captions come out in toolbar order.
    auto names = [](QToolBar* t) {
        QStringList out;
        for (QAction* a : t->actions())
            if (!a->objectName().isEmpty() && a->objectName().startsWith("dxBar"))
                out << a->text();
        return out;
    };
    EXPECT_EQ(names(bar("Patient menu")), QStringList({"New", "Cards", "Save"}));
    EXPECT_EQ(names(bar("3D IVUS menu")), QStringList({"ANGIO", "IVUS", "Export", "IVUS Graphs"}));
    EXPECT_EQ(names(bar("Settings menu")), QStringList({"3D reconstruction", "About", "Exit"}));
}

// With no factories, New starts off even though it starts on with a full registry, and asking to
// enable IVUS is refused. Save accepts the request, and Cards stays on.
TEST_F(MainWindow, UnregisteredWindowsKeepTheirButtonsDisabled)
{
    Start(false);
    EXPECT_FALSE(On(B::New));
    MainForm->SetButtonEnabled(B::IVUS, true);
    MainForm->SetButtonEnabled(B::Save, true);
    EXPECT_FALSE(On(B::IVUS));
    EXPECT_TRUE(On(B::Save));
    EXPECT_TRUE(On(B::Cards));
}

// Each case starts a fresh main window, presses one button and compares six buttons, in the order
// of `order`, with the case's `after` array.
TEST_F(MainWindow, ButtonEventsSwitchTheToolbarAsTheTableSays)
{
    // event -> expected (IVUS, ANGIO, Save, Export, Graphs, 3D) starting from all off
    struct Case { const char* event; std::function<void(MainWindow*)> run; bool fail; std::array<bool, 6> after; };
    // The failing IVUS case expects the same toolbar as the successful one: Save, Export, Graphs
    // and 3D on, IVUS and ANGIO off. Only the message and the null IVUSForm tell them apart.
    const Case cases[] = {
        {"IVUS button", [](MainWindow*) { MainForm->dxBarLargeButton3Click(); }, false, {false, false, true, true, true, true}},
        {"IVUS button, window fails", [](MainWindow*) { MainForm->dxBarLargeButton3Click(); }, true, {false, false, true, true, true, true}},
        {"ANGIO button", [](MainWindow*) { MainForm->dxBarLargeButton4Click(); }, false, {false, false, true, true, false, false}},
    };
    for (const auto& c : cases) {
        Start();
        // Cleared per case so that only messages from this press are counted, not any left from
        // the previous case or from Start.
        prompter_.Clear();
        fail_ivus = c.fail;
        c.run(this);
        const B order[] = {B::IVUS, B::ANGIO, B::Save, B::Export, B::Graphs, B::Reconstruction3D};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(On(order[i]), c.after[i]) << c.event << " button " << i;
        if (c.fail) {
            ASSERT_EQ(prompter_.messages.size(), 1u);
            // The text is the fixed prefix joined directly to the exception's what(), here "no
            // frames", with no separator between them.
            EXPECT_EQ(prompter_.messages[0].text, "A problem occured while opening window!no frames");
            EXPECT_EQ(prompter_.messages[0].kind, Prompter::Kind::ErrorDialog);
            EXPECT_TRUE(IVUSForm.isNull());
        } else {
            EXPECT_TRUE(prompter_.messages.empty());
        }
        // The main form is deleted first, then deferred deletions are flushed so objects queued
        // with deleteLater go before dm is deleted; the two analysis pointers are cleared before
        // the next Start.
        delete MainForm.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete dm.data();
        IVUSForm = nullptr;
        ANGIOForm = nullptr;
    }
}

// Save is on while an IVUS or angiography window is open, whichever closes first, and
// after a new card; the wizard and a deleted card turn it off. The windows only report.
TEST_F(MainWindow, TheMainWindowAloneSwitchesSaveFromWhatHappened)
{
    // Save follows the open analysis windows: it stays on while either IVUS or ANGIO is open and
    // goes off only when the last of them closes.
    Start();
    MainForm->dxBarLargeButton3Click();  // IVUS
    MainForm->dxBarLargeButton4Click();  // ANGIO
    ASSERT_TRUE(IVUSForm && ANGIOForm);
    EXPECT_TRUE(On(B::Save));
    // CloseChildWindow is static and takes the pointer itself; IVUSForm must read null right after
    // it returns.
    TMainForm::CloseChildWindow(IVUSForm);
    EXPECT_TRUE(IVUSForm.isNull());
    EXPECT_TRUE(On(B::Save)) << "the angiography window is still open";
    TMainForm::CloseChildWindow(ANGIOForm);
    EXPECT_FALSE(On(B::Save));

    MainForm->dxBarLargeButton3Click();
    ASSERT_TRUE(On(B::Save) && On(B::Export) && On(B::Graphs) && On(B::Reconstruction3D));
    // Opening the wizard switches off the four buttons that pressing IVUS turned on.
    MainForm->dxBarLargeButton7Click();  // the wizard
    ASSERT_FALSE(WizardForm.isNull());
    for (B b : {B::Save, B::Export, B::Graphs, B::Reconstruction3D})
        EXPECT_FALSE(On(b)) << static_cast<int>(b);
    // The second press only brings the open wizard forward. The Save state forced on at the next
    // line survives the third press, so pressing an open wizard does not switch buttons off again.
    MainForm->dxBarLargeButton7Click();  // brought forward, nothing switched again
    MainForm->SetButtonEnabled(B::Save, true);
    MainForm->dxBarLargeButton7Click();
    EXPECT_TRUE(On(B::Save));

    // Another card deleted touches nothing; the open card deleted closes both analysis
    // windows and switches its buttons off.
    MainForm->dxBarLargeButton4Click();
    ASSERT_TRUE(IVUSForm && ANGIOForm);
    // A code one past the open card stands for some other card; deleting it leaves both windows
    // and Save as they were.
    emit MainForm->Signals()->cardDeleted(MainForm->PatientCode + 1);
    EXPECT_TRUE(IVUSForm && ANGIOForm);
    EXPECT_TRUE(On(B::Save));
    // Deleting the open card closes both analysis windows and switches off all six analysis
    // buttons, with no message to the user.
    emit MainForm->Signals()->cardDeleted(MainForm->PatientCode);
    EXPECT_TRUE(IVUSForm.isNull());
    EXPECT_TRUE(ANGIOForm.isNull());
    for (B b : {B::ANGIO, B::IVUS, B::Graphs, B::Export, B::Save, B::Reconstruction3D})
        EXPECT_FALSE(On(b)) << static_cast<int>(b);
    EXPECT_TRUE(prompter_.messages.empty());
}

// What the windows report lands in the open card and the status bar, and the context a
// factory gets points at them.
TEST_F(MainWindow, WindowsReportThroughTheirContext)
{
    // Filled by the Graphs factory through reference capture, so the test can check the
    // WindowContext it was handed.
    const OpenCard* seenCard = nullptr;
    Tdm* seenData = nullptr;
    QWidget* seenOwner = nullptr;
    ChildWindowRegistry r;
    r.Register(ChildWindow::IVUS, [](const WindowContext&) { return new FakeIvusForm; });
    r.Register(ChildWindow::Graphs, [&](const WindowContext& c) {
        seenCard = c.Card;
        seenData = c.Data;
        seenOwner = c.Owner;
        // Only the Graphs window is open at this point, so the context reports no analysis window
        // open.
        EXPECT_FALSE(c.AnalysisWindowsOpen());
        return new FakeChildForm("GraphForm");
    });
    dm = new Tdm;
    new TMainForm(r);
    MainForm->show();
    // Called directly, so the Graphs action's disabled start state does not stop the factory from
    // running.
    MainForm->dxBarLargeButton11Click();
    // The context's card is the main form itself seen as an OpenCard, and its data and owner are
    // dm and the main form.
    EXPECT_EQ(seenCard, static_cast<const OpenCard*>(MainForm.data()));
    EXPECT_EQ(seenData, dm.data());
    EXPECT_EQ(seenOwner, MainForm.data());

    // Each check right after an emit expects the main form's handler to have run already, before
    // emit returns.
    WindowSignals* report = MainForm->Signals();
    emit report->calibrationChanged({10, 20}, {30, 40}, 2.5);
    EXPECT_EQ(MainForm->CalibrationPointA, (PixelPoint{10, 20}));
    EXPECT_EQ(MainForm->CalibrationPointB, (PixelPoint{30, 40}));
    EXPECT_DOUBLE_EQ(MainForm->CalibrationDistance, 2.5);
    emit report->statusText("IVUS.3.jpg");
    EXPECT_EQ(MainForm->StatusPanel(1)->text(), "IVUS.3.jpg");
    emit report->patientSelected(12, "Ann Roe");
    EXPECT_EQ(MainForm->PatientCode, 12);
    EXPECT_EQ(MainForm->StatusPanel(0)->text(), "Selected patient: 12 (Ann Roe)");
    MainForm->EndDiastolicFrames = {4, 8};
    emit report->endDiastolicListCleared();
    EXPECT_TRUE(MainForm->EndDiastolicFrames.empty());
    // The expectations read the first argument as the ANGIO state and the second as IVUS: (false,
    // true) leaves ANGIO off and IVUS on.
    emit report->recordingsImported(false, true);
    EXPECT_FALSE(On(B::ANGIO));
    EXPECT_TRUE(On(B::IVUS));
}

// Settings is button 1 and Database is button 6, as in the toolbar table.
TEST_F(MainWindow, ChildWindowsOpenOnceAndComeBackFromMinimised)
{
    Start();
    MainForm->dxBarLargeButton1Click();
    ASSERT_FALSE(SettingsForm.isNull());
    EXPECT_EQ(SettingsForm->windowTitle(), "SettingsForm");
    EXPECT_EQ(SettingsForm->size(), QSize(634, 473));
    MainForm->dxBarLargeButton6Click();
    ASSERT_FALSE(PatientForm.isNull());
    EXPECT_EQ(PatientForm->windowTitle(), "PatientForm");
    SettingsForm->showMinimized();
    ASSERT_TRUE(SettingsForm->isMinimized());
    // Pressing the Settings button again must reuse this same form and restore it from minimised
    // rather than add a third subwindow.
    TSettingsForm* first = SettingsForm;
    MainForm->dxBarLargeButton1Click();
    EXPECT_EQ(SettingsForm.data(), first);
    EXPECT_FALSE(SettingsForm->isMinimized());
    EXPECT_EQ(MainForm->MdiArea()->subWindowList().size(), 2);
    // Closing clears the pointer at once.
    SettingsForm->close();
    // Closing the Settings form must null the pointer without waiting for the event loop.
    EXPECT_TRUE(SettingsForm.isNull());
    // Passes if ShowExistingChild finds nothing or if the pointer stays null, so a closed form is
    // never brought back through it.
    EXPECT_FALSE(MainForm->ShowExistingChild("TSettingsForm") && SettingsForm);
}

TEST_F(MainWindow, BackgroundPictureSitsUnscaledAtTheTopLeft)
{
    {
        // A 40 by 30 solid red picture: (5,5) and (39,29) fall inside it, (45,5) lies just right
        // of it and (300,300) far outside. Red there and white elsewhere show it is drawn unscaled
        // at the top left.
        QImage img(40, 30, QImage::Format_RGB32);
        img.fill(QColor(200, 0, 0));
        ASSERT_TRUE(img.save(AppPaths::BackgroundFile()));
    }
    Start();
    MainForm->resize(800, 600);
    QApplication::processEvents();
    QImage shot = MainForm->MdiArea()->viewport()->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(5, 5)), QColor(200, 0, 0));
    EXPECT_EQ(QColor(shot.pixel(39, 29)), QColor(200, 0, 0));
    EXPECT_EQ(QColor(shot.pixel(45, 5)), QColor(Qt::white));
    EXPECT_EQ(QColor(shot.pixel(300, 300)), QColor(Qt::white));
    // A second main form built after the file is removed draws plain white; dm from Start is kept
    // for it.
    delete MainForm.data();
    QFile::remove(AppPaths::BackgroundFile());
    new TMainForm(Registry());
    MainForm->resize(800, 600);
    MainForm->show();
    shot = MainForm->MdiArea()->viewport()->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(5, 5)), QColor(Qt::white));
}

TEST_F(MainWindow, FirstShowConnectsAndClosesTheSplash)
{
    // The splash is created and shown before Start, so the main form's first show is what must
    // close it and null SplashScreen.
    new TSplashScreen;
    SplashScreen->show();
    Start();
    // The first show is expected to connect and create the database file without any message.
    EXPECT_TRUE(dm->MyEmbConnection1.Connected());
    EXPECT_TRUE(QFile::exists(AppPaths::DatabaseFile()));
    EXPECT_TRUE(SplashScreen.isNull());
    EXPECT_TRUE(prompter_.messages.empty());
    // A later show does not connect again.
    MainForm->hide();
    // Showing again after a hide must not connect again, and nothing new reaches the prompter.
    MainForm->show();
    EXPECT_TRUE(prompter_.messages.empty());
}

TEST_F(MainWindow, ConnectFailureIsReportedAndTheProgramRunsOn)
{
    QDir().mkpath(AppPaths::DatabaseFile()); // a folder where the database file should be
    Start();
    // The connect failure is reported once, as an Error with the window title as caption, and the
    // main window still shows.
    ASSERT_EQ(prompter_.messages.size(), 1u);
    EXPECT_EQ(prompter_.messages[0].text, "An error occured while trying to connect to the database");
    EXPECT_EQ(prompter_.messages[0].kind, Prompter::Kind::Error);
    EXPECT_EQ(prompter_.messages[0].caption, "3D Kestrova v2.1");
    EXPECT_TRUE(MainForm->isVisible());
    prompter_.Clear();
    // Windows that need the database fail to open, with the reason.
    MainForm->Action(B::Cards)->trigger();
    // Cards has no entry in the registry, yet its button is on; opening it needs the database, so
    // it fails with the shared prefix and CardsForm stays null.
    ASSERT_EQ(prompter_.messages.size(), 1u);
    EXPECT_TRUE(prompter_.messages[0].text.startsWith("A problem occured while opening window!"));
    EXPECT_TRUE(CardsForm.isNull());
    // The save fails instead of reporting success.
    prompter_.Clear();
    // The fake is only assigned, not added to the main window, so Save reads it; with no
    // connection the save must end in an error dialog, never in the success text.
    IVUSForm = new FakeIvusForm;
    MainForm->Action(B::Save)->setEnabled(true);
    MainForm->Action(B::Save)->trigger();
    ASSERT_EQ(prompter_.messages.size(), 1u);
    EXPECT_EQ(prompter_.messages[0].kind, Prompter::Kind::ErrorDialog);
    EXPECT_FALSE(prompter_.Texts().contains("Save completed successfully"));
    // Deleted by hand because the main window was never handed this form.
    delete IVUSForm.data();
}

TEST_F(MainWindow, AReadOnlyDataFolderIsReportedOnceAtStart)
{
    ConnectDatabase(); // a data folder with its database, as a previous start left it
    // The first connection is dropped and dm freed so that Start's first show connects afresh,
    // against files made read-only only afterwards.
    dm->MyEmbConnection1.Disconnect();
    delete dm.data();
    // The patient folder must exist before it can be made read-only.
    QDir().mkpath(AppPaths::PatientDataDir());
    ReadOnlyPaths readOnly;
    // Any path that cannot be made read-only skips the test, since then there would be no warning
    // to check.
    if (!readOnly.Add(AppPaths::DatabaseFile()) || !readOnly.Add(AppPaths::DataDir()) ||
        !readOnly.Add(AppPaths::PatientDataDir()))
        GTEST_SKIP() << "cannot make the data folder read-only here";

    Start();
    // One Warning that names the database file and the patient folder in native separators and
    // says nothing can be saved.
    ASSERT_EQ(prompter_.messages.size(), 1u) << prompter_.Texts().join('|').toStdString();
    const ScriptedPrompter::Record& m = prompter_.messages[0];
    EXPECT_EQ(m.kind, Prompter::Kind::Warning);
    EXPECT_TRUE(m.text.contains(QDir::toNativeSeparators(AppPaths::DatabaseFile()))) << m.text.toStdString();
    EXPECT_TRUE(m.text.contains(QDir::toNativeSeparators(AppPaths::PatientDataDir()))) << m.text.toStdString();
    EXPECT_TRUE(m.text.contains("nothing can be saved")) << m.text.toStdString();
    // The cards can still be read.
    EXPECT_TRUE(dm->MyEmbConnection1.Connected());
    // A later show must not repeat the warning; the count stays at one.
    MainForm->hide();
    MainForm->show();
    EXPECT_EQ(prompter_.messages.size(), 1u);
}

TEST_F(MainWindow, QuitAsksAndNoKeepsEverything)
{
    Start();
    MainForm->dxBarLargeButton1Click();
    MainForm->dxBarLargeButton6Click();
    // The scripted answer false plays the No reply; close then returns false, and the open
    // children and the database connection stay.
    prompter_.answers = {false};
    EXPECT_FALSE(MainForm->close());
    ASSERT_EQ(prompter_.messages.size(), 1u);
    EXPECT_EQ(prompter_.messages[0].text, "Quit 3D Kestrova?");
    EXPECT_EQ(prompter_.messages[0].kind, Prompter::Kind::YesNo);
    EXPECT_TRUE(MainForm->isVisible());
    EXPECT_FALSE(SettingsForm.isNull());
    EXPECT_TRUE(dm->MyEmbConnection1.Connected());
    // With Yes queued, Exit closes the window, frees both child forms and drops the connection.
    prompter_.answers = {true};
    MainForm->Action(B::Exit)->trigger();
    EXPECT_FALSE(MainForm->isVisible());
    EXPECT_TRUE(SettingsForm.isNull());
    EXPECT_TRUE(PatientForm.isNull());
    EXPECT_FALSE(dm->MyEmbConnection1.Connected());
}

TEST_F(MainWindow, ThreeDRefusedWithoutBothCatheters)
{
    Start();
    ConnectDatabase();
    MainForm->SetSelectedPatient(7, "John Doe");
    MainForm->SetButtonEnabled(B::Reconstruction3D, true);
    // The LAO catheter columns hold empty text while the RAO ones hold lists, so the 3D view is
    // refused with a Plain message and its factory never runs.
    Sql("insert into angio(patientID, LcatheterX, LcatheterY, RcatheterX, RcatheterY) values (7, '', '', '1 2 -1', '3 4 -1')");
    MainForm->Action(B::Reconstruction3D)->trigger();
    ASSERT_EQ(prompter_.messages.size(), 1u);
    EXPECT_EQ(prompter_.messages[0].text, "Cannot construct 3D because you have not defined the LAO or/and RAO catheter");
    EXPECT_EQ(prompter_.messages[0].kind, Prompter::Kind::Plain);
    EXPECT_EQ(viewer_created, 0);
    // Both catheters now have points, so the next trigger builds the viewer once with no message.
    Sql("update angio set LcatheterX='5 -1', LcatheterY='6 -1'");
    prompter_.Clear();
    MainForm->Action(B::Reconstruction3D)->trigger();
    EXPECT_TRUE(prompter_.messages.empty());
    EXPECT_EQ(viewer_created, 1);
    EXPECT_FALSE(ViewerForm.isNull());
    // Already open, the viewer is only brought forward; viewer_created stays at 1.
    MainForm->Action(B::Reconstruction3D)->trigger(); // open: brought forward, not built again
    EXPECT_EQ(viewer_created, 1);
}

// The graphs and the 3D view show the card as stored when they were built: their buttons
// bring them forward while nothing was stored since, and build them again (the old
// window closed and freed) once a save, a calibration or a deletion changed the stored
// card, or another card is open. A save that failed stored nothing.
TEST_F(MainWindow, GraphsAndThreeDAreBuiltAgainOnceTheStoredCardChanged)
{
    Start();
    ConnectDatabase();
    // Cards 7 and 8 both have both catheters, so the 3D view can be built for either.
    Sql("insert into angio(patientID, LcatheterX, LcatheterY, RcatheterX, RcatheterY) values "
        "(7, '5 -1', '6 -1', '1 -1', '3 -1'), (8, '5 -1', '6 -1', '1 -1', '3 -1')");
    MainForm->SetSelectedPatient(7, "John Doe");
    MainForm->Action(B::Graphs)->setEnabled(true);
    MainForm->Action(B::Reconstruction3D)->setEnabled(true);
    MainForm->Action(B::Save)->setEnabled(true);
    // One press triggers both buttons; each case then counts whether either factory ran again.
    const auto press = [] {
        MainForm->Action(B::Graphs)->trigger();
        MainForm->Action(B::Reconstruction3D)->trigger();
    };
    press();
    ASSERT_EQ(graphs_created, 1);
    ASSERT_EQ(viewer_created, 1);

    // Each case runs its change, presses both buttons and expects either both windows built anew
    // or both brought forward, together with the exact messages shown.
    const struct {
        const char* what;
        std::function<void()> change;
        bool rebuilt;
        QStringList messages;
    } cases[] = {
        {"nothing stored", [] {}, false, {}},
        {"a save", [] { MainForm->Action(B::Save)->trigger(); }, true, {"Save completed successfully"}},
        {"a failed save",
         [] {
             ANGIOForm = new FakeChildForm("ANGIOForm");  // nothing to save: the save stops before writing
             MainForm->Action(B::Save)->trigger();
             // Freed at once so that this window does not count as an open angiography window in
             // later cases.
             delete ANGIOForm.data();
         },
         false,
         {"The angiography window has nothing to save"}},
        {"a save from a window", [] { MainForm->Context().SaveCard(); }, true, {}},
        {"a calibration", [] { emit MainForm->Signals()->calibrationChanged({1, 2}, {3, 4}, 2.5); }, true, {}},
        {"another card", [] { MainForm->SetSelectedPatient(8, "Ann Roe"); }, true, {}},
        {"the first card again", [] { MainForm->SetSelectedPatient(7, "John Doe"); }, true, {}},
        {"the card deleted, its code taken by a new card",
         [] {
             // Deleting card 7 switches its buttons off. A new card that takes the same code still
             // counts as a change, because what is stored under code 7 changed.
             emit MainForm->Signals()->cardDeleted(7);
             MainForm->SetSelectedPatient(7, "New Card");
             // Turns the buttons the deletion switched off back on, so that the press that follows
             // can still trigger them.
             MainForm->UpdateToolbar(TMainForm::CardEvent::CardCreated);
         },
         true,
         {}},
        {"nothing stored since", [] {}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        prompter_.Clear();
        // Guarded pointers to the current windows; after a rebuild they must read null, showing
        // the old window was freed.
        const QPointer<QWidget> graphs = GraphForm, viewer = ViewerForm;
        const int graphsBefore = graphs_created, viewerBefore = viewer_created;
        c.change();
        press();
        // Flushing deferred deletions lets an old window removed with deleteLater turn null before
        // the checks.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(prompter_.Texts(), c.messages);
        ASSERT_TRUE(GraphForm && ViewerForm);
        EXPECT_EQ(graphs_created, graphsBefore + (c.rebuilt ? 1 : 0));
        EXPECT_EQ(viewer_created, viewerBefore + (c.rebuilt ? 1 : 0));
        EXPECT_EQ(graphs.isNull(), c.rebuilt) << "the old window is freed when it is built again";
        EXPECT_EQ(viewer.isNull(), c.rebuilt);
        // Two subwindows in every case: a rebuilt window replaces its predecessor instead of
        // adding to the area.
        EXPECT_EQ(MainForm->MdiArea()->subWindowList().size(), 2);
    }
}

TEST_F(MainWindow, ModalWindowsOpenAndAreFreedWhenClosed)
{
    Start();
    // Queued before the About trigger, this runs inside the modal window's own event loop and
    // closes it; if AboutForm is null there, nothing is checked.
    QTimer::singleShot(0, [] {
        if (AboutForm) {
            EXPECT_TRUE(AboutForm->isModal());
            AboutForm->close();
        }
    });
    MainForm->Action(B::About)->trigger();
    // Once closed, the About form is freed and its pointer is null again.
    EXPECT_TRUE(AboutForm.isNull());
    MainForm->SetButtonEnabled(B::Export, true);
    // The registered export dialog accepts itself, so the trigger returns and ExportForm ends null
    // with no message.
    MainForm->Action(B::Export)->trigger();
    EXPECT_TRUE(ExportForm.isNull());
    EXPECT_TRUE(prompter_.messages.empty());
}

TEST_F(MainWindow, SaveReportsSuccessWithNothingOpen)
{
    Start();
    // With no analysis window open, the save has nothing to read and still reports success as an
    // Info message.
    MainForm->SetButtonEnabled(B::Save, true);
    MainForm->Action(B::Save)->trigger();
    ASSERT_EQ(prompter_.messages.size(), 1u);
    EXPECT_EQ(prompter_.messages[0].text, "Save completed successfully");
    EXPECT_EQ(prompter_.messages[0].kind, Prompter::Kind::Info);
}

TEST_F(MainWindow, SecondStartBringsTheWindowBack)
{
    Start();
    MainForm->showMinimized();
    QApplication::processEvents();
    // AppMessageHook is expected to take the window out of the minimised state and keep it
    // visible.
    MainForm->AppMessageHook();
    EXPECT_FALSE(MainForm->windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(MainForm->isVisible());
}
