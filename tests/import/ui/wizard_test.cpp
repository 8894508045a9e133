// The new-patient wizard on the shell: a temporary program folder with its own
// database, the main window with the wizard registered, and recordings imported from
// folders of JPEG images. The database is read back through its own SQL connection.
#include "app/card_store.h"
#include "app/cards.h"
#include "app/child_form.h"
#include "app/data.h"
#include "app/forms.h"
#include "app/main_form.h"
#include "app/paths.h"
#include "import/ui/end_diastolic_box.h"
#include "import/ui/player_frame.h"
#include "import/ui/progress_advanced.h"
#include "import/ui/wizard.h"
#include "ui_test_support.h"
#include "support/small_disk.h"
#include "support/test_workstation.h"
#include "app/fake_windows.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDate>
#include <QDoubleSpinBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace fs = std::filesystem;
using namespace studyimport;
using studyimport::testing::PromptRecorder;
using B = TMainForm::Button;
using K = Prompter::Kind;

namespace {

class WizardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        BeginTestWorkstation(root_.path(), runtime_.path(), nullptr);
        dm = new Tdm;
        ChildWindowRegistry registry;
        registry.Register(ChildWindow::Wizard, CreateWizardForm);
        // The analysis and output windows only need to exist for their buttons to work.
        for (auto k : {ChildWindow::IVUS, ChildWindow::ANGIO, ChildWindow::Graphs, ChildWindow::Viewer3D})
            registry.Register(k, [](const WindowContext&) { return new TChildForm("Child", "Child", {100, 100}); });
        registry.Register(ChildWindow::Export, [](const WindowContext&) { return new TChildForm("Export", "Export", {100, 100}); });
        new TMainForm(registry);
        MainForm->show();
        ASSERT_TRUE(dm->MyEmbConnection1.Connected());
    }

    void TearDown() override
    {
        if (WizardForm)
            WizardForm->close();
        EndTestWorkstation();
    }

    TWizardForm* Open()
    {
        MainForm->dxBarLargeButton7Click();
        auto* w = qobject_cast<TWizardForm*>(WizardForm.data());
        EXPECT_NE(w, nullptr);
        return w;
    }

    static void FillPatient(TWizardForm* w, int code, QDate birth = QDate(1960, 5, 17))
    {
        w->cxDBTextEdit1->setText(QString::number(code));
        w->cxDBTextEdit2->setText(QStringLiteral("Doe"));
        w->cxDBTextEdit3->setText(QStringLiteral("John"));
        w->cxDBImageComboBox1->setCurrentIndex(1);
        w->cxDBDateEdit1->setText(birth.toString(Qt::ISODate));
    }

    // Imports `frames` flat JPEG images into page `series` (0 LAO, 1 RAO, 2 IVUS).
    void ImportFolder(TWizardForm* w, int series, int frames)
    {
        const fs::path folder = fs::path(root_.path().toStdString()) / ("source" + std::to_string(series));
        fs::remove_all(folder);
        fs::create_directories(folder);
        studyimport::testing::WriteFlatFrames(folder, "img", frames);
        w->ChooseImageFolder = [folder](QWidget*) { return QString::fromStdString(folder.string()); };
        w->Page(series).folderBrowse->click();
    }

    // Fills the patient page with `code` and goes to the last page with two LAO frames and,
    // when `ivus`, five IVUS frames of which frame 2 is marked.
    void ToLastPage(TWizardForm* w, int code, bool ivus)
    {
        FillPatient(w, code);
        w->cxButton1->click();
        ImportFolder(w, 0, 2);
        w->cxButton1->click();
        w->cxButton1->click();
        if (ivus) {
            ImportFolder(w, 2, 5);
            w->PlayerFrame3->SelectFrame(2);
        }
    }

    QString Sql(const QString& text)
    {
        QSqlQuery q(dm->MyEmbConnection1.Database());
        EXPECT_TRUE(q.exec(text)) << text.toStdString();
        QStringList rows;
        while (q.next())
            rows << q.value(0).toString();
        return rows.join(QLatin1Char('|'));
    }

    static int Files(const QString& folder) { return QDir(folder).entryList({"*.jpg"}, QDir::Files).size(); }

    QTemporaryDir root_;
    QTemporaryDir runtime_;
    PromptRecorder prompts_;
};

TEST_F(WizardTest, OpensOnThePatientPageWithTheCardButtonsOff)
{
    MainForm->SetButtonEnabled(B::Save, true);
    TWizardForm* w = Open();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), "New patient wizard");
    EXPECT_EQ(w->CurrentPage(), 0);
    EXPECT_FALSE(w->cxButton2->isVisibleTo(w));
    EXPECT_EQ(w->cxButton1->text(), "Next >");
    for (B b : {B::Save, B::Export, B::Graphs, B::Reconstruction3D})
        EXPECT_FALSE(MainForm->ButtonEnabled(b));
    // The New button a second time brings the same window forward.
    MainForm->dxBarLargeButton7Click();
    EXPECT_EQ(WizardForm.data(), w);
    // The lookups are filled from their tables, with an empty choice first.
    EXPECT_GT(w->cxDBLookupComboBox[0]->count(), 1);
}

