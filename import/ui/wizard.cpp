/*
 * Runs a four-page wizard that collects a new patient's card and up to three recordings, then
 * stores the card. Page 0 holds the patient fields, which are checked when Next is pressed. Pages
 * 1 to 3 each fill one series working folder under the cache's "tmp" folder, either from a folder
 * of images or from a DICOM file; a DICOM import starts an extraction in a progress form, which
 * reports back through ExtractionFinished. Finish writes the IVUS row and the patient row in one
 * transaction, then moves the cached frames to the patient and opens the card. The page state
 * lives in pages_, IvusFrameCount and DicomPixelSpacing, and the new row stays in patients_ until
 * Finish.
 */
#include "import/ui/wizard.h"

#include "app/card_store.h"
#include "app/connection.h"
#include "app/data.h"
#include "app/errors.h"
#include "app/paths.h"
#include "study/point_list.h"
#include "app/prompter.h"
#include "import/core/frame_extractor.h"
#include "import/core/study_folders.h"
#include "import/ui/end_diastolic_box.h"
#include "import/ui/folder_import_page.h"
#include "import/ui/player_frame.h"
#include "import/ui/player_image_view.h"
#include "import/ui/progress_advanced.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QSqlError>
#include <QSqlRecord>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <optional>
#include <stdexcept>

