/*
 * Builds and runs the application's MDI main window: a table of twelve toolbar actions, a File
 * menu that mirrors some of them, and a status bar. It connects the database on first show. Child
 * windows are kept in QPointer slots. OpenChild runs dialogs modally and adds the other windows as
 * MDI subwindows, emptying the slot when the window closes. The open card's state (PatientCode,
 * frame counts, end-diastolic list, calibration) is filled by ReadCard and written by
 * SavePatientCard from the analysis windows' snapshots. The stored_changes_ counter stamps the
 * graph and 3D windows so they are rebuilt once the stored card changes; child windows report back
 * through the WindowSignals passed in Context().
 */
#include "app/main_form.h"

#include "app/about.h"
#include "app/application.h"
#include "app/card_sources.h"
#include "app/card_store.h"
#include "app/cards.h"
#include "app/child_form.h"
#include "app/data.h"
#include "app/errors.h"
#include "app/forms.h"
#include "app/paths.h"
#include "app/pictures.h"
#include "study/point_list.h"
#include "app/prompter.h"
#include "app/small_forms.h"
#include "app/splash.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMdiSubWindow>
#include <QPainter>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>

#include <optional>

namespace {

// One toolbar button: its Button value, its caption, the hint used as both tooltip and status tip,
// the glyph name passed to Pictures::Glyph, and its starting enabled state, which ButtonAvailable
// can still override.
struct ButtonDef {
    TMainForm::Button button;
    const char* caption;
    const char* hint;
    const char* glyph;
    bool enabled;
};

// Row order does not matter, because CreateActions files each action under its enum value. Buttons
// that need an open card start disabled until ReadCard, the wizard or UpdateToolbar turns them on.
const ButtonDef kButtons[] = {
    {TMainForm::Button::Settings, "Settings", "Application settings", "settings", true},
    {TMainForm::Button::Exit, "Exit", "Quit application", "exit", true},
    {TMainForm::Button::IVUS, "IVUS", "Edit IVUS", "ivus", false},
    {TMainForm::Button::ANGIO, "ANGIO", "Edit ANGIO", "angio", false},
    {TMainForm::Button::About, "About", "About the 3D Morvessa application", "about", true},
    {TMainForm::Button::Database, "Database", "Patients database management", "database", true},
    {TMainForm::Button::New, "New", "Create new patient card", "new", true},
    {TMainForm::Button::Cards, "Cards", "Open / Edit patient card", "cards", true},
    {TMainForm::Button::Save, "Save", "Save current patient card", "save", false},
    {TMainForm::Button::Export, "Export", "Export current patient data for Rhino 3D", "export", false},
    {TMainForm::Button::Graphs, "IVUS Graphs", "IVUS Graphs", "graphs", false},
    {TMainForm::Button::Reconstruction3D, "3D reconstruction", "3D reconstruction", "3d", false},
};

// The registry kind behind a button's window. Buttons mapped to nullopt open windows built
// directly in this file, so ButtonAvailable never blocks them.
std::optional<ChildWindow> WindowOf(TMainForm::Button b)
{
    switch (b) {
    case TMainForm::Button::IVUS: return ChildWindow::IVUS;
    case TMainForm::Button::ANGIO: return ChildWindow::ANGIO;
    case TMainForm::Button::New: return ChildWindow::Wizard;
    case TMainForm::Button::Export: return ChildWindow::Export;
    case TMainForm::Button::Graphs: return ChildWindow::Graphs;
    case TMainForm::Button::Reconstruction3D: return ChildWindow::Viewer3D;
    default: return std::nullopt;
    }
}

// The widget that stands for a window in the MDI area: its subwindow.
QWidget* Frame(QWidget* w)
{
    if (!w)
        return nullptr;
    // A widget that is itself a subwindow, a widget hosted in a subwindow, and a top-level window
    // outside the MDI area are each resolved here.
    if (qobject_cast<QMdiSubWindow*>(w))
        return w;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget()))
        return sub;
    return w;
}

} // namespace

// ---------------------------------------------------------------------------------------
void BackgroundMdiArea::paintEvent(QPaintEvent*)
{
    // The white fill covers whatever the picture leaves bare; when no picture was loaded it is the
    // whole background. The picture is drawn unscaled at the top-left corner.
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), Qt::white);
    if (!BackgroundPicture.isNull())
        p.drawPixmap(0, 0, BackgroundPicture);
}