TEST_F(WizardTest, PatientPageChecks)
{
    TWizardForm* w = Open();
    const QDate today = QDate::currentDate();
    struct Case {
        const char* name;
        QString code;
        int gender;
        QString birth;
        std::optional<std::pair<K, QString>> message; // nullopt: goes on to page 1
    };
    const Case cases[] = {
        {"no code", "", 1, "1960-01-01", std::pair<K, QString>{K::Warning, "Please fill all the mandatory fields"}},
        {"a code of blanks", "   ", 1, "1960-01-01",
         std::pair<K, QString>{K::Warning, "Please fill all the mandatory fields"}},
        {"no gender", "7", 0, "1960-01-01", std::pair<K, QString>{K::Warning, "Please fill all the mandatory fields"}},
        {"no birth date", "7", 1, "", std::pair<K, QString>{K::Warning, "Please fill all the mandatory fields"}},
        {"born today", "7", 1, today.toString(Qt::ISODate), std::pair<K, QString>{K::Error, "Please check birth date"}},
        {"born tomorrow", "7", 2, today.addDays(1).toString(Qt::ISODate),
         std::pair<K, QString>{K::Error, "Please check birth date"}},
        {"not a date", "7", 2, "1960-13-45", std::pair<K, QString>{K::Error, "Please check birth date"}},
        {"born yesterday", "7", 2, today.addDays(-1).toString(Qt::ISODate), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts_.Clear();
        w->cxDBTextEdit1->setText(c.code);
        w->cxDBImageComboBox1->setCurrentIndex(c.gender);
        w->cxDBDateEdit1->setText(c.birth);
        w->cxButton1->click();
        if (c.message) {
            ASSERT_EQ(prompts_.messages.size(), 1u);
            EXPECT_EQ(prompts_.messages[0].kind, c.message->first);
            EXPECT_EQ(prompts_.messages[0].text, c.message->second);
            EXPECT_EQ(w->CurrentPage(), 0);
        } else {
            EXPECT_TRUE(prompts_.messages.empty());
            EXPECT_EQ(w->CurrentPage(), 1);
        }
    }
    // "< Previous" from page 1 hides itself and shows page 0.
    EXPECT_TRUE(w->cxButton2->isVisibleTo(w));
    w->cxButton2->click();
    EXPECT_EQ(w->CurrentPage(), 0);
    EXPECT_FALSE(w->cxButton2->isVisibleTo(w));
    // Three times Next reaches the IVUS page, whose button reads Finish.
    for (int i = 0; i < 3; ++i)
        w->cxButton1->click();
    EXPECT_EQ(w->CurrentPage(), 3);
    EXPECT_EQ(w->cxButton1->text(), "Finish");
}

TEST_F(WizardTest, CodeOfAnExistingCardIsRefused)
{
    Sql("INSERT INTO patient(code, name, surname) VALUES (12, 'A', 'B')");
    TWizardForm* w = Open();
    FillPatient(w, 12);
    EXPECT_FALSE(w->cxDBTextEdit1PropertiesValidate());
    ASSERT_FALSE(prompts_.messages.empty());
    EXPECT_EQ(prompts_.messages.back().text, "The code number corresponds to another patient");
    prompts_.Clear();
    w->cxButton1->click();
    EXPECT_EQ(w->CurrentPage(), 0);
    ASSERT_EQ(prompts_.messages.size(), 1u);
    EXPECT_EQ(prompts_.messages[0].text, "The code number corresponds to another patient");
    // A frame folder left by a deleted card also keeps its code (while its removal is declined).
    QDir().mkpath(AppPaths::PatientDir(13));
    FillPatient(w, 13);
    prompts_.answers = {false};
    EXPECT_FALSE(w->cxDBTextEdit1PropertiesValidate());
    EXPECT_TRUE(QFileInfo::exists(AppPaths::PatientDir(13)));
    FillPatient(w, 14);
    EXPECT_TRUE(w->cxDBTextEdit1PropertiesValidate());
}

TEST_F(WizardTest, ACodeHeldByWhatADeletedCardLeftIsRefusedWithWhatHoldsIt)
{
    // A database from before deletions took the whole card: rows and folders of deleted
    // cards, without their patient rows.
    QDir().mkpath(AppPaths::RecordingDir(13, "IVUS"));
    Sql("INSERT INTO ivus(patientID, telodiastolic) VALUES (15, '0 -1'), (16, '0 -1')");
    Sql("INSERT INTO outerWall(patientID, frame) VALUES (15, 0)");
    QDir().mkpath(AppPaths::PatientDir(16));
    const QString folder13 = QDir::toNativeSeparators(AppPaths::PatientDir(13));
    const QString folder16 = QDir::toNativeSeparators(AppPaths::PatientDir(16));
    const QString database = QDir::toNativeSeparators(AppPaths::DatabaseFile());
    struct Case {
        int code;
        QStringList named;
        QStringList notNamed;
    };
    const Case cases[] = {
        {13, {"13", "deleted card", folder13}, {database, "ivus"}},
        {15, {"15", "deleted card", database, "ivus", "outerWall"}, {"innerWall", AppPaths::PatientDataDir()}},
        {16, {"16", "deleted card", database, "ivus", folder16}, {"outerWall"}},
    };
    TWizardForm* w = Open();
    const QString held = Sql("SELECT (SELECT count(*) FROM ivus) || ' ' || (SELECT count(*) FROM outerWall)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        prompts_.Clear();
        FillPatient(w, c.code);
        // The refusal offers to remove what holds the code; declined, nothing changes.
        prompts_.answers = {false};
        EXPECT_FALSE(w->cxDBTextEdit1PropertiesValidate());
        ASSERT_EQ(prompts_.messages.size(), 1u);
        const QString text = prompts_.messages[0].text;
        EXPECT_EQ(prompts_.messages[0].kind, K::YesNo);
        EXPECT_EQ(Sql("SELECT (SELECT count(*) FROM ivus) || ' ' || (SELECT count(*) FROM outerWall)"), held);
        for (int code : {13, 16})
            EXPECT_TRUE(QFileInfo::exists(AppPaths::PatientDir(code)));
        EXPECT_FALSE(text.contains("another patient")) << text.toStdString();
        for (const QString& part : c.named)
            EXPECT_TRUE(text.contains(part)) << part.toStdString() << " in " << text.toStdString();
        for (const QString& part : c.notNamed)
            EXPECT_FALSE(text.contains(part)) << part.toStdString() << " in " << text.toStdString();
    }
}

TEST_F(WizardTest, ADeletedCardsCodeIsFreeAgain)
{
    Sql("INSERT INTO patient(code, name, surname) VALUES (21, 'A', 'B')");
    Sql("INSERT INTO ivus(patientID, telodiastolic) VALUES (21, '0 -1')");
    Sql("INSERT INTO innerWall(patientID, frame) VALUES (21, 0)");
    QDir().mkpath(AppPaths::RecordingDir(21, "IVUS"));
    QFile frame(AppPaths::FrameFile(21, "IVUS", 0));
    ASSERT_TRUE(frame.open(QIODevice::WriteOnly));
    frame.close();
    MainForm->dxBarLargeButton8Click();
    ASSERT_FALSE(CardsForm.isNull());
    CardsForm->dxBarLargeButton3->trigger();
    EXPECT_EQ(Sql("SELECT count(*) FROM patient"), "0");
    CardsForm->close();
    prompts_.Clear();
    TWizardForm* w = Open();
    FillPatient(w, 21);
    EXPECT_TRUE(w->cxDBTextEdit1PropertiesValidate()) << prompts_.Texts().join('|').toStdString();
}

// A code is a whole number from 0 to 2147483647: other text is refused as such (not as the
// code of another patient), and negative numbers, which stand for "no card", say so.
TEST_F(WizardTest, ACodeIsAWholeNumberFromZero)
{
    TWizardForm* w = Open();
    const QString range = "code numbers are whole numbers from 0 to 2147483647";
    const auto notWhole = [&](const QString& t) { return "The code number \"" + t + "\" is not a whole number: " + range; };
    const auto negative = [&](const QString& t) {
        return "The code number " + t + " is negative: " + range + " (the workstation keeps negative numbers for \"no card\")";
    };
    const auto tooLarge = [&](const QString& t) { return "The code number " + t + " is too large: " + range; };
    const std::pair<QString, QString> refused[] = {
        {"-63", negative("-63")},
        {"-1", negative("-1")},
        {"-0001", negative("-0001")},
        {"60/../61", notWhole("60/../61")},
        {"6e1", notWhole("6e1")},
        {"0x3C", notWhole("0x3C")},
        {"60.0", notWhole("60.0")},
        {"6 0", notWhole("6 0")},
        {"+-6", notWhole("+-6")},
        {"2147483648", tooLarge("2147483648")},
        {"000000000000000000000000002147483648", tooLarge("000000000000000000000000002147483648")},
        {"99999999999999999999", tooLarge("99999999999999999999")},
    };
    for (const auto& [text, says] : refused) {
        SCOPED_TRACE(text.toStdString());
        FillPatient(w, 1);
        w->cxDBTextEdit1->setText(text);
        prompts_.Clear();
        EXPECT_FALSE(w->cxDBTextEdit1PropertiesValidate());
        w->cxButton1->click();
        EXPECT_EQ(w->CurrentPage(), 0);
        ASSERT_EQ(prompts_.messages.size(), 2u);
        for (const auto& m : prompts_.messages) {
            EXPECT_EQ(m.kind, K::Error);
            EXPECT_EQ(m.text.toStdString(), says.toStdString());
        }
    }
    for (const QString text : {"60", "+60", "0060", "0", "-0", "2147483647", " 61 "}) {
        SCOPED_TRACE(text.toStdString());
        w->cxDBTextEdit1->setText(text);
        prompts_.Clear();
        EXPECT_TRUE(w->cxDBTextEdit1PropertiesValidate());
        EXPECT_TRUE(prompts_.messages.empty()) << prompts_.Texts().join('|').toStdString();
    }
    // Leading zeros and a "+" name the code itself: its row and its folder.
    FillPatient(w, 1);
    w->cxDBTextEdit1->setText("+0062");
    w->cxButton1->click();
    ImportFolder(w, 0, 2);
    for (int i = 0; i < 3; ++i)
        w->cxButton1->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Sql("SELECT code FROM patient"), "62");
    EXPECT_EQ(Files(AppPaths::RecordingDir(62, "LAO")), 2);
    EXPECT_EQ(MainForm->PatientCode, 62);
}

