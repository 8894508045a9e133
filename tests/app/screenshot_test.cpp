// Screenshots of the shell for a person to look at: build/.../screenshots/*.png.
#include "app_fixture.h"

#include "app/about.h"
#include "app/cards.h"
#include "app/data.h"
#include "app/forms.h"
#include "app/main_form.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTabWidget>

// Each test saves what QWidget::grab renders as a PNG under KESTROVA_BINARY_DIR/screenshots,
// making the folder with mkpath first. Only the saves and the cards form's existence are checked;
// the images are compared with nothing.
class Screenshot : public AppTest {
protected:
    // The main window at a screen's size, connected, with two cards.
    void Start()
    {
        // The data module is built before the main form, and its connection is asserted after the
        // form is shown and before any patient row is added.
        dm = new Tdm;
        new TMainForm;
        MainForm->resize(1280, 820);
        MainForm->show();
        ASSERT_TRUE(dm->MyEmbConnection1.Connected());
        // Each AddPatient call pairs a column list with a value list in the same order: John Doe
        // gets five values and Ann Roe four.
        AddPatient(7, "John", "Doe", "sex, birthdate, hematocrit, glucose, cholesterol", "'m', '1950-02-03', 42.5, 5.4, 5.2");
        AddPatient(12, "Ann", "Roe", "sex, birthdate, hematocrit, glucose", "'f', '1961-07-21', 39.0, 6.1");
    }
};

TEST_F(Screenshot, MainWindowWithTheCardsList)
{
    Start();
    AddPatient(31, "Peter", "Novak", "sex, birthdate", "'m', '1944-11-30'");
    MainForm->SetSelectedPatient(7, "John Doe");
    // dxBarLargeButton8Click should open the cards form; the grabs below reach CardsForm, hence
    // the assertion.
    MainForm->dxBarLargeButton8Click();
    ASSERT_FALSE(CardsForm.isNull());
    // Runs the pending layout and paint events so the grab shows the finished window.
    QApplication::processEvents();

    const QString dir = QStringLiteral(KESTROVA_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    const QImage shot = MainForm->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(dir + "/main-window.png"));
    CardsForm->Pages->setCurrentIndex(1);
    QApplication::processEvents();
    EXPECT_TRUE(MainForm->grab().toImage().save(dir + "/cards-card-view.png"));
}

TEST_F(Screenshot, AboutWindow)
{
    TAboutForm about;
    about.show();
    QApplication::processEvents();
    const QString dir = QStringLiteral(KESTROVA_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    EXPECT_TRUE(about.grab().toImage().save(dir + "/about.png"));
}

// The open card deleted from the list: no patient selected, its buttons off, the list
// without it.
TEST_F(Screenshot, OpenCardDeleted)
{
    Start();
    MainForm->SetSelectedPatient(7, "John Doe");
    // Save, Export and 3D are switched on first, so the picture shows whether deleting the open
    // card turns them off.
    for (auto b : {TMainForm::Button::Save, TMainForm::Button::Export, TMainForm::Button::Reconstruction3D})
        MainForm->SetButtonEnabled(b, true);
    MainForm->dxBarLargeButton8Click();
    ASSERT_FALSE(CardsForm.isNull());
    CardsForm->SetCurrentRow(0);
    CardsForm->dxBarLargeButton3Click();
    QApplication::processEvents();
    const QString dir = QStringLiteral(KESTROVA_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    EXPECT_TRUE(MainForm->grab().toImage().save(dir + "/cards-open-card-deleted.png"));
}