// ---------------------------------------------------------------------------------------
TMainForm::TMainForm(ChildWindowRegistry registry, QWidget* owner)
    : QMainWindow(owner), registry_(std::move(registry))
{
    setObjectName(QStringLiteral("MainForm"));
    resize(1024, 769);
    mdi_ = new BackgroundMdiArea(this);
    mdi_->setObjectName(QStringLiteral("ClientArea"));
    mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mdi_);
    const QString background = AppPaths::BackgroundFile();
    // When the file is missing, BackgroundPicture stays null and paintEvent paints plain white.
    if (QFileInfo::exists(background))
        mdi_->BackgroundPicture.load(background);
    // Must come before CreateMenuAndBars, which looks up these actions through Action(b).
    CreateActions();
    CreateMenuAndBars();
    CreateStatusBar();
    setWindowTitle(ApplicationTitle());
    setWindowIcon(Pictures::Glyph(QStringLiteral("3d")));
    // Runs after CreateStatusBar because the statusText handler writes to panel1_.
    ConnectWindowSignals();
    // Only the first main window becomes the global MainForm; the destructor clears it only when
    // it still points here.
    if (!MainForm)
        MainForm = this;
}

TMainForm::~TMainForm()
{
    if (MainForm == this)
        MainForm = nullptr;
}

// The bundle handed to registry-created windows and to the cards list. Its callbacks capture this,
// so they are only valid while this window lives.
WindowContext TMainForm::Context()
{
    WindowContext c;
    c.Card = this;
    c.Data = dm.data();
    c.Owner = this;
    c.Signals = &signals_;
    c.SaveCard = [this] { SavePatientCard(); };
    c.AnalysisWindowsOpen = [this] { return AnalysisWindowsOpen(); };
    // Goes through CloseChildWindow, which keeps a slot when its window refuses to close.
    c.CloseAnalysisWindows = [] {
        CloseChildWindow(IVUSForm);
        CloseChildWindow(ANGIOForm);
    };
    c.OpenPatientCard = [this](int code, const QString& name) { OpenPatientCard(code, name); };
    c.OpenCreatedCard = [this](const std::vector<std::uint32_t>& list) { OpenCreatedCard(list); };
    c.ShowExistingChild = [this](const QString& className) { return ShowExistingChild(className); };
    return c;
}

void TMainForm::ConnectWindowSignals()
{
    connect(&signals_, &WindowSignals::statusText, this, [this](const QString& text) { panel1_->setText(text); });
    connect(&signals_, &WindowSignals::calibrationChanged, this, [this](PixelPoint a, PixelPoint b, double distance) {
        CalibrationPointA = a;
        CalibrationPointB = b;
        CalibrationDistance = distance;
        // The increment also makes the graph and 3D stamps stale, so those windows are rebuilt
        // when next opened.
        ++stored_changes_;  // the patient row is written with it
    });
    // Only buttons that were off beforehand are recorded, so cardNotSaved switches off exactly
    // those. Example: ANGIO is already on for the open card and the wizard imports both
    // recordings; the list then gets IVUS and Graphs, and ANGIO stays on if the wizard's card is
    // dropped.
    connect(&signals_, &WindowSignals::recordingsImported, this, [this](bool angio, bool ivus) {
        const auto turnOn = [this](Button b) {
            // Checked before enabling. SetButtonEnabled can still leave a button off when its
            // window kind is not registered.
            if (!ButtonEnabled(b))
                turned_on_for_new_card_.push_back(b);
            SetButtonEnabled(b, true);
        };
        if (angio)
            turnOn(Button::ANGIO);
        if (ivus) {
            turnOn(Button::IVUS);
            turnOn(Button::Graphs);
        }
    });
    connect(&signals_, &WindowSignals::cardNotSaved, this, [this] {
        for (const Button b : turned_on_for_new_card_)
            SetButtonEnabled(b, false);
        turned_on_for_new_card_.clear();
        // The wizard turned Save off; the open card's windows, when still open, hold edits.
        SetButtonEnabled(Button::Save, AnalysisWindowsOpen());
    });
    connect(&signals_, &WindowSignals::endDiastolicListCleared, this, [this] { EndDiastolicFrames.clear(); });
    connect(&signals_, &WindowSignals::patientSelected, this, &TMainForm::SetSelectedPatient);
    connect(&signals_, &WindowSignals::cardDeleted, this, &TMainForm::CloseDeletedCard);
}

// True while either analysis window exists; the QPointer slots empty themselves when the window is
// deleted.
bool TMainForm::AnalysisWindowsOpen() const { return IVUSForm || ANGIOForm; }