// Finish reads the code as the first page checked it; should it still find it refused, the
// message says why in the refusal's own words.
TEST_F(WizardTest, ARefusalThatFinishMeetsIsToldInItsOwnWords)
{
    TWizardForm* w = Open();
    ToLastPage(w, 9, false);
    w->cxDBTextEdit1->setText("-63");
    prompts_.Clear();
    w->cxButton1->click(); // Finish, OK
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(prompts_.messages.size(), 2u) << prompts_.Texts().join('|').toStdString();
    EXPECT_EQ(prompts_.messages[1].kind, K::Error);
    EXPECT_EQ(prompts_.messages[1].text.toStdString(),
              "A problem occured while saving card\nThe code number -63 is negative: code numbers are whole numbers "
              "from 0 to 2147483647 (the workstation keeps negative numbers for \"no card\")\nThe card was not saved.");
    EXPECT_EQ(Sql("SELECT count(*) FROM patient"), "0");
    EXPECT_FALSE(MainForm->ButtonEnabled(B::ANGIO));
}

// Typing a code that what a deleted card left holds, then clicking Next: the box is left for
// Next, and the removal is offered once.
TEST_F(WizardTest, TheRemovalOfWhatADeletedCardLeftIsOfferedOnceWhenNextIsClicked)
{
    QDir().mkpath(AppPaths::RecordingDir(60, "LAO"));
    TWizardForm* w = Open();
    FillPatient(w, 1);
    w->cxDBTextEdit1->clear();
    MainForm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(MainForm));
    w->cxDBTextEdit1->setFocus();
    ASSERT_TRUE(w->cxDBTextEdit1->hasFocus());
    QTest::keyClicks(w->cxDBTextEdit1, "60");
    prompts_.Clear();
    prompts_.answers = {false};
    QTest::mouseClick(w->cxButton1, Qt::LeftButton);
    EXPECT_EQ(prompts_.Texts().size(), 1) << prompts_.Texts().join('|').toStdString();
    ASSERT_FALSE(prompts_.messages.empty());
    EXPECT_EQ(prompts_.messages[0].kind, K::YesNo);
    EXPECT_EQ(w->CurrentPage(), 0);
    EXPECT_TRUE(QFileInfo::exists(AppPaths::PatientDir(60)));

    // Left for another box, the typed code is checked there, once; Next then checks it again.
    w->cxDBTextEdit1->setFocus();
    QTest::keyClick(w->cxDBTextEdit1, Qt::Key_Backspace);
    QTest::keyClicks(w->cxDBTextEdit1, "0");
    prompts_.Clear();
    prompts_.answers = {false, true};
    w->cxDBTextEdit2->setFocus();
    EXPECT_EQ(prompts_.Texts().size(), 1) << prompts_.Texts().join('|').toStdString();
    QTest::mouseClick(w->cxButton1, Qt::LeftButton);
    EXPECT_EQ(prompts_.Texts().size(), 2) << prompts_.Texts().join('|').toStdString();
    EXPECT_EQ(w->CurrentPage(), 1);
    EXPECT_FALSE(QFileInfo::exists(AppPaths::PatientDir(60)));
}