namespace studyimport {

namespace {

// The four page captions: index 0 is the patient page, and the constructor gives series s the
// caption kHeaders[s + 1].
const char* const kHeaders[] = {" Patient general information (step 1 of 4)",
                                " Import LAO ANGIO dicom video (step 2 of 4)",
                                " Import RAO ANGIO dicom video (step 3 of 4)", " Import IVUS dicom video (step 4 of 4)"};

// Builds the caption strip at the top of each page; the label is parented to the page, so the page
// owns it.
QLabel* Header(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setAutoFillBackground(true);
    l->setStyleSheet(QStringLiteral("QLabel { background: #808080; color: white; font-weight: bold; padding: 3px; }"));
    return l;
}

// Default for ChooseDicomFile: it returns an empty string on cancel, which BrowseDicom treats as
// nothing chosen.
QString DefaultDicomChooser(QWidget* parent)
{
    return QFileDialog::getOpenFileName(parent, QStringLiteral("Dicom file selection"), AppPaths::Root(),
                                        QStringLiteral("All files (*.*);;Dicom files (*.dcm)"), nullptr);
}

// A number editor that may be left blank: its minimum stands for "no value" and shows as
// an empty box; wiping the text out makes it blank again.
class OptionalNumberBox : public QDoubleSpinBox {
public:
    // With two decimals, a minimum of -0.01 is exactly one step under 0.00, so the special text
    // replaces only that value and 0.00 stays a real entry.
    explicit OptionalNumberBox(QWidget* parent) : QDoubleSpinBox(parent)
    {
        setDecimals(2);
        setRange(-0.01, 100000.0); // one step below 0: the blank
        setSpecialValueText(QStringLiteral(" "));
        // Starting at the minimum means a box the user never touches reads as NULL in
        // OptionalNumber.
        setValue(minimum());
    }

protected:
    // Qt calls fixup when editing ends on text that does not validate; turning an empty text into
    // the special text maps it back to the minimum, so clearing the box restores the blank.
    void fixup(QString& input) const override
    {
        if (input.trimmed().isEmpty())
            input = specialValueText();
        else
            QDoubleSpinBox::fixup(input);
    }
    // An empty text counts as Intermediate rather than Invalid, so the user may delete everything
    // while typing; fixup settles it afterwards.
    QValidator::State validate(QString& input, int& pos) const override
    {
        if (input.trimmed().isEmpty())
            return QValidator::Intermediate;
        return QDoubleSpinBox::validate(input, pos);
    }
};

// The value of a blood editor, NULL when it was left blank.
QVariant OptionalNumber(const QDoubleSpinBox* box)
{
    // Any value at or below the minimum gives a null QVariant of type Double, so the column gets
    // NULL: a blank box writes NULL, while 0.00 writes 0.0.
    return box->value() <= box->minimum() ? QVariant(QMetaType(QMetaType::Double)) : QVariant(box->value());
}

// Deletes the "*.jpg" files of a working folder, or creates the folder.
void EmptyWorkingFolder(const QString& folder)
{
    // Only "*.jpg" files are removed; other files and subfolders stay, and mkpath also creates
    // missing parent folders.
    QDir dir(folder);
    if (!dir.exists()) {
        QDir().mkpath(folder);
        return;
    }
    for (const QString& f : dir.entryList({QStringLiteral("*.jpg")}, QDir::Files))
        dir.remove(f);
}

} // namespace

QWidget* CreateWizardForm(const WindowContext& context) { return new TWizardForm(context); }

// For example, the series "LAO" gives CacheDir + "/tmp/LAO/" with a trailing slash. Extraction,
// frame prefixes and the end-diastolic box all use this path, and the constructor and
// MoveCacheToPatient work on its "tmp" parent.
QString TWizardForm::WorkingFolder(const QString& series)
{
    return AppPaths::CacheDir() + QStringLiteral("/tmp/") + series + QLatin1Char('/');
}

TWizardForm::TWizardForm(const WindowContext& context, QWidget* parent)
    : TChildForm(QStringLiteral("WizardForm"), QStringLiteral("New patient wizard"), QSize(1077, 638), parent),
      context_(context)
{
    // Throws before any widget is built, so no half-made form exists without a data module.
    if (!context_.Data)
        throw DatabaseError("Not connected to the database");
    // Frames an abandoned wizard left behind must not reach this card.
    ClearWorkingFolders(AppPaths::CacheDir().toStdString() + "/tmp");

    // The choosers are replaceable members; BrowseDicom and BrowseFolder check them for empty
    // before calling.
    ChooseDicomFile = DefaultDicomChooser;
    ChooseImageFolder = studyimport::ChooseImageFolder;

    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    cxPageControl1 = new QStackedWidget(client);
    layout->addWidget(cxPageControl1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cxButton2 = new QPushButton(QStringLiteral("< Previous"), client);
    cxButton1 = new QPushButton(QStringLiteral("Next >"), client);
    cxButton2->setObjectName(QStringLiteral("cxButton2"));
    cxButton1->setObjectName(QStringLiteral("cxButton1"));
    buttons->addWidget(cxButton2);
    buttons->addWidget(cxButton1);
    layout->addLayout(buttons);
    setWidget(client);

    // The names must be set before BuildSeriesPage, because the IVUS page derives the
    // end-diastolic frame prefix from its name, and ExtractionFinished finds a page by this name.
    pages_[0].name = QStringLiteral("LAO");
    pages_[1].name = QStringLiteral("RAO");
    pages_[2].name = QStringLiteral("IVUS");

    // The lookups and the new patient row (kept in memory until Finish).
    patients_ = context_.Data->NewPatientsModel();
    // OnManualSubmit keeps the inserted row in memory until submitAll in WritePatientRow, and the
    // "1 = 0" filter loads no stored rows, so the model holds only the new one.
    patients_->setEditStrategy(QSqlTableModel::OnManualSubmit);
    patients_->setFilter(QStringLiteral("1 = 0"));
    // The stack order matters: index 0 is the patient page and indices 1 to 3 are series 0 to 2,
    // as CurrentPage, ShowPage and cxButton1Click assume.
    cxPageControl1->addWidget(BuildPatientPage());
    for (int s = 0; s < 3; ++s)
        cxPageControl1->addWidget(BuildSeriesPage(s, QString::fromLatin1(kHeaders[s + 1])));
    // These members alias widgets owned by pages_, so the handlers and Finish can use either name
    // for the same widget.
    PlayerFrame1 = pages_[0].player;
    PlayerFrame2 = pages_[1].player;
    PlayerFrame3 = pages_[2].player;
    // Only the IVUS player starts enabled; ExtractionFinished keeps that player enabled even when
    // no frames came.
    PlayerFrame1->setEnabled(false);
    PlayerFrame2->setEnabled(false);
    PlayerFrame3->setEnabled(true);
    cxButton3 = pages_[0].dicomBrowse;
    cxButton4 = pages_[1].dicomBrowse;
    cxButton5 = pages_[2].dicomBrowse;
    cxButton12 = pages_[0].folderBrowse;
    cxButton13 = pages_[1].folderBrowse;
    cxButton14 = pages_[2].folderBrowse;

    // Every handler runs through RunGuarded, including the code check when the box is left.
    connect(cxButton1, &QPushButton::clicked, this, [this] { RunGuarded([this] { cxButton1Click(); }); });
    connect(cxButton2, &QPushButton::clicked, this, [this] { RunGuarded([this] { cxButton2Click(); }); });
    connect(cxButton3, &QPushButton::clicked, this, [this] { RunGuarded([this] { cxButton3Click(); }); });
    connect(cxButton4, &QPushButton::clicked, this, [this] { RunGuarded([this] { cxButton4Click(); }); });
    connect(cxButton5, &QPushButton::clicked, this, [this] { RunGuarded([this] { cxButton5Click(); }); });
    connect(cxButton12, &QPushButton::clicked, this, [this] { RunGuarded([this] { cxButton12Click(); }); });
    connect(cxButton13, &QPushButton::clicked, this, [this] { RunGuarded([this] { cxButton13Click(); }); });
    connect(cxButton14, &QPushButton::clicked, this, [this] { RunGuarded([this] { cxButton14Click(); }); });
    connect(cxDBTextEdit1, &QLineEdit::editingFinished, this, [this] {
        // Leaving the box for "Next >" leaves the check to Next, which makes it anyway: once,
        // so that nothing is asked or said twice.
        if (cxDBTextEdit1->isModified() && QApplication::focusWidget() != cxButton1) {
            // Clearing the modified flag before the check keeps a later editingFinished from
            // checking the same text again until it is edited.
            cxDBTextEdit1->setModified(false);
            RunGuarded([this] { cxDBTextEdit1PropertiesValidate(); });
        }
    });

    // Starting on page 0 also hides Previous.
    ShowPage(0);
}

TWizardForm::~TWizardForm() = default;

QWidget* TWizardForm::BuildPatientPage()
{
    // The fields are not bound to the model; WritePatientRow copies them into patients_ at Finish.
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->addWidget(Header(QString::fromLatin1(kHeaders[0]), page));
    auto* columns = new QHBoxLayout;
    v->addLayout(columns, 1);

    auto bold = [](const QString& t) { return QStringLiteral("<b>") + t + QStringLiteral("</b>"); };
    auto* ident = new QGroupBox(QStringLiteral(" Identification "), page);
    auto* f1 = new QFormLayout(ident);
    cxDBTextEdit1 = new QLineEdit(ident);
    cxDBTextEdit1->setObjectName(QStringLiteral("cxDBTextEdit1"));
    // Only digits up to the int maximum are accepted; a blank box is still allowed here, and the
    // mandatory check happens in cxButton1Click.
    cxDBTextEdit1->setValidator(new QIntValidator(0, 2147483647, cxDBTextEdit1));
    cxDBTextEdit2 = new QLineEdit(ident);
    cxDBTextEdit2->setMaxLength(50);
    cxDBTextEdit3 = new QLineEdit(ident);
    cxDBTextEdit3->setMaxLength(50);
    cxDBImageComboBox1 = new QComboBox(ident);
    // The empty first item is the "not chosen" state that cxButton1Click reports as missing; the
    // other items carry "m" or "f", which is written as the sex column.
    cxDBImageComboBox1->addItem(QString(), QString());
    cxDBImageComboBox1->addItem(QStringLiteral("Male"), QStringLiteral("m"));
    cxDBImageComboBox1->addItem(QStringLiteral("Female"), QStringLiteral("f"));
    // The birth date is plain text, read as an ISO date both in cxButton1Click and in
    // WritePatientRow.
    cxDBDateEdit1 = new QLineEdit(ident);
    cxDBDateEdit1->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
    cxDBDateEdit1->setInputMask(QString());
    cxDBDateEdit1->setClearButtonEnabled(true);
    f1->addRow(new QLabel(bold(QStringLiteral("Code number*")), ident), cxDBTextEdit1);
    f1->addRow(QStringLiteral("Surname"), cxDBTextEdit2);
    f1->addRow(QStringLiteral("Name"), cxDBTextEdit3);
    f1->addRow(new QLabel(bold(QStringLiteral("Gender*")), ident), cxDBImageComboBox1);
    f1->addRow(new QLabel(bold(QStringLiteral("Birthdate*")), ident), cxDBDateEdit1);
    f1->addRow(new QLabel(QStringLiteral("*mandatory fields"), ident));

    auto* blood = new QGroupBox(QStringLiteral(" Blood measures "), page);
    auto* f2 = new QFormLayout(blood);
    // These labels match the column names in WritePatientRow by index; the sixth label, "TC",
    // writes the "cholesterol" column.
    const char* bloodLabels[] = {"Hematocrit", "Glucose", "Urea", "Creatinine", "Triglycerides", "TC", "LDC-C", "HDL-C"};
    for (int i = 0; i < 8; ++i) {
        cxDBSpinEdit[i] = new OptionalNumberBox(blood);
        f2->addRow(QString::fromLatin1(bloodLabels[i]), cxDBSpinEdit[i]);
    }

    auto* extra = new QGroupBox(QStringLiteral(" Extra information "), page);
    auto* f3 = new QFormLayout(extra);
    cxDBMemo1 = new QPlainTextEdit(extra);
    f3->addRow(QStringLiteral("Comments"), cxDBMemo1);
    const char* lookupLabels[] = {"Vessel", "Phase", "Examination", "Intervention"};
    // The queries run in the same order as the labels here and the id columns in WritePatientRow.
    Statement* lookups[] = {&context_.Data->qGetAllVessel, &context_.Data->qGetAllPhase, &context_.Data->qGetAllExamination, &context_.Data->qGetAllIntervention};
    for (int i = 0; i < 4; ++i) {
        cxDBLookupComboBox[i] = new QComboBox(extra);
        FillLookup(cxDBLookupComboBox[i], *lookups[i]);
        f3->addRow(QString::fromLatin1(lookupLabels[i]), cxDBLookupComboBox[i]);
    }

    auto* left = new QVBoxLayout;
    left->addWidget(ident);
    left->addWidget(blood);
    columns->addLayout(left, 1);
    columns->addWidget(extra, 1);
    return page;
}

// Adds a leading empty item with null data, so leaving the box unchosen writes NULL, followed by
// one item per row with the description as text and the code as data. The query is closed both on
// success and on an exception, and the exception is rethrown.
void TWizardForm::FillLookup(QComboBox* box, Statement& query)
{
    box->addItem(QString(), QVariant());
    query.Open();
    try {
        for (query.First(); !query.Eof(); query.Next())
            box->addItem(query.FieldByName(QStringLiteral("description")).AsString(),
                         query.FieldByName(QStringLiteral("code")).AsInteger());
    } catch (...) {
        query.Close();
        throw;
    }
    query.Close();
}

QWidget* TWizardForm::BuildSeriesPage(int series, const QString& header)
{
    // Fills in the widgets of pages_[series]. Both path boxes are read-only, so only the browse
    // handlers set them.
    SeriesPage& p = pages_[series];
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->addWidget(Header(header, page));
    auto* grid = new QFormLayout;
    // Creates the widgets, writes them back through the references into the page record, and
    // returns the row layout.
    auto row = [&](QLineEdit*& box, QPushButton*& browse) {
        auto* h = new QHBoxLayout;
        box = new QLineEdit(page);
        box->setReadOnly(true);
        browse = new QPushButton(QStringLiteral("Browse..."), page);
        h->addWidget(box, 1);
        h->addWidget(browse);
        return h;
    };
    grid->addRow(QStringLiteral("Dicom file"), row(p.dicomBox, p.dicomBrowse));
    grid->addRow(QStringLiteral("Extract images from folder"), row(p.folderBox, p.folderBrowse));
    v->addLayout(grid);

    auto* content = new QHBoxLayout;
    auto* previewBox = new QGroupBox(QStringLiteral(" Dicom preview "), page);
    auto* pv = new QVBoxLayout(previewBox);
    p.preview = new QTabWidget(previewBox);
    p.player = new TPlayerFrame(p.preview);
    p.preview->addTab(p.player, QStringLiteral("Video mode"));
    p.memo = new QPlainTextEdit; // the hidden "Video Info" tab: nothing fills it
    // Its text is what WritePatientRow stores in the dicomInfo columns.
    p.memo->setParent(previewBox);
    p.memo->hide();
    pv->addWidget(p.preview);
    content->addWidget(previewBox, 3);
    // Only the IVUS page gets the end-diastolic box, built on that page's player; it stays hidden
    // until frames exist, and Finish reads the selection from PlayerFrame3.
    if (series == 2) {
        cxGroupBox6 = new TEndDiastolicBox(p.player, page);
        // For the IVUS page, the prefix is CacheDir + "/tmp/IVUS/IVUS".
        cxGroupBox6->SetFramePrefix(WorkingFolder(p.name) + p.name);
        cxGroupBox6->hide();
        content->addWidget(cxGroupBox6, 2);
    }
    v->addLayout(content, 1);
    return page;
}

int TWizardForm::CurrentPage() const { return cxPageControl1->currentIndex(); }

// Page 3 is the last page; there Next reads "Finish", and cxButton1Click calls Finish instead of
// advancing.
void TWizardForm::ShowPage(int page)
{
    cxPageControl1->setCurrentIndex(page);
    cxButton2->setVisible(page != 0);
    cxButton1->setText(page == 3 ? QStringLiteral("Finish") : QStringLiteral("Next >"));
}

// Both buttons go off while a DICOM import runs; only frames arriving on the page turn them back
// on.
void TWizardForm::SetNavigationEnabled(bool enabled)
{
    cxButton1->setEnabled(enabled);
    cxButton2->setEnabled(enabled);
}

void TWizardForm::SetBrowseEnabled(bool enabled)
{
    // Covers all six browse buttons, so no second import can start on any page.
    for (SeriesPage& p : pages_) {
        p.dicomBrowse->setEnabled(enabled);
        p.folderBrowse->setEnabled(enabled);
    }
}

// Returns true when the typed code may be used for the new card. A blank box passes, because the
// mandatory check lives in cxButton1Click; text that is not a usable code is refused with the
// reason TypedPatientCode gives.
bool TWizardForm::cxDBTextEdit1PropertiesValidate()
{
    const QString text = cxDBTextEdit1->text().trimmed();
    if (text.isEmpty())
        return true;
    QString refusal;
    const std::optional<int> code = TypedPatientCode(text, refusal);
    if (!code) {
        Prompt().Error(refusal);
        return false;
    }
    // A code that a card, or the leftovers of a deleted card, still use cannot be taken.
    Tdm& data = *context_.Data;
    // The holders report whether the code is free, and whether only what a deleted card left still
    // holds it.
    const PatientCodeHolders holders = FindPatientCodeHolders(data, *code);
    if (holders.Free())
        return true;
    if (!holders.Leftovers()) {
        Prompt().Error(PatientCodeRefusal(data, *code, holders));
        return false;
    }
    // Only what a deleted card left holds it: nothing else in the workstation leads to it,
    // so it is offered for removal here.
    const QString leftovers = LeftoversText(data, *code, holders);
    // The singular wording is used when no table rows are listed among the holders.
    const QString them = holders.tables.isEmpty() ? QStringLiteral("it") : QStringLiteral("them");
    if (!Prompt().AskYesNo(QStringLiteral("The code number %1 is not free: a deleted card still holds it with ").arg(*code) +
                           leftovers +
                           QStringLiteral(".\nRemove %1 for good, so that the new card takes the code number %2?")
                               .arg(them)
                               .arg(*code)))
        return false;
    // An exception means nothing was removed; a non-empty list means the rows went but files in
    // the frame folder stayed. Either way the code is not taken yet.
    std::vector<RemovalFailure> left;
    try {
        left = RemoveCardLeftovers(data, *code);
    } catch (const DatabaseError& e) {
        Prompt().Error(DeleteFailureText(
            data, QStringLiteral("Nothing was removed of what the deleted card left with the code number %1").arg(*code),
            e, DeleteAskedBy::Wizard));
        return false;
    }
    if (!left.empty()) {
        Prompt().Warning(QStringLiteral("The rows the deleted card left with the code number %1 were removed, but the "
                                        "following could not be removed from its frame folder %2:\n")
                             .arg(*code)
                             .arg(QDir::toNativeSeparators(AppPaths::PatientDir(*code))) +
                         RemovalFailuresText(left));
        return false;
    }
    // After the removal, the code is checked again from scratch, and anything still holding it
    // refuses the code.
    const QString still = PatientCodeRefusal(data, *code);
    if (!still.isEmpty()) {
        Prompt().Error(still);
        return false;
    }
    return true;
}

void TWizardForm::cxButton1Click()
{
    // Page 0 gates on the mandatory fields, a valid birth date before today, and the code check.
    // Pages 1 and 2 advance with no checks, and page 3 finishes.
    const int page = CurrentPage();
    if (page == 0) {
        // A code of blanks is no code: the code's own checks and Finish read it trimmed.
        if (cxDBTextEdit1->text().trimmed().isEmpty() || cxDBImageComboBox1->currentText().isEmpty() ||
            cxDBDateEdit1->text().trimmed().isEmpty()) {
            Prompt().Warning(QStringLiteral("Please fill all the mandatory fields"));
            return;
        }
        const QDate birth = QDate::fromString(cxDBDateEdit1->text().trimmed(), Qt::ISODate);
        // A date that fails to parse, or a date of today or later, is refused.
        if (!birth.isValid() || birth >= QDate::currentDate()) {
            Prompt().Error(QStringLiteral("Please check birth date"));
            return;
        }
        cxDBTextEdit1->setModified(false); // checked now, not again when the box is left
        if (!cxDBTextEdit1PropertiesValidate())
            return;
    } else if (page == 3) {
        Finish();
        return;
    }
    ShowPage(page + 1);
}

void TWizardForm::cxButton2Click()
{
    // On page 0 Previous is hidden, and this guard also keeps the index from going below 0.
    if (CurrentPage() > 0)
        ShowPage(CurrentPage() - 1);
}

void TWizardForm::keyPressEvent(QKeyEvent* e)
{
    // F4 triggers the IVUS player's dxBarButton3 action, but only on the IVUS page once frames
    // exist; any other key takes the normal path.
    if (e->key() == Qt::Key_F4 && CurrentPage() == 3 && IvusFrameCount > 0) {
        PlayerFrame3->dxBarButton3->trigger();
        return;
    }
    TChildForm::keyPressEvent(e);
}

// ---- recordings ----------------------------------------------------------------------
void TWizardForm::BrowseFolder(int series)
{
    SeriesPage& p = pages_[series];
    const bool ivus = series == 2;
    // The import fills the working folder and the player. The lambda reads the member at call
    // time, so a cleared chooser yields an empty path.
    const FolderImportOutcome out =
        BrowseImageFolder(this, p.folderBox, p.player, WorkingFolder(p.name), AppPaths::FramePrefix(p.name), ivus,
                          [this](QWidget* parent) { return ChooseImageFolder ? ChooseImageFolder(parent) : QString(); });
    if (out.cancelled)
        return;
    p.pixelSpacing = 0.0; // the frames no longer come from a DICOM file
    p.angle.clear();
    if (ivus) {
        // For IVUS, the frame count goes to IvusFrameCount and the end-diastolic box, which is
        // shown only when frames came.
        IvusFrameCount = out.frameCount;
        DicomPixelSpacing = 0.0;
        cxGroupBox6->SetIvusFrameCount(out.frameCount);
        cxGroupBox6->setVisible(out.frameCount > 0);
    }
    // An empty folder leaves Next and Previous as they were (off after a declined or
    // failed DICOM import): the page still has no recording.
    if (out.frameCount > 0)
        SetNavigationEnabled(true);
}

void TWizardForm::BrowseDicom(int series)
{
    SeriesPage& p = pages_[series];
    const QString path = ChooseDicomFile ? ChooseDicomFile(this) : QString();
    if (path.isEmpty())
        return;
    // Only the text is set here; the box shows the chosen path with native separators.
    p.dicomBox->setText(QDir::toNativeSeparators(path));
    repaint();
    // Navigation and the player go off before the import; a successful import turns navigation
    // back on only in ExtractionFinished.
    SetNavigationEnabled(false);
    p.player->setEnabled(false);
    // The timer is stopped before ImportDicomFile empties the folder the player reads from.
    p.player->Timer1->stop();
    // The angiographic players are prepared here with false; the IVUS player is prepared with true
    // only after its extraction, in ExtractionFinished.
    if (series != 2)
        p.player->PreparePlayer(false);
    // Next and Previous stay off after a failure or a "No": only frames on the page (the
    // extraction's hand-over or a folder import) bring them back.
    std::int32_t n = 0;
    try {
        // The result is the stated frame count when an extraction was started, or 0 when the user
        // declined.
        n = ImportDicomFile(path, series);
    } catch (...) {
        // Nothing to show: the working folder was emptied and the page still has no
        // recording, so Next and Previous stay off; the user is told what is wrong with the file.
        p.player->ResetPlayer();
        Prompt().ErrorDialog(FileFailureText(path, std::current_exception()));
        return;
    }
    // When n is not 0, the extraction runs on, and the page is completed later in
    // ExtractionFinished.
    if (n == 0) {
        // Declined: the working folder was emptied, so the player shows nothing.
        p.player->ResetPlayer();
        if (series == 2) {
            IvusFrameCount = 0;
            cxGroupBox6->hide();
        }
    }
}

std::int32_t TWizardForm::ImportDicomFile(const QString& dicomPath, int series)
{
    // Empties the working folder first, so a failure or a "No" leaves the page with no frames. The
    // summary values are stored before the question, and the user confirms the extraction; on yes,
    // a progress form starts it and the stated frame count is returned.
    SeriesPage& p = pages_[series];
    const QString folder = WorkingFolder(p.name);
    EmptyWorkingFolder(folder);
    if (series == 2) {
        IvusFrameCount = 0;
        cxGroupBox6->hide();
    }

    // Restore is called before any prompt, so dialogs show the normal cursor.
    WaitCursor cursor;
    p.pixelSpacing = 0.0;
    p.angle.clear();
    if (series == 2)
        DicomPixelSpacing = 0.0;
    // Reading the summary can throw; BrowseDicom catches any exception and reports it.
    const DicomSummary s = ReadDicomSummary(dicomPath.toStdString());
    p.pixelSpacing = s.pixelSpacing;
    p.angle = QString::fromStdString(s.positionerPrimaryAngle);
    if (series == 2)
        DicomPixelSpacing = s.pixelSpacing;

    QString q = QStringLiteral("The selected DICOM file contains ") + QString::number(s.frameCount) +
                QStringLiteral(" frames\nPatient's name as stated in DICOM info is: ") +
                QString::fromStdString(s.patientName) +
                QStringLiteral("\nPatient's birthdate as stated in DICOM info is: ") +
                QString::fromStdString(s.birthDate) + QStringLiteral("\n");
    if (!s.pixelSpacingText.empty())
        q += QStringLiteral("Pixel spacing as stated in DICOM info is: ") + QString::fromStdString(s.pixelSpacingText) +
             QStringLiteral("\n");
    if (!s.positionerPrimaryAngle.empty())
        q += QStringLiteral("Positioner primary angle as stated in DICOM info is: ") +
             QString::fromStdString(s.positionerPrimaryAngle) + QStringLiteral("\n");
    q += QStringLiteral("Do you want to proceed with frames extraction?");
    cursor.Restore();
    // A frame count other than the one the file states is said before the question.
    if (!s.frameCountWarning.empty())
        Prompt().Warning(QString::fromStdString(s.frameCountWarning));
    if (!s.voiLutWarning.empty())
        Prompt().Warning(QString::fromStdString(s.voiLutWarning));
    if (!Prompt().AskYesNo(q))
        return 0;

    repaint();
    // The form is parented to the wizard; the member pointer is one of the two things
    // FormCloseQuery checks.
    auto* progress = new TProgressAdvancedForm(this);
    ProgressAdvancedForm = progress;
    progress->SetExtractionFrameCount(s.frameCount);
    progress->SetExtractionSource(dicomPath, folder, p.name);
    progress->hide();
    progress->show();
    progress->repaint();
    SetBrowseEnabled(false); // one extraction at a time
    progress->StartExtraction();
    // This returns as soon as the extraction has started, before any frame is written.
    return s.frameCount;
}

void TWizardForm::ExtractionFinished(const QString& seriesName, int written, const QString& error,
                                     const QString& warning)
{
    // Browse is re-enabled first, even for a series name that matches no page.
    SetBrowseEnabled(true);
    int series = -1;
    for (int s = 0; s < 3; ++s)
        if (pages_[s].name == seriesName)
            series = s;
    if (series < 0)
        return;
    SeriesPage& p = pages_[series];
    const bool ivus = series == 2;
    // An error clears the folder and forces written to 0, so the "no frames" branch below handles
    // it.
    if (!error.isEmpty()) {
        // A partial recording is of no use: the page starts over.
        EmptyWorkingFolder(WorkingFolder(p.name));
        written = 0;
    }
    if (written <= 0) {
        p.player->ResetPlayer();
        // Only the IVUS player stays enabled after a failed or empty extraction.
        p.player->setEnabled(ivus);
        if (ivus) {
            IvusFrameCount = 0;
            cxGroupBox6->hide();
        }
    } else {
        // Only the frames written count (a cancel leaves fewer than the file states).
        SetNavigationEnabled(true);
        // For example, a file that states 150 frames but is cancelled after 120 gives the player
        // 120 frames.
        p.player->SetFrameSource(WorkingFolder(p.name), AppPaths::FramePrefix(p.name), written);
        p.player->ImgView->SetLinearResampling(true);
        p.player->SetFrameRange(written);
        p.player->setEnabled(true);
        if (ivus) {
            IvusFrameCount = written;
            cxGroupBox6->SetIvusFrameCount(written);
            cxGroupBox6->show();
            p.player->PreparePlayer(true);
        } else {
            // The first frame is number 1.
            p.player->ShowFrame(1);
            // The projection of an angiographic recording, as its file states it.
            if (!p.angle.isEmpty())
                p.player->DrawOverlayText(QStringLiteral("Positioner Primary Angle = ") + p.angle, 0xFF00FF00u);
        }
        // This trigger runs on every successful extraction, for each of the three series.
        p.player->dxBarButton2->trigger();
    }
    // The message comes after the page state is settled, so the dialog shows the page as it now
    // is.
    if (!error.isEmpty())
        Prompt().Error(QStringLiteral("Frame extraction failed: ") + error);
    else if (!warning.isEmpty())
        Prompt().Warning(warning);
}

// ---- Finish -------------------------------------------------------------------------
void TWizardForm::WritePatientRow(int code)
{
    // Appends a row to the model, which is filtered to hold no stored rows. Each set throws a
    // DatabaseError if the column is missing or setData refuses the value, and a failed submitAll
    // throws a SqlFailure; Finish reverts the model on any of these.
    const int row = patients_->rowCount();
    if (!patients_->insertRow(row))
        throw DatabaseError(patients_->lastError().text().toStdString());
    auto set = [&](const char* column, const QVariant& value) {
        const int c = patients_->fieldIndex(QString::fromLatin1(column));
        if (c < 0 || !patients_->setData(patients_->index(row, c), value))
            throw DatabaseError(std::string("Cannot set the patient column ") + column);
    };
    set("code", code);
    set("surname", cxDBTextEdit2->text());
    set("name", cxDBTextEdit3->text());
    set("sex", cxDBImageComboBox1->currentData());
    set("birthdate", QDate::fromString(cxDBDateEdit1->text().trimmed(), Qt::ISODate));
    // Same order as bloodLabels; the entry at index 5 is labelled "TC".
    const char* blood[] = {"hematocrit", "glucose", "urea", "creatinine", "triglycerides", "cholesterol", "LDC-C", "HDL-C"};
    for (int i = 0; i < 8; ++i)
        set(blood[i], OptionalNumber(cxDBSpinEdit[i]));
    set("comment", cxDBMemo1->toPlainText());
    const char* lookups[] = {"vesselId", "phaseId", "examinationId", "interventionId"};
    for (int i = 0; i < 4; ++i)
        set(lookups[i], cxDBLookupComboBox[i]->currentData());
    set("dicomInfoLAO", pages_[0].memo->toPlainText());
    set("dicomInfoRAO", pages_[1].memo->toPlainText());
    set("dicomInfoIVUS", pages_[2].memo->toPlainText());
    // The pixel spacing is written only when the IVUS DICOM import gave a positive value;
    // otherwise the column is left unset.
    if (DicomPixelSpacing > 0.0)
        set("pixelSpacing", DicomPixelSpacing);
    if (!patients_->submitAll())
        throw SqlFailure(patients_->lastError());
}

void TWizardForm::Finish()
{
    // Whether a series has a recording depends only on the players' frame counts, not on how the
    // frames were loaded.
    const bool angio = PlayerFrame1->FrameCount() > 0 || PlayerFrame2->FrameCount() > 0;
    const bool ivus = PlayerFrame3->FrameCount() > 0;
    // The signal is emitted before the checks, so it fires even when the wizard then closes
    // without saving.
    if (context_.Signals)
        emit context_.Signals->recordingsImported(angio, ivus);
    if (!angio && !ivus) {
        close();
        return;
    }
    if (!Prompt().AskOkCancel(QStringLiteral("You have completed the 'new patient card' wizard\nPress OK to save the card")))
        return;

    WaitCursor cursor;
    bool stored = false; // the new card's rows are committed
    try {
        QString refusal;
        // The code is parsed again from the trimmed text; a refusal becomes the text of a
        // runtime_error, which is shown by the handler below.
        const std::optional<int> typed = TypedPatientCode(cxDBTextEdit1->text().trimmed(), refusal);
        if (!typed)
            throw std::runtime_error(refusal.toStdString());
        const int code = *typed;
        const QString displayName = cxDBTextEdit3->text() + QLatin1Char(' ') + cxDBTextEdit2->text();

        std::vector<std::uint32_t> list;
        // Indices flagged 1 are the chosen end-diastolic frames; for example, flags {0,1,0,1} give
        // the list {1,3}.
        const auto& flags = PlayerFrame3->SelectedFlags();
        for (std::size_t i = 0; i < flags.size(); ++i)
            if (flags[i] == 1)
                list.push_back(static_cast<std::uint32_t>(i));
        // When IVUS frames exist but none is chosen, Finish returns without closing, so the user
        // can choose a frame and finish again.
        if (list.empty() && ivus) {
            cursor.Restore();
            if (context_.Signals)
                emit context_.Signals->endDiastolicListCleared();
            Prompt().Error(QStringLiteral("You have to select at least one end-diastolic frame (or a shifted one)"));
            return;
        }

        // The previous card's analysis windows must not save into the new card.
        if (context_.AnalysisWindowsOpen && context_.AnalysisWindowsOpen()) {
            cursor.Restore();
            // A "No" closes the windows without saving. A failed save returns at once, because
            // SaveOpenCard has already closed the wizard.
            if (Prompt().AskYesNo(QStringLiteral("Save the changes of the current card before opening the new one?")) &&
                !SaveOpenCard())
                return;
            context_.CloseAnalysisWindows();
        }

        {
            // The IVUS row and the patient row are written under one Transaction, which is
            // committed only after both succeed; stored becomes true only then.
            Transaction transaction(context_.Data->MyEmbConnection1);
            if (!list.empty()) {
                context_.Data->qInsertIVUS.Param(QStringLiteral("patientID"), code);
                context_.Data->qInsertIVUS.Param(QStringLiteral("telodiastolic"), QString::fromStdString(PointListText(list)));
                // The catheter position starts at zero for each of its four parameters.
                for (const char* c : {"catheterCenterX", "catheterCenterY", "catheterEdgeX", "catheterEdgeY"})
                    context_.Data->qInsertIVUS.Param(QString::fromLatin1(c), 0);
                context_.Data->qInsertIVUS.Execute();
                context_.Data->qInsertIVUS.Close();
            }
            try {
                WritePatientRow(code);
            } catch (...) {
                // revertAll drops the pending row, so a failed attempt leaves nothing in the
                // model.
                patients_->revertAll();
                throw;
            }
            transaction.Commit();
            stored = true;
        }

        // These steps run only after the commit; MoveCacheToPatient shows its own error if the
        // files cannot be moved.
        if (context_.Signals)
            emit context_.Signals->patientSelected(code, displayName);
        MoveCacheToPatient(QString::number(code));
        // The stored card as the shell reads it: counts, list, calibration of the new row.
        if (context_.OpenCreatedCard)
            context_.OpenCreatedCard(list);
        cursor.Restore();
    } catch (const std::exception& e) {
        // The query is closed on any failure, so it starts fresh the next time.
        context_.Data->qInsertIVUS.Close();
        cursor.Restore();
        QString text = QStringLiteral("A problem occured while saving card");
        // Once stored is true, the card exists, so only the general text is shown and no
        // cardNotSaved is sent.
        if (!stored) {
            // Nothing of the new card was stored: no window may open for it.
            if (context_.Signals)
                emit context_.Signals->cardNotSaved();
            // The reason, when it lies in where the card is stored (a full disk, a data
            // folder or database that cannot be written).
            if (const auto* failure = dynamic_cast<const DatabaseError*>(&e)) {
                Connection& c = context_.Data->MyEmbConnection1;
                const QString reason = c.WriteFailureReason(*failure);
                if (!reason.isEmpty())
                    text += QLatin1Char('\n') + reason + QStringLiteral(": the card was not saved.");
                const QString unsettled = c.UnsettledWriteText(QStringLiteral("save"));
                if (!unsettled.isEmpty())
                    text += QLatin1Char('\n') + unsettled;
            } else if (*e.what()) {
                // Any other failure (the refusal of a code that is not one) says why in its
                // own words.
                text += QLatin1Char('\n') + QString::fromStdString(e.what()) +
                        QStringLiteral("\nThe card was not saved.");
            }
        }
        Prompt().Error(text);
    }
    // Reached after a save or after any caught failure; the early returns above keep the wizard
    // open for another try.
    close();
}

bool TWizardForm::SaveOpenCard()
{
    // On a failure its windows and their edits stay, with Save on; the new card's save is
    // not tried, and the wizard closes as after any failed save.
    const int code = context_.Card ? context_.Card->PatientCode : -1;
    const QString stays = QStringLiteral("Its edits stay open in its windows");
    const QString newCard = QStringLiteral(" The new card was not stored either.");
    QString text;
    try {
        context_.SaveCard();
        return true;
    } catch (const CardNotSaved& e) {
        // A CardNotSaved builds its own message from the card's description and the two sentences
        // above.
        text = e.Text(QStringLiteral("the open card %1").arg(code), stays, newCard);
    } catch (...) {
        // Any other exception is described by ExceptionText, and its text is left out when empty.
        const QString why = ExceptionText(std::current_exception());
        text = QStringLiteral("The open card %1 was not saved").arg(code) +
               (why.isEmpty() ? QString() : QStringLiteral(": ") + why) + QStringLiteral(". ") + stays +
               QLatin1Char('.') + newCard;
    }
    if (context_.Signals)
        emit context_.Signals->cardNotSaved();
    Prompt().Error(QStringLiteral("A problem occured while saving card\n") + text);
    close();
    return false;
}

bool TWizardForm::MoveCacheToPatient(const QString& code)
{
    // Nothing of the players may hold the files while they move.
    for (SeriesPage& p : pages_)
        p.player->Timer1->stop();
    // The whole "tmp" cache, which holds every series folder, moves under the patient data folder
    // for this code.
    const StudyMoveResult r = MoveStudyToPatient(AppPaths::CacheDir().toStdString() + "/tmp",
                                                 AppPaths::PatientDataDir().toStdString(), code.toStdString());
    if (!r.ok) {
        Prompt().Error(QStringLiteral("An error occured while moving files from cache"));
        return false;
    }
    return true;
}

// ---- closing ------------------------------------------------------------------------
bool TWizardForm::FormCloseQuery()
{
    // Also after a cancel, until the worker has finished the frame it was writing.
    if (ProgressAdvancedForm || ExtractionThread) {
        Prompt().Warning(QStringLiteral("Frame extraction is in progress."));
        return false;
    }
    return true;
}

void TWizardForm::FormClose()
{
    // Stops all three players and frees their layers before the model is released.
    for (SeriesPage& p : pages_) {
        p.player->Timer1->stop();
        p.player->FreePlayerLayers();
    }
    // Any row not yet saved is dropped before the model pointer is reset, so nothing unsaved
    // remains.
    if (patients_)
        patients_->revertAll(); // an unsaved row is dropped
    patients_.reset();
}

} // namespace studyimport