void TMainForm::UpdateToolbar(CardEvent event)
{
    const auto set = [this](std::initializer_list<Button> buttons, bool enabled) {
        for (Button b : buttons)
            SetButtonEnabled(b, enabled);
    };
    switch (event) {
    case CardEvent::IvusOpened:  // also after a failed opening: the card is there to save
        set({Button::Save, Button::Export, Button::Graphs, Button::Reconstruction3D}, true);
        break;
    case CardEvent::AngioOpened:
        set({Button::Save, Button::Export}, true);
        break;
    case CardEvent::AnalysisClosed:  // Save stays while the other analysis window is open
        SetButtonEnabled(Button::Save, AnalysisWindowsOpen());
        break;
    // A fresh wizard starts with an empty list, so its cardNotSaved cannot switch off buttons an
    // earlier wizard run had turned on.
    case CardEvent::WizardOpened:
        turned_on_for_new_card_.clear();
        set({Button::Save, Button::Export, Button::Graphs, Button::Reconstruction3D}, false);
        break;
    case CardEvent::CardCreated:
        set({Button::Save, Button::Export, Button::Graphs, Button::Reconstruction3D}, true);
        break;
    // Both recording buttons go off here as well, since no card is selected afterwards.
    case CardEvent::CardDeleted:  // the open card was deleted
        set({Button::ANGIO, Button::IVUS, Button::Graphs, Button::Export, Button::Save, Button::Reconstruction3D},
            false);
        break;
    }
}

void TMainForm::CreateActions()
{
    // buttons_ is indexed by the enum's integer value, which also numbers each action's object
    // name. The action is stored before SetButtonEnabled, which finds it through Action(b).
    for (const ButtonDef& d : kButtons) {
        const int i = static_cast<int>(d.button);
        auto* a = new QAction(Pictures::Glyph(QString::fromLatin1(d.glyph)), QString::fromLatin1(d.caption), this);
        a->setObjectName(QStringLiteral("dxBarLargeButton%1").arg(i));
        a->setToolTip(QString::fromLatin1(d.hint));
        a->setStatusTip(QString::fromLatin1(d.hint));
        buttons_[i] = a;
        SetButtonEnabled(d.button, d.enabled);
    }
    const std::pair<Button, void (TMainForm::*)()> handlers[] = {
        {Button::Settings, &TMainForm::dxBarLargeButton1Click}, {Button::Exit, &TMainForm::dxBarLargeButton2Click},
        {Button::IVUS, &TMainForm::dxBarLargeButton3Click},     {Button::ANGIO, &TMainForm::dxBarLargeButton4Click},
        {Button::About, &TMainForm::dxBarLargeButton5Click},    {Button::Database, &TMainForm::dxBarLargeButton6Click},
        {Button::New, &TMainForm::dxBarLargeButton7Click},      {Button::Cards, &TMainForm::dxBarLargeButton8Click},
        {Button::Save, &TMainForm::dxBarLargeButton9Click},     {Button::Export, &TMainForm::dxBarLargeButton10Click},
        {Button::Graphs, &TMainForm::dxBarLargeButton11Click},
        {Button::Reconstruction3D, &TMainForm::dxBarLargeButton12Click},
    };
    for (const auto& [b, handler] : handlers) {
        // The member pointer is copied so the lambda captures it by value and outlives the loop
        // variable.
        auto h = handler;
        // RunGuarded turns an exception from any handler into the error dialog instead of letting
        // it escape Qt's signal dispatch.
        connect(Action(b), &QAction::triggered, this, [this, h] { RunGuarded([&] { (this->*h)(); }); });
    }
}

void TMainForm::CreateMenuAndBars()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("FileMenu"));
    // A menu item that forwards its trigger to the matching toolbar action. Its enabled state is
    // copied from that action each time the action emits changed.
    auto addItem = [&](const QString& caption, Button same, bool visible) {
        QAction* a = file->addAction(Action(same)->icon(), caption);
        a->setVisible(visible);
        connect(a, &QAction::triggered, Action(same), &QAction::trigger);
        connect(Action(same), &QAction::changed, a, [a, src = Action(same)] { a->setEnabled(src->isEnabled()); });
        return a;
    };
    addItem(QStringLiteral("New patient card"), Button::New, true)->setObjectName(QStringLiteral("FileNew"));
    addItem(QStringLiteral("Open patient card"), Button::Cards, true)->setObjectName(QStringLiteral("FileOpen"));
    // Settings stays reachable from the toolbar only; the menu item exists but is hidden.
    addItem(QStringLiteral("Settings"), Button::Settings, false)->setObjectName(QStringLiteral("FileSettings"));
    file->addSeparator();
    addItem(QStringLiteral("Exit"), Button::Exit, true)->setObjectName(QStringLiteral("FileExit"));

    auto makeBar = [&](const QString& title, std::initializer_list<Button> items) {
        QToolBar* bar = addToolBar(title);
        bar->setObjectName(title);
        bar->setMovable(false);
        bar->setFloatable(false);
        bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        bar->setIconSize(QSize(32, 32));
        for (Button b : items)
            bar->addAction(Action(b));
        return bar;
    };
    makeBar(QStringLiteral("Patient menu"), {Button::New, Button::Cards, Button::Save});
    QToolBar* ivus = makeBar(QStringLiteral("3D IVUS menu"), {Button::ANGIO, Button::IVUS});
    ivus->addSeparator();
    ivus->addAction(Action(Button::Export));
    ivus->addAction(Action(Button::Graphs));
    QToolBar* settings = makeBar(QStringLiteral("Settings menu"), {Button::Reconstruction3D, Button::About, Button::Exit});
    // The widget is hidden on the bar, but SetSelectedPatient and CloseDeletedCard still keep its
    // text current.
    dxBarEdit1 = new QLineEdit(QStringLiteral("<No patient selected>"), this);
    dxBarEdit1->setObjectName(QStringLiteral("dxBarEdit1"));
    dxBarEdit1->setReadOnly(true);
    dxBarEdit1->setFixedWidth(250);
    dxBarEdit1->setToolTip(QStringLiteral("Selected patient"));
    settings->addWidget(dxBarEdit1)->setVisible(false);
}