// What a deleted card left (rows kept by a database of earlier versions, a folder whose
// delete was stopped) is offered for removal when its code is typed; on Yes it goes, rows
// then folder, and the new card takes the code; nothing of any other code is touched.
TEST_F(WizardTest, WhatADeletedCardLeftIsRemovedOnYesAndTheCodeTaken)
{
    Sql("INSERT INTO patient(code, name, surname) VALUES (62, 'Live', 'Card')");
    for (int code : {60, 62, 63}) {
        Sql(QString("INSERT INTO ivus(patientID, telodiastolic) VALUES (%1, '0 -1')").arg(code));
        Sql(QString("INSERT INTO angio(patientID, LcatheterX, LcatheterY) VALUES (%1, '1 -1', '2 -1')").arg(code));
        Sql(QString("INSERT INTO outerWall(patientID, frame) VALUES (%1, 0)").arg(code));
        Sql(QString("INSERT INTO innerWall(patientID, frame) VALUES (%1, 0)").arg(code));
    }
    for (int code : {60, 61, 62, 63})
        studyimport::testing::WriteFlatFrames(AppPaths::RecordingDir(code, "LAO").toStdString(), "LAO.", 4);
    const auto others = [&] {
        return Sql("SELECT group_concat(patientID) FROM (SELECT patientID FROM ivus UNION ALL SELECT patientID FROM "
                   "angio UNION ALL SELECT patientID FROM outerWall UNION ALL SELECT patientID FROM innerWall) "
                   "WHERE patientID NOT IN (60, 61)") +
               QString(" %1 %2").arg(Files(AppPaths::RecordingDir(62, "LAO"))).arg(Files(AppPaths::RecordingDir(63, "LAO")));
    };
    const QString before = others();
    const auto rows = [&](int code) {
        return Sql(QString("SELECT (SELECT count(*) FROM ivus WHERE patientID=%1) + (SELECT count(*) FROM angio WHERE "
                           "patientID=%1) + (SELECT count(*) FROM outerWall WHERE patientID=%1) + (SELECT count(*) FROM "
                           "innerWall WHERE patientID=%1)")
                       .arg(code));
    };

    TWizardForm* w = Open();
    FillPatient(w, 60);
    prompts_.answers = {false};
    EXPECT_FALSE(w->cxDBTextEdit1PropertiesValidate());
    ASSERT_EQ(prompts_.messages.size(), 1u);
    EXPECT_EQ(prompts_.messages[0].kind, K::YesNo);
    EXPECT_EQ(prompts_.messages[0].text.toStdString(),
              ("The code number 60 is not free: a deleted card still holds it with its frame folder " +
               QDir::toNativeSeparators(AppPaths::PatientDir(60)) +
               " and its rows in the tables ivus, angio, outerWall, innerWall of the database " +
               QDir::toNativeSeparators(AppPaths::DatabaseFile()) +
               ".\nRemove them for good, so that the new card takes the code number 60?")
                  .toStdString());
    EXPECT_EQ(rows(60), "4");
    EXPECT_EQ(Files(AppPaths::RecordingDir(60, "LAO")), 4);

    prompts_.Clear();
    prompts_.answers = {true};
    EXPECT_TRUE(w->cxDBTextEdit1PropertiesValidate());
    EXPECT_EQ(prompts_.messages.size(), 1u) << prompts_.Texts().join('|').toStdString();
    EXPECT_EQ(rows(60), "0");
    EXPECT_FALSE(QFileInfo::exists(AppPaths::PatientDir(60)));
    EXPECT_EQ(others(), before);

    // A folder alone, through Next, and on to a new card that holds only its own frames.
    FillPatient(w, 61);
    prompts_.Clear();
    prompts_.answers = {true};
    w->cxButton1->click();
    EXPECT_EQ(w->CurrentPage(), 1);
    ASSERT_EQ(prompts_.messages.size(), 1u);
    EXPECT_EQ(prompts_.messages[0].text.toStdString(),
              ("The code number 61 is not free: a deleted card still holds it with its frame folder " +
               QDir::toNativeSeparators(AppPaths::PatientDir(61)) +
               ".\nRemove it for good, so that the new card takes the code number 61?")
                  .toStdString());
    ImportFolder(w, 0, 2);
    for (int i = 0; i < 3; ++i)
        w->cxButton1->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Sql("SELECT group_concat(code) FROM (SELECT code FROM patient ORDER BY code)"), "61,62");
    EXPECT_EQ(Files(AppPaths::RecordingDir(61, "LAO")), 2);
    EXPECT_EQ(MainForm->LAOFrameCount, 2);
    EXPECT_EQ(others(), before);

    // A live card's code is refused as before, with no offer.
    TWizardForm* again = Open();
    FillPatient(again, 62);
    prompts_.Clear();
    EXPECT_FALSE(again->cxDBTextEdit1PropertiesValidate());
    EXPECT_EQ(prompts_.Texts(), QStringList{"The code number corresponds to another patient"});
    EXPECT_EQ(others(), before);
}

TEST_F(WizardTest, FinishWithoutAnyRecordingClosesWithoutSaving)
{
    TWizardForm* w = Open();
    FillPatient(w, 7);
    for (int i = 0; i < 3; ++i)
        w->cxButton1->click();
    w->cxButton1->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(WizardForm.isNull());
    EXPECT_TRUE(prompts_.messages.empty());
    EXPECT_EQ(Sql("SELECT count(*) FROM patient"), "0");
    for (B b : {B::Save, B::Export, B::Graphs, B::Reconstruction3D})
        EXPECT_FALSE(MainForm->ButtonEnabled(b));
    EXPECT_EQ(MainForm->PatientCode, -1);
}

TEST_F(WizardTest, FinishWithAngiographyOnlyStoresThePatientAndOpensTheCard)
{
    TWizardForm* w = Open();
    FillPatient(w, 7);
    w->cxDBSpinEdit[0]->setValue(41.5);
    w->cxDBSpinEdit[2]->setValue(0.0);
    w->cxButton1->click();
    ImportFolder(w, 0, 3);
    w->cxButton1->click();
    ImportFolder(w, 1, 2);
    w->cxButton1->click();
    prompts_.Clear();
    w->cxButton1->click(); // Finish
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    ASSERT_FALSE(prompts_.messages.empty());
    EXPECT_EQ(prompts_.messages[0].kind, K::OkCancel);
    EXPECT_EQ(prompts_.messages[0].text,
              "You have completed the 'new patient card' wizard\nPress OK to save the card");
    EXPECT_TRUE(WizardForm.isNull());
    EXPECT_EQ(Sql("SELECT code || ' ' || name || ' ' || surname || ' ' || sex || ' ' || birthdate || ' ' || hematocrit "
                  "FROM patient"),
              "7 John Doe m 1960-05-17 41.5");
    EXPECT_EQ(Sql("SELECT count(*) FROM ivus"), "0");
    EXPECT_EQ(Sql("SELECT count(*) FROM patient WHERE pixelSpacing IS NULL"), "1");
    // Blood values left blank stay unknown (NULL); a value typed as 0 is stored as 0.
    EXPECT_EQ(Sql("SELECT quote(glucose) || ' ' || quote(urea) || ' ' || quote(creatinine) || ' ' || "
                  "quote(triglycerides) || ' ' || quote(cholesterol) || ' ' || quote(\"LDC-C\") || ' ' || "
                  "quote(\"HDL-C\") FROM patient"),
              "NULL 0.0 NULL NULL NULL NULL NULL");
    EXPECT_EQ(Files(AppPaths::RecordingDir(7, "LAO")), 3);
    EXPECT_EQ(Files(AppPaths::RecordingDir(7, "RAO")), 2);
    EXPECT_FALSE(QDir(AppPaths::RecordingDir(7, "IVUS")).exists()); // an empty series is not moved
    EXPECT_FALSE(QDir(AppPaths::CacheDir() + "/tmp").exists());
    EXPECT_EQ(MainForm->PatientCode, 7);
    EXPECT_EQ(MainForm->LAOFrameCount, 3);
    EXPECT_EQ(MainForm->RAOFrameCount, 2);
    EXPECT_EQ(MainForm->IVUSFrameCount, 0);
    EXPECT_TRUE(MainForm->ButtonEnabled(B::ANGIO));
    EXPECT_TRUE(MainForm->dxBarEdit1->text().contains("7 (John Doe)"));
}

TEST_F(WizardTest, BloodEditorsStartBlankAndCanBeClearedAgain)
{
    TWizardForm* w = Open();
    for (QDoubleSpinBox* box : w->cxDBSpinEdit)
        EXPECT_TRUE(box->text().trimmed().isEmpty()) << box->text().toStdString();
    // A typed value, then the text wiped out: blank again, not the old value nor 0.
    QDoubleSpinBox* glucose = w->cxDBSpinEdit[1];
    glucose->setFocus();
    glucose->selectAll();
    QTest::keyClicks(glucose, "5.5");
    QTest::keyClick(glucose, Qt::Key_Tab);
    EXPECT_DOUBLE_EQ(glucose->value(), 5.5);
    glucose->setFocus();
    glucose->selectAll();
    QTest::keyClick(glucose, Qt::Key_Delete);
    QTest::keyClick(glucose, Qt::Key_Tab);
    EXPECT_TRUE(glucose->text().trimmed().isEmpty()) << glucose->text().toStdString();
}