void TMainForm::CreateStatusBar()
{
    StatusBar1 = statusBar();
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    // panel0_ holds the selected-patient text; panel1_ takes the remaining width and shows
    // statusText from child windows.
    panel0_ = new QLabel(this);
    panel0_->setObjectName(QStringLiteral("StatusPanel0"));
    panel0_->setMinimumWidth(300);
    panel1_ = new QLabel(this);
    panel1_->setObjectName(QStringLiteral("StatusPanel1"));
    panel1_->setMinimumWidth(50);
    StatusBar1->addWidget(panel0_);
    StatusBar1->addWidget(panel1_, 1);
}

bool TMainForm::ButtonAvailable(Button b) const
{
    const auto w = WindowOf(b);
    // A button whose window kind is missing from the registry can never be enabled.
    return !w || registry_.IsRegistered(*w);
}

void TMainForm::SetButtonEnabled(Button b, bool enabled)
{
    if (QAction* a = Action(b))
        a->setEnabled(enabled && ButtonAvailable(b));
}

bool TMainForm::ButtonEnabled(Button b) const
{
    const QAction* a = Action(b);
    return a && a->isEnabled();
}

// ---- events ---------------------------------------------------------------------------
void TMainForm::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    // Showing again after a minimize or hide does not reconnect; FormShow runs on the first show
    // only.
    if (!shown_once_) {
        shown_once_ = true;
        FormShow();
    }
}

// Connects the embedded database if it is not connected yet. Failures are shown rather than
// thrown, so the window stays up without a connection.
void TMainForm::FormShow()
{
    const QString failure = QStringLiteral("An error occured while trying to connect to the database");
    try {
        if (!dm)
            throw DatabaseError("no data module");
        if (!dm->MyEmbConnection1.Connected()) {
            // Paints the window before the blocking connect so the user sees it while waiting.
            repaint();
            dm->MyEmbConnection1.BaseDir = AppPaths::Root();
            dm->MyEmbConnection1.DataDir = AppPaths::DataDir();
            try {
                dm->MyEmbConnection1.Connect();
            } catch (const DatabaseError& e) {
                // Only a DatabaseError whose code is SQLite's SQLITE_FULL gets the connection's
                // disk-full text appended.
                Prompt().Error(e.DiskFull() ? failure + QLatin1Char('\n') + dm->MyEmbConnection1.FullDiskText() + QLatin1Char('.')
                                            : failure);
            } catch (const std::exception&) {
                Prompt().Error(failure);
            }
            // Said once, now, rather than at the first save that fails.
            const QStringList unwritable = AppPaths::UnwritableDataPlaces();
            // Warns only once the connection succeeded; with no connection, the error above has
            // already been shown.
            if (dm->MyEmbConnection1.Connected() && !unwritable.isEmpty())
                Prompt().Warning(QStringLiteral("The workstation cannot write its data here:\n") +
                                 unwritable.join(QLatin1Char('\n')) +
                                 QStringLiteral("\nCards can be opened and viewed, but nothing can be saved until "
                                                "these can be written."));
        }
        if (SplashScreen)
            SplashScreen->close();
    } catch (...) {
        Prompt().Error(failure);
        if (SplashScreen)
            SplashScreen->close();
    }
}

void TMainForm::closeEvent(QCloseEvent* e)
{
    if (!FormCloseQuery()) {
        e->ignore();
        return;
    }
    FormClose();
    e->accept();
}

bool TMainForm::FormCloseQuery()
{
    return Prompt().AskYesNo(QStringLiteral("Quit 3D Kestrova?"));
}

void TMainForm::FormClose()
{
    // Closes the newest windows first, in reverse creation order.
    const auto children = mdi_->subWindowList(QMdiArea::CreationOrder);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (*it)
            (*it)->close();
    // Free the closed windows now, so no model or query still uses the connection.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Disconnects only after the deferred deletions above, so no closed window's query is left on
    // the connection.
    if (dm)
        dm->MyEmbConnection1.Disconnect();
}

void TMainForm::AppMessageHook()
{
    // Clears the minimized bit and keeps the other state bits, such as maximized, before bringing
    // the window to the front.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

// ---- child windows --------------------------------------------------------------------
QMdiSubWindow* TMainForm::AddChild(QWidget* window)
{
    // A widget that already is a subwindow is added as it is. Any other widget is wrapped in a new
    // subwindow that deletes itself on close. A TChildForm is sized from DesignSize rather than
    // from its current size.
    QMdiSubWindow* sub = qobject_cast<QMdiSubWindow*>(window);
    QSize size = window->size();
    if (auto* child = qobject_cast<TChildForm*>(window))
        size = child->DesignSize();
    if (sub) {
        mdi_->addSubWindow(sub);
    } else {
        sub = mdi_->addSubWindow(window);
        sub->setAttribute(Qt::WA_DeleteOnClose);
    }
    sub->resize(size);
    const QSize area = mdi_->viewport()->size();
    // Centres the subwindow and clamps it to the top-left. Example: a 1000x700 area and a 600x400
    // window give (200, 150); a window wider than the area gets x = 0.
    sub->move(std::max(0, (area.width() - sub->width()) / 2), std::max(0, (area.height() - sub->height()) / 2));
    return sub;
}

template <typename T>
void TMainForm::OpenChild(QPointer<T>& slot, const std::function<T*()>& create)
{
    WaitCursor cursor;
    // A slot that still holds a live window is only brought forward, so each slot has at most one
    // window.
    if (slot) {
        ShowExistingChild(QString::fromLatin1(slot->metaObject()->className()));
        return;
    }
    QPointer<QWidget> created;
    try {
        T* w = create();
        created = w;
        slot = w;
        // A dialog runs modally here and is deleted afterwards. The slot is cleared only if it
        // still holds this dialog. created is a QPointer, so a dialog that deleted itself is not
        // scheduled for deletion twice.
        if (auto* dialog = qobject_cast<QDialog*>(w)) {
            dialog->hide();
            cursor.Restore();
            dialog->exec();
            if (slot == w)
                slot = nullptr;
            if (created)
                created->deleteLater();
            return;
        }
        if (auto* child = qobject_cast<TChildForm*>(w)) {
            QPointer<T>* target = &slot;
            const void* at = &slot;
            // Whether this is an analysis window is decided by the slot's address: only IVUSForm
            // and ANGIOForm count, and their closing updates Save.
            const bool analysis = at == &IVUSForm || at == &ANGIOForm;
            connect(child, &TChildForm::closed, this, [this, target, child, analysis](QWidget*) {
                // The slot is cleared only while it still holds this child, so a newer window
                // already in the slot is kept.
                if (target->data() == static_cast<QWidget*>(child))
                    *target = nullptr;
                if (analysis)
                    UpdateToolbar(CardEvent::AnalysisClosed);
            });
        }
        QMdiSubWindow* sub = AddChild(w);
        sub->show();
        mdi_->setActiveSubWindow(sub);
        cursor.Restore();
    } catch (...) {
        cursor.Restore();
        if (slot && slot.data() == static_cast<QObject*>(created.data()))
            slot = nullptr;
        if (created) {
            QWidget* frame = Frame(created);
            frame->hide();
            frame->deleteLater();
        }
        Prompt().ErrorDialog(QStringLiteral("A problem occured while opening window!") +
                             ExceptionText(std::current_exception()));
    }
}

void TMainForm::OpenRegistered(QPointer<QWidget>& slot, ChildWindow kind)
{
    // Each window gets a fresh Context() from the registry's factory for that kind.
    OpenChild<QWidget>(slot, [this, kind] { return registry_.Create(kind, Context()); });
}

// The stamp records which window was built for which card and at which stored_changes_ count.
// Example: graphs opened for card 5 at count 3; a save makes the count 4, so the next click closes
// that window and builds a new one that reads the stored card again.
void TMainForm::OpenStoredCardWindow(QPointer<QWidget>& slot, ChildWindow kind, StoredCardStamp& stamp)
{
    const bool current = slot && stamp.window == slot && stamp.code == PatientCode && stamp.changes == stored_changes_;
    if (slot && !current)
        CloseChildWindow(slot);
    const QWidget* before = slot;
    // Card and count are taken before opening, so the stamp describes the state the new window
    // read.
    const StoredCardStamp now{nullptr, PatientCode, stored_changes_};
    OpenRegistered(slot, kind);
    // The stamp changes only when a new window took the slot. If the old window refused to close,
    // OpenRegistered just shows it again and the stale stamp stays, so the next click tries again.
    if (slot && slot != before)
        stamp = {slot, now.code, now.changes};
}

// Windows are matched by class name across subwindows, their content widgets and the top-level
// widgets, and the first match wins. A minimized window is restored; otherwise it is activated and
// raised. Returns false when nothing matches.
bool TMainForm::ShowExistingChild(const QString& className)
{
    QList<QWidget*> candidates;
    for (QMdiSubWindow* sub : mdi_->subWindowList(QMdiArea::CreationOrder)) {
        candidates << sub;
        if (sub->widget())
            candidates << sub->widget();
    }
    candidates << QApplication::topLevelWidgets();
    for (QWidget* w : candidates) {
        if (QString::fromLatin1(w->metaObject()->className()) != className)
            continue;
        QWidget* frame = Frame(w);
        if (frame->isMinimized()) {
            frame->showNormal();
        } else {
            if (auto* sub = qobject_cast<QMdiSubWindow*>(frame))
                mdi_->setActiveSubWindow(sub);
            frame->raise();
            frame->activateWindow();
        }
        return true;
    }
    return false;
}

void TMainForm::CloseChildWindow(QPointer<QWidget>& slot)
{
    if (!slot)
        return;
    QWidget* frame = Frame(slot);
    // A window may refuse to close; its slot is then kept. An accepted close empties the slot at
    // once instead of waiting for the closed signal.
    if (frame->close())
        slot = nullptr;
}

// ---- the twelve buttons ---------------------------------------------------------------
void TMainForm::dxBarLargeButton1Click()
{
    OpenChild<TSettingsForm>(SettingsForm, [] { return new TSettingsForm; });
}

void TMainForm::dxBarLargeButton2Click() { close(); }

void TMainForm::dxBarLargeButton3Click()
{
    // Whether opening succeeds or throws, the toolbar gets IvusOpened: the card stays there to
    // save either way.
    try {
        OpenRegistered(IVUSForm, ChildWindow::IVUS);
    } catch (...) {
        UpdateToolbar(CardEvent::IvusOpened);
        throw;
    }
    UpdateToolbar(CardEvent::IvusOpened);
}

void TMainForm::dxBarLargeButton4Click()
{
    try {
        OpenRegistered(ANGIOForm, ChildWindow::ANGIO);
    } catch (...) {
        UpdateToolbar(CardEvent::AngioOpened);
        throw;
    }
    UpdateToolbar(CardEvent::AngioOpened);
}

void TMainForm::dxBarLargeButton5Click()
{
    OpenChild<TAboutForm>(AboutForm, [this] { return new TAboutForm(this); });
}

void TMainForm::dxBarLargeButton6Click()
{
    OpenChild<TPatientForm>(PatientForm, [] { return new TPatientForm; });
}

void TMainForm::dxBarLargeButton7Click()
{
    // WizardOpened fires only when a new wizard appeared, not when the existing one was only
    // brought forward, so that wizard's recorded buttons are kept.
    const bool open = WizardForm;
    OpenRegistered(WizardForm, ChildWindow::Wizard);
    if (!open && WizardForm)
        UpdateToolbar(CardEvent::WizardOpened);
}

void TMainForm::dxBarLargeButton8Click()
{
    OpenChild<TCardsForm>(CardsForm, [this] { return new TCardsForm(Context()); });
}

void TMainForm::dxBarLargeButton9Click()
{
    SavePatientCard();
    // Reached only when SavePatientCard returns; a failed save throws on to RunGuarded.
    Prompt().Info(QStringLiteral("Save completed successfully"));
}

void TMainForm::dxBarLargeButton10Click() { OpenRegistered(ExportForm, ChildWindow::Export); }

void TMainForm::dxBarLargeButton11Click() { OpenStoredCardWindow(GraphForm, ChildWindow::Graphs, graph_stamp_); }

void TMainForm::dxBarLargeButton12Click()
{
    if (!dm)
        throw DatabaseError("Not connected to the database");
    // Both views are loaded only to check their catheters. A card without an angio row leaves
    // every list empty, which leads to the prompt below.
    WallContour lc, la, lb, lw, rc, ra, rb, rw;
    dm->LoadAngioView(AngioView::LAO, PatientCode, lc, la, lb, lw);
    dm->LoadAngioView(AngioView::RAO, PatientCode, rc, ra, rb, rw);
    // Both the LAO and the RAO catheter must hold points before the 3D window opens.
    if (lc.empty() || rc.empty()) {
        Prompt().Plain(QStringLiteral("Cannot construct 3D because you have not defined the LAO or/and RAO catheter"));
        return;
    }
    OpenStoredCardWindow(ViewerForm, ChildWindow::Viewer3D, viewer_stamp_);
}

// ---- the open card --------------------------------------------------------------------
QString TMainForm::AnalysedFramePath(std::size_t k) const { return AppPaths::AnalysedFramePath(*this, k); }

void TMainForm::SetSelectedPatient(int code, const QString& name)
{
    // The recorded list belonged to the wizard's card; after another card is selected,
    // cardNotSaved must not switch off its buttons.
    turned_on_for_new_card_.clear();
    PatientCode = code;
    patient_name_ = name;
    const QString text = QStringLiteral("Selected patient: ") + QString::number(code) + QStringLiteral(" (") + name +
                         QStringLiteral(")");
    panel0_->setText(text);
    dxBarEdit1->setText(text);
}

int TMainForm::CountFrameFiles(const QString& folder) const
{
    // Counts only the .jpg files directly in the folder; subfolders are not searched.
    return static_cast<int>(QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files).size());
}