// The page's Next and Previous come back only with frames on the page: not after a "No"
// to the extraction, nor after a file that cannot be read, nor after an empty folder.
TEST_F(WizardTest, NavigationStaysOffUntilTheRecordingPageHasFrames)
{
    TWizardForm* w = Open();
    FillPatient(w, 9);
    w->cxButton1->click();
    ASSERT_EQ(w->CurrentPage(), 1);
    auto navigation = [w] { return std::pair(w->cxButton1->isEnabled(), w->cxButton2->isEnabled()); };
    const auto off = std::pair(false, false);
    const auto on = std::pair(true, true);

    const QString dicom = QStringLiteral(KESTROVA_TEST_DATA "/import/dicom/grey8_smooth.dcm");
    w->ChooseDicomFile = [dicom](QWidget*) { return dicom; };
    prompts_.answers = {false};
    w->Page(0).dicomBrowse->click();
    ASSERT_FALSE(prompts_.messages.empty());
    EXPECT_EQ(prompts_.messages.back().kind, K::YesNo);
    EXPECT_EQ(navigation(), off) << "after No";

    ImportFolder(w, 0, 2);
    EXPECT_EQ(navigation(), on);

    const QString text = root_.filePath(QStringLiteral("notes.dcm"));
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("a text file, not a recording\n");
    f.close();
    w->ChooseDicomFile = [text](QWidget*) { return text; };
    prompts_.Clear();
    w->Page(0).dicomBrowse->click();
    ASSERT_FALSE(prompts_.messages.empty());
    EXPECT_EQ(prompts_.messages.back().kind, K::ErrorDialog);
    EXPECT_EQ(navigation(), off) << "after a file that cannot be read";

    ImportFolder(w, 0, 0);
    EXPECT_EQ(navigation(), off) << "after an empty folder";
    EXPECT_EQ(w->PlayerFrame1->FrameCount(), 0);

    ImportFolder(w, 0, 1);
    EXPECT_EQ(navigation(), on);
    w->cxButton1->click();
    EXPECT_EQ(w->CurrentPage(), 2);
}

TEST_F(WizardTest, FinishWithIvusStoresTheEndDiastolicList)
{
    TWizardForm* w = Open();
    FillPatient(w, 8);
    for (int i = 0; i < 3; ++i)
        w->cxButton1->click();
    ImportFolder(w, 2, 60);
    ASSERT_EQ(w->PlayerFrame3->FrameCount(), 60);
    EXPECT_TRUE(w->cxGroupBox6->isVisibleTo(w));

    // Nothing selected: refused, the wizard stays.
    prompts_.Clear();
    prompts_.answers = {true};
    w->cxButton1->click();
    ASSERT_EQ(prompts_.messages.size(), 2u);
    EXPECT_EQ(prompts_.messages[1].text, "You have to select at least one end-diastolic frame (or a shifted one)");
    EXPECT_EQ(WizardForm.data(), w);

    // Cancel at the question: nothing is written.
    prompts_.answers = {false};
    w->PlayerFrame3->SelectFrame(4);
    w->cxButton1->click();
    EXPECT_EQ(Sql("SELECT count(*) FROM patient"), "0");
    EXPECT_EQ(WizardForm.data(), w);

    w->PlayerFrame3->SelectFrame(30);
    w->PlayerFrame3->SelectFrame(57);
    prompts_.answers = {true};
    w->cxButton1->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(WizardForm.isNull());
    EXPECT_EQ(Sql("SELECT telodiastolic || ':' || catheterCenterX || catheterCenterY || catheterEdgeX || catheterEdgeY "
                  "FROM ivus WHERE patientID = 8"),
              "4 30 57 -1:0000");
    EXPECT_EQ(MainForm->EndDiastolicFrames, (std::vector<std::uint32_t>{4, 30, 57}));
    EXPECT_EQ(MainForm->IVUSFrameCount, 3); // analysed frames: one per listed file
    EXPECT_EQ(Files(AppPaths::RecordingDir(8, "IVUS")), 60);
    EXPECT_EQ(MainForm->CalibrationDistance, 1.0);
    for (B b : {B::IVUS, B::Save, B::Export, B::Graphs, B::Reconstruction3D})
        EXPECT_TRUE(MainForm->ButtonEnabled(b));
}

TEST_F(WizardTest, AFailedSaveLeavesNoRows)
{
    // ANGIO is on for the card open before (Finish does not turn it on: it stays).
    MainForm->SetButtonEnabled(B::ANGIO, true);
    TWizardForm* w = Open();
    FillPatient(w, 9);
    for (int i = 0; i < 3; ++i)
        w->cxButton1->click();
    ImportFolder(w, 2, 5);
    w->PlayerFrame3->SelectFrame(2);
    // Another card takes the code after the page was checked: the patient insert fails
    // after the ivus row went in.
    Sql("INSERT INTO patient(code, name) VALUES (9, 'Other')");
    prompts_.Clear();
    w->cxButton1->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(prompts_.messages.size(), 2u);
    EXPECT_EQ(prompts_.messages[1].kind, K::Error);
    EXPECT_EQ(prompts_.messages[1].text, "A problem occured while saving card");
    EXPECT_EQ(Sql("SELECT count(*) FROM ivus"), "0");
    EXPECT_EQ(Sql("SELECT name FROM patient"), "Other");
    EXPECT_TRUE(WizardForm.isNull());
    // No window opens for the card that was not saved.
    EXPECT_FALSE(MainForm->ButtonEnabled(B::IVUS));
    EXPECT_FALSE(MainForm->ButtonEnabled(B::Graphs));
    EXPECT_TRUE(MainForm->ButtonEnabled(B::ANGIO));
    EXPECT_EQ(MainForm->PatientCode, -1);
}

TEST_F(WizardTest, AnExistingPatientFolderIsReportedNotMerged)
{
    TWizardForm* w = Open();
    FillPatient(w, 10);
    w->cxButton1->click();
    ImportFolder(w, 0, 2);
    QDir().mkpath(AppPaths::RecordingDir(10, "LAO"));
    {
        QFile f(AppPaths::RecordingDir(10, "LAO") + "keep.txt");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    for (int i = 0; i < 2; ++i)
        w->cxButton1->click();
    prompts_.Clear();
    w->cxButton1->click(); // Finish
    bool reported = false;
    for (const auto& m : prompts_.messages)
        reported |= m.text == "An error occured while moving files from cache";
    EXPECT_TRUE(reported);
    EXPECT_EQ(Files(AppPaths::RecordingDir(10, "LAO")), 0);     // nothing merged in
    EXPECT_EQ(Files(AppPaths::CacheDir() + "/tmp/LAO/"), 2);    // the frames stay in the cache
}

TEST_F(WizardTest, OpeningClearsAnAbandonedStudy)
{
    studyimport::testing::WriteFlatFrames((AppPaths::CacheDir() + "/tmp/IVUS").toStdString(), "IVUS.", 3);
    Open();
    EXPECT_FALSE(QDir(AppPaths::CacheDir() + "/tmp/IVUS").exists());
}

TEST_F(WizardTest, F4TogglesTheShownFrameOnlyOnTheIvusPageWithFrames)
{
    TWizardForm* w = Open();
    QTest::keyClick(w, Qt::Key_F4); // page 0: nothing
    FillPatient(w, 11);
    for (int i = 0; i < 3; ++i)
        w->cxButton1->click();
    QTest::keyClick(w, Qt::Key_F4); // no IVUS recording: nothing
    EXPECT_TRUE(prompts_.messages.empty());
    ImportFolder(w, 2, 4);
    w->PlayerFrame3->ShowFrame(2);
    QTest::keyClick(w, Qt::Key_F4);
    EXPECT_TRUE(w->PlayerFrame3->IsFrameSelected(1));
    QTest::keyClick(w, Qt::Key_F4);
    EXPECT_FALSE(w->PlayerFrame3->IsFrameSelected(1));
}

TEST_F(WizardTest, Screenshot)
{
    MainForm->resize(1280, 800);
    TWizardForm* w = Open();
    FillPatient(w, 21);
    const QString dir = QStringLiteral(KESTROVA_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    QCoreApplication::processEvents();
    EXPECT_TRUE(MainForm->grab().save(dir + "/wizard-patient-page.png"));
    for (int i = 0; i < 3; ++i)
        w->cxButton1->click();
    ImportFolder(w, 2, 6);
    w->PlayerFrame3->Timer1->stop();
    QCoreApplication::processEvents();
    EXPECT_TRUE(MainForm->grab().save(dir + "/wizard-window.png"));
}

// The wizard on a data folder whose disk fills up (a small tmpfs; skipped where it cannot
// be mounted).
class WizardOnASmallDisk : public WizardTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        disk_ = std::make_unique<SmallDisk>(root_.path() + "/data", "4m");
        if (!disk_->Mounted())
            GTEST_SKIP() << "a tmpfs cannot be mounted here";
        WizardTest::SetUp();
    }
    void TearDown() override
    {
        WizardTest::TearDown(); // closes the database before the disk goes
        disk_.reset();
    }
    std::unique_ptr<SmallDisk> disk_;
};

// The new card's rows fit in the page cache: the disk runs out at the commit. The message
// keeps its text and says why; nothing is stored, and no window opens for the card.
TEST_F(WizardOnASmallDisk, ASaveOnAFullDiskSaysWhyAndOpensNoWindowForTheCard)
{
    for (const qint64 free : {qint64(0), qint64(8) << 10}) {
        SCOPED_TRACE(free);
        TWizardForm* w = Open();
        ToLastPage(w, 9, true);
        ASSERT_TRUE(disk_->Fill(free));
        prompts_.Clear();
        w->cxButton1->click(); // Finish, OK
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        disk_->Free();

        ASSERT_EQ(prompts_.messages.size(), 2u) << prompts_.Texts().join('|').toStdString();
        EXPECT_EQ(prompts_.messages[1].kind, K::Error);
        EXPECT_EQ(prompts_.messages[1].text.toStdString(),
                  ("A problem occured while saving card\nThe disk of the data folder " +
                   QDir::toNativeSeparators(AppPaths::DataDir()) + " is full: the card was not saved.")
                      .toStdString());
        EXPECT_TRUE(WizardForm.isNull());
        EXPECT_EQ(Sql("SELECT (SELECT count(*) FROM patient) + (SELECT count(*) FROM ivus)"), "0");
        EXPECT_FALSE(QFileInfo::exists(AppPaths::DatabaseFile() + "-journal"));
        EXPECT_FALSE(QFileInfo::exists(AppPaths::PatientDir(9)));
        EXPECT_EQ(MainForm->PatientCode, -1);
        for (B b : {B::ANGIO, B::IVUS, B::Graphs, B::Save, B::Export, B::Reconstruction3D})
            EXPECT_FALSE(MainForm->ButtonEnabled(b)) << static_cast<int>(b);
        prompts_.Clear();
        MainForm->Action(B::IVUS)->trigger();
        MainForm->Action(B::ANGIO)->trigger();
        EXPECT_TRUE(prompts_.messages.empty()) << prompts_.Texts().join('|').toStdString();
        EXPECT_TRUE(IVUSForm.isNull());
        EXPECT_TRUE(ANGIOForm.isNull());
    }
}