void TMainForm::OpenPatientCard(int code, const QString& name)
{
    // Asks only when something of a card is loaded: an analysis window or any frame count above
    // zero.
    if (ANGIOForm || IVUSForm || LAOFrameCount > 0 || RAOFrameCount > 0 || IVUSFrameCount > 0) {
        if (!Prompt().AskYesNo(QStringLiteral("Close current card?")))
            return;
    }
    // Nothing of the previous card may stay with the new one, even when opening stops early.
    ForgetCard();
    CloseChildWindow(ANGIOForm);
    CloseChildWindow(IVUSForm);
    // Errors and warnings from reading go to the matching prompts.
    ReadCard(code, name, [](Notice kind, const QString& text) {
        if (kind == Notice::Error)
            Prompt().Error(text);
        else
            Prompt().Warning(text);
    });
}

void TMainForm::ReloadOpenCard()
{
    // A negative PatientCode means no card is open.
    if (PatientCode < 0)
        return;
    ForgetCard();
    // Reads the card again without prompting the user.
    ReadCard(PatientCode, patient_name_, [](Notice, const QString&) {});
}

void TMainForm::OpenCreatedCard(const std::vector<std::uint32_t>& endDiastolicFrames)
{
    // Switches on the card buttons before rereading, which may switch some of them off again where
    // recordings are missing.
    UpdateToolbar(CardEvent::CardCreated);
    ReloadOpenCard();
    // Runs after ReloadOpenCard so the wizard's list replaces whatever ReadCard parsed. The
    // calibration ReadCard just read is then dropped.
    EndDiastolicFrames = endDiastolicFrames;
    ForgetCalibration();
}