// The open card's own save fails first: the message names it, says that its edits stay and
// that the new card was not stored either; its window stays with Save on, and it is saved
// once there is room.
TEST_F(WizardOnASmallDisk, TheOpenCardsFailedSaveInFinishNamesTheOpenCard)
{
    Sql("INSERT INTO patient(code, name, surname) VALUES (5, 'Open', 'Card')");
    MainForm->SetSelectedPatient(5, "Card Open");
    std::vector<std::uint32_t> list(300);
    for (std::uint32_t k = 0; k < list.size(); ++k)
        list[k] = k;
    MainForm->EndDiastolicFrames = list;
    IVUSForm = new FakeIvusForm(LargeCard(300));
    MainForm->AddChild(IVUSForm)->show();
    MainForm->SetButtonEnabled(B::IVUS, true);
    MainForm->SetButtonEnabled(B::Save, true);

    TWizardForm* w = Open();
    EXPECT_FALSE(MainForm->ButtonEnabled(B::Save));
    ToLastPage(w, 9, true);
    ASSERT_TRUE(disk_->Fill(0));
    prompts_.Clear();
    prompts_.answers = {true, true}; // OK, then Yes to saving the open card
    w->cxButton1->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    disk_->Free();

    ASSERT_EQ(prompts_.messages.size(), 3u) << prompts_.Texts().join('|').toStdString();
    EXPECT_EQ(prompts_.messages[1].kind, K::YesNo);
    EXPECT_EQ(prompts_.messages[2].kind, K::Error);
    EXPECT_EQ(prompts_.messages[2].text.toStdString(),
              ("A problem occured while saving card\nThe disk of the data folder " +
               QDir::toNativeSeparators(AppPaths::DataDir()) +
               " is full: the open card 5 was not saved. Its edits stay open in its windows, so that it can be saved "
               "once space is freed on that disk. The new card was not stored either.")
                  .toStdString());
    EXPECT_TRUE(WizardForm.isNull());
    EXPECT_EQ(Sql("SELECT (SELECT count(*) FROM patient WHERE code = 9) + (SELECT count(*) FROM ivus) + "
                  "(SELECT count(*) FROM outerWall)"),
              "0");
    EXPECT_FALSE(QFileInfo::exists(AppPaths::PatientDir(9)));
    EXPECT_EQ(MainForm->PatientCode, 5);
    EXPECT_FALSE(IVUSForm.isNull());
    EXPECT_TRUE(MainForm->ButtonEnabled(B::Save));
    EXPECT_TRUE(MainForm->ButtonEnabled(B::IVUS));
    EXPECT_FALSE(MainForm->ButtonEnabled(B::ANGIO)); // turned on by Finish for the card not stored

    prompts_.Clear();
    MainForm->Action(B::Save)->trigger();
    EXPECT_EQ(prompts_.Texts(), QStringList{"Save completed successfully"});
    EXPECT_EQ(Sql("SELECT count(*) FROM outerWall WHERE patientID = 5"), "300");
}

// What a deleted card left cannot be removed on a full disk, nor on one with no room for a
// new file; the message says what to do in the wizard. The new card's save on a disk with no
// room for a new file is told as a full disk.
TEST_F(WizardOnASmallDisk, ADiskWithNoRoomSaysWhatToDoInTheWizard)
{
    Sql("INSERT INTO ivus(patientID, telodiastolic) VALUES (60, '0 -1')");
    const QString full = "The disk of the data folder " + QDir::toNativeSeparators(AppPaths::DataDir()) + " is full";
    const QString nothing = "Nothing was removed of what the deleted card left with the code number 60: ";
    const QString next = ". Free space on that disk, then press Next: the removal is offered again.";
    struct Case {
        const char* name;
        bool noNewFile;
        QString removal;
    };
    const Case cases[] = {
        {"a full disk", false, nothing + "t" + full.mid(1) + " (a delete needs room there while it runs)" + next},
        {"no room for a new file", true,
         nothing + "t" + full.mid(1) + " (it has no room for a new file, and a delete needs one there while it runs)" +
             next},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TWizardForm* w = Open();
        FillPatient(w, 60);
        ASSERT_TRUE(c.noNewFile ? disk_->FillFiles() : disk_->Fill(0));
        prompts_.Clear();
        prompts_.answers = {true};
        w->cxButton1->click();
        ASSERT_EQ(prompts_.messages.size(), 2u) << prompts_.Texts().join('|').toStdString();
        EXPECT_EQ(prompts_.messages[1].text.toStdString(), c.removal.toStdString());
        EXPECT_EQ(w->CurrentPage(), 0);
        EXPECT_EQ(Sql("SELECT count(*) FROM ivus WHERE patientID = 60"), "1");

        if (c.noNewFile) {
            ToLastPage(w, 9, false);
            prompts_.Clear();
            w->cxButton1->click(); // Finish, OK
            ASSERT_EQ(prompts_.messages.size(), 2u) << prompts_.Texts().join('|').toStdString();
            EXPECT_EQ(prompts_.messages[1].text.toStdString(),
                      ("A problem occured while saving card\n" + full +
                       " (it has no room for a new file): the card was not saved.")
                          .toStdString());
            EXPECT_EQ(Sql("SELECT count(*) FROM patient"), "0");
        } else {
            w->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(c.noNewFile ? disk_->AllowFiles() : (disk_->Free(), true));
    }
}

} // namespace