void TMainForm::CloseDeletedCard(int code)
{
    // Another card: the open card, its windows and what they hold unsaved stay as they are.
    if (code != PatientCode)
        return;
    // A window that refused to close below keeps a stale stamp, so OpenStoredCardWindow rebuilds
    // it on the next click.
    ++stored_changes_;
    // Every window that shows the deleted card, or could write it back, goes with it.
    CloseChildWindow(ANGIOForm);
    CloseChildWindow(IVUSForm);
    CloseChildWindow(GraphForm);
    CloseChildWindow(ViewerForm);
    CloseChildWindow(ExportForm);
    ForgetCard();
    PatientCode = -1;
    patient_name_.clear();
    panel0_->clear();
    panel1_->clear();
    dxBarEdit1->setText(QStringLiteral("<No patient selected>"));
    UpdateToolbar(CardEvent::CardDeleted);
}

void TMainForm::ForgetCard()
{
    // Zero frame counts are also what OpenPatientCard reads as "no card loaded".
    LAOFrameCount = RAOFrameCount = IVUSFrameCount = 0;
    EndDiastolicFrames.clear();
    ForgetCalibration();
}

// Steps in order: select the patient, count the LAO and RAO frames, work out the IVUS frames from
// the end-diastolic list, then read the calibration from the patient row. An error notice returns
// early, leaving Export and the calibration as ForgetCard left them.
void TMainForm::ReadCard(int code, const QString& name, const CardNotice& notify)
{
    WaitCursor cursor;
    SetSelectedPatient(code, name);
    auto disableIvus = [this] {
        SetButtonEnabled(Button::IVUS, false);
        SetButtonEnabled(Button::Graphs, false);
        SetButtonEnabled(Button::Reconstruction3D, false);
    };

    const std::pair<const char*, int*> angio[] = {{"LAO", &LAOFrameCount}, {"RAO", &RAOFrameCount}};
    // A missing folder is only a warning and the loop continues. An existing folder without frames
    // is an error that stops reading. ANGIO stays on from LAO when only RAO is missing.
    for (const auto& [recording, count] : angio) {
        const QString folder = AppPaths::RecordingDir(code, QString::fromLatin1(recording));
        if (QFileInfo(folder).isDir()) {
            *count = CountFrameFiles(folder);
            if (*count == 0) {
                cursor.Restore();
                SetButtonEnabled(Button::ANGIO, false);
                // Switches off the IVUS-side buttons; the IVUS step below can switch them on
                // again.
                disableIvus();
                notify(Notice::Error, QStringLiteral("Patient's %1 images cannot be found").arg(QLatin1String(recording)));
                return;
            }
            SetButtonEnabled(Button::ANGIO, true);
        } else {
            cursor.Restore();
            disableIvus();
            notify(Notice::Warning, QStringLiteral("Patient's %1 data are not defined").arg(QLatin1String(recording)));
        }
    }

    const QString ivusFolder = AppPaths::RecordingDir(code, QStringLiteral("IVUS"));
    if (QFileInfo(ivusFolder).isDir()) {
        if (!dm)
            throw DatabaseError("Not connected to the database");
        dm->qGetIVUS.Param(QStringLiteral("patientID"), code);
        dm->qGetIVUS.Open();
        QString text;
        try {
            if (!dm->qGetIVUS.Eof())
                text = dm->qGetIVUS.FieldByName(QStringLiteral("telodiastolic")).AsString();
        } catch (...) {
            // The query is closed on both paths so the shared statement is left closed for its
            // next user.
            dm->qGetIVUS.Close();
            throw;
        }
        dm->qGetIVUS.Close();
        // An empty or null text gives an empty list, and the IVUS frame count then comes from the
        // files in the folder.
        EndDiastolicFrames = text.isEmpty() ? std::vector<std::uint32_t>{} : ParseIntList(text.toStdString());
        if (EndDiastolicFrames.empty()) {
            IVUSFrameCount = CountFrameFiles(ivusFolder);
        } else {
            // Analysed frame k stays list entry k: a missing file is an empty frame, not a shift.
            int present = 0;
            // Example: list {3, 17, 40} with frame 17's file missing gives one warning, present =
            // 2 and IVUSFrameCount = 3. With all three missing the count is 0, which is the error
            // below.
            for (const std::uint32_t n : EndDiastolicFrames) {
                const QString path = AppPaths::FrameFile(code, QStringLiteral("IVUS"), n);
                const QFileInfo file(path);
                if (file.exists() && !file.isDir()) {
                    ++present;
                } else {
                    cursor.Restore();
                    notify(Notice::Warning, path + QStringLiteral(" cannot be found!"));
                }
            }
            IVUSFrameCount = present > 0 ? static_cast<int>(EndDiastolicFrames.size()) : 0;
        }
        if (IVUSFrameCount == 0) {
            cursor.Restore();
            disableIvus();
            notify(Notice::Error, QStringLiteral("Patient's IVUS images cannot be found"));
            return;
        }
        SetButtonEnabled(Button::IVUS, true);
        SetButtonEnabled(Button::Graphs, true);
        SetButtonEnabled(Button::Reconstruction3D, true);
    } else {
        cursor.Restore();
        disableIvus();
        notify(Notice::Warning, QStringLiteral("Patient's IVUS data are not defined"));
    }

    if (!dm)
        throw DatabaseError("Not connected to the database");
    // PatientCode equals code here, because SetSelectedPatient set it above.
    dm->qGetPatient.Param(QStringLiteral("code"), PatientCode);
    dm->qGetPatient.Open();
    try {
        if (!dm->qGetPatient.Eof()) {
            auto f = [](const QString& c) { return dm->qGetPatient.FieldByName(c); };
            CalibrationPointA = {f(QStringLiteral("calibrationPointAX")).AsInteger(),
                                 f(QStringLiteral("calibrationPointAY")).AsInteger()};
            CalibrationPointB = {f(QStringLiteral("calibrationPointBX")).AsInteger(),
                                 f(QStringLiteral("calibrationPointBY")).AsInteger()};
            CalibrationDistance = f(QStringLiteral("calibrationDistance")).AsFloat();
        } else {
            // A card without a patient row gets zero calibration.
            CalibrationPointA = {};
            CalibrationPointB = {};
            CalibrationDistance = 0.0;
        }
    } catch (...) {
        dm->qGetPatient.Close();
        throw;
    }
    dm->qGetPatient.Close();
    SetButtonEnabled(Button::Export, true);
    cursor.Restore();
}

// Takes a snapshot from each open analysis window and passes nullptr for any that is closed. An
// open window that does not implement its snapshot interface throws before anything is written.
void TMainForm::SavePatientCard()
{
    if (!dm)
        throw DatabaseError("Not connected to the database");
    std::optional<AngioSnapshot> angio;
    std::optional<IvusSnapshot> ivus;
    if (ANGIOForm) {
        auto* source = dynamic_cast<AngioCardSource*>(ANGIOForm.data());
        if (!source)
            throw std::runtime_error("The angiography window has nothing to save");
        angio = source->TakeAngioSnapshot();
    }
    if (IVUSForm) {
        auto* source = dynamic_cast<IvusCardSource*>(IVUSForm.data());
        if (!source)
            throw std::runtime_error("The IVUS window has nothing to save");
        ivus = source->TakeIvusSnapshot();
    }
    SaveCard(*dm, PatientCode, EndDiastolicFrames, angio ? &*angio : nullptr, ivus ? &*ivus : nullptr);
    // Counts up only after SaveCard returned, so a failed save leaves the graph and 3D stamps
    // current.
    ++stored_changes_;
}
