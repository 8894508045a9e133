/*
 * A patient-card window lists the rows of an SQL patients model in two tabs: an editable table and
 * a wrapping grid of drawn cards. Both tabs share one CardsProxyModel and one selection model, so
 * a sort, a filter or a current row set in either tab also holds in the other. The proxy blocks
 * editing unless the Edit toggle is down, and it never allows editing of the code column. Leaving
 * edit mode, deleting and closing each push any open cell editor into the model and then call Post
 * on the model. Opening a card hands the current code and name to a callback and then closes the
 * form.
 */
#include "app/cards.h"

#include "app/card_store.h"
#include "app/data.h"
#include "app/errors.h"
#include "app/paths.h"
#include "app/pictures.h"
#include "app/prompter.h"
#include "study/card_folder.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// Field names shown in the tabular view; any other field of the model's record is hidden. Each
// name must match a database column exactly, "LDC-C" included, or that column stays hidden.
const char* const kTableColumns[] = {"code", "surname", "name", "sex", "birthdate", "hematocrit", "glucose",
                                     "urea", "creatinine", "triglycerides", "cholesterol", "LDC-C", "HDL-C"};

// A 14 x 14 badge in the given colour: a disc or a square.
QIcon Badge(const QColor& colour, bool disc)
{
    // The transparent fill keeps the corners outside the disc or square see-through. The disc at
    // (1,1) sized 12 leaves a 1-pixel margin, and the square at (2,2) sized 10 leaves 2 pixels.
    QPixmap pm(14, 14);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    if (disc)
        p.drawEllipse(1, 1, 12, 12);
    else
        p.drawRect(2, 2, 10, 10);
    return QIcon(pm);
}

QIcon SexIcon(bool male)
{
    // Built once, on the first call, as function-local statics: index 0 is the pink disc used for
    // "f", index 1 the blue square used for "m".
    static const QIcon icons[2] = {Badge(QColor(220, 100, 150), true), Badge(QColor(70, 120, 200), false)};
    return icons[male ? 1 : 0];
}

// One card per patient: the code as caption, then the patient's data and blood values.
class CardDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int kWidth = 211;
    static constexpr int kRow = 17;

    struct Row { const char* column; const char* caption; };
    static constexpr Row kTop[] = {{"surname", "Surname"}, {"name", "Name"}, {"sex", "Gender"}, {"birthdate", "Birthdate"}};
    static constexpr Row kBlood[] = {{"glucose", "Glucose"}, {"hematocrit", "Hematocrit"}, {"urea", "Urea"},
                                     {"creatinine", "Creatinine"}, {"triglycerides", "Triglycerides"},
                                     {"cholesterol", "Cholesterol"}, {"LDC-C", "LDC-C"}, {"HDL-C", "HDL-C"}};

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        // One caption row, 4 rows from kTop, the "Blood measure" heading and 8 rows from kBlood
        // make 14 rows: 14 × 17 + 10 = 248 pixels. This must change whenever kTop or kBlood gains
        // or loses an entry.
        return QSize(kWidth, kRow * (1 + 4 + 1 + 8) + 10);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto* model = index.model();
        // The model is assumed, without a check, to be a QSortFilterProxyModel over a
        // QSqlTableModel. The proxy keeps the source's columns, so a source field index also
        // addresses the proxy sibling. Reading through the proxy gives the birthdate already
        // formatted, and an unknown field name (index -1) yields an invalid sibling and so an
        // empty string.
        auto value = [&](const char* column) {
            const auto* proxy = static_cast<const QSortFilterProxyModel*>(model);
            const auto* source = static_cast<const QSqlTableModel*>(proxy->sourceModel());
            const int c = source->fieldIndex(QString::fromLatin1(column));
            return model->data(index.siblingAtColumn(c), Qt::DisplayRole).toString();
        };
        // Save and restore keep this card's pen, brush and font from carrying over to the next
        // item painted.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // The 3-pixel inset on each side keeps the borders of neighbouring cards apart.
        const QRect r = option.rect.adjusted(3, 3, -3, -3);
        const bool selected = option.state & QStyle::State_Selected;
        p->setPen(QColor(150, 160, 180));
        p->setBrush(Qt::white);
        p->drawRoundedRect(r, 4, 4);
        // The caption band alone shows the selection; the rest of the card stays white.
        QRect caption(r.left(), r.top(), r.width(), kRow + 2);
        p->setBrush(selected ? option.palette.highlight() : QBrush(QColor(222, 230, 244)));
        p->drawRoundedRect(caption, 4, 4);
        p->setPen(selected ? option.palette.highlightedText().color() : QColor(20, 40, 80));
        QFont bold = option.font;
        bold.setBold(true);
        p->setFont(bold);
        p->drawText(caption.adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft,
                    QStringLiteral("Code ") + value("code"));
        // QRect::bottom() is top + height − 1, so the first row starts 2 pixels below the band.
        int y = caption.bottom() + 2;
        // Each call draws one row at y and moves y down by kRow. A category row draws only its
        // bold label, and other rows place the value 90 pixels to the right of the label.
        auto line = [&](const QString& label, const QString& text, bool category = false) {
            QRect row(r.left() + 6, y, r.width() - 12, kRow);
            p->setFont(category ? bold : option.font);
            p->setPen(category ? QColor(20, 40, 80) : QColor(90, 90, 90));
            p->drawText(row, Qt::AlignVCenter | Qt::AlignLeft, label);
            if (!category) {
                p->setPen(Qt::black);
                p->drawText(row.adjusted(90, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
            }
            y += kRow;
        };
        for (const Row& row : kTop)
            line(QString::fromLatin1(row.caption), value(row.column));
        line(QStringLiteral("Blood measure"), {}, true);
        for (const Row& row : kBlood)
            line(QString::fromLatin1(row.caption), value(row.column));
        p->restore();
    }
};

// Editors of the tabular view: names hold at most 50 characters, the gender is chosen.
class CardsEditDelegate : public QStyledItemDelegate {
public:
    // The source model only maps a column number to a field name; this relies on the proxy keeping
    // the source's column order.
    CardsEditDelegate(const QSqlTableModel* model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QString field = model_->record().fieldName(index.column());
        if (field == QLatin1String("sex")) {
            auto* box = new QComboBox(parent);
            // The visible text differs from the stored value: "m" or "f" is what reaches the
            // database.
            box->addItem(QStringLiteral("Male"), QStringLiteral("m"));
            box->addItem(QStringLiteral("Female"), QStringLiteral("f"));
            return box;
        }
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        // The limit of 50 matches the VARCHAR(50) width of the surname and name columns in the
        // schema.
        if (auto* line = qobject_cast<QLineEdit*>(editor); line && (field == QLatin1String("surname") || field == QLatin1String("name")))
            line->setMaxLength(50);
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            // The stored value is trimmed and lowered, so "M " still selects Male. An empty or
            // unknown value makes findData return -1, and std::max then falls back to item 0
            // (Male).
            const int i = box->findData(index.data(Qt::EditRole).toString().trimmed().toLower());
            box->setCurrentIndex(std::max(i, 0));
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            // The item data, "m" or "f", is written rather than the caption.
            model->setData(index, box->currentData());
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    const QSqlTableModel* model_;
};

} // namespace

// ---------------------------------------------------------------------------------------
Qt::ItemFlags CardsProxyModel::flags(const QModelIndex& index) const
{
    // Both views share this proxy, so this rule governs the table; the card list also has no edit
    // triggers at all.
    Qt::ItemFlags f = QSortFilterProxyModel::flags(index);
    const auto* source = static_cast<const QSqlTableModel*>(sourceModel());
    if (!editable_ || index.column() == source->fieldIndex(QStringLiteral("code")))
        f &= ~Qt::ItemIsEditable;
    return f;
}

QVariant CardsProxyModel::data(const QModelIndex& index, int role) const
{
    const auto* source = static_cast<const QSqlTableModel*>(sourceModel());
    // The code column is shaded the same in both edit and read-only modes, marking it as never
    // editable.
    if (role == Qt::BackgroundRole && index.column() == source->fieldIndex(QStringLiteral("code")))
        return QColor(255, 248, 220); // cream
    if (role == Qt::DisplayRole && index.column() == source->fieldIndex(QStringLiteral("birthdate"))) {
        const QVariant v = QSortFilterProxyModel::data(index, role);
        // Only a value the source gives as a QDate is reformatted to day/month/four-digit year;
        // any other type passes through unchanged. The edit role is left untouched, so editors and
        // CurrentValue see the raw value.
        return v.typeId() == QMetaType::QDate ? QVariant(v.toDate().toString(QStringLiteral("dd/MM/yyyy"))) : v;
    }
    if (role == Qt::DecorationRole && index.column() == source->fieldIndex(QStringLiteral("sex"))) {
        // Reading EditRole checks the raw stored value. Only "m" or "f", after trimming and
        // lowering, gets a badge; any other value gets no icon.
        const QString s = QSortFilterProxyModel::data(index, Qt::EditRole).toString().trimmed().toLower();
        if (s == QLatin1String("m") || s == QLatin1String("f"))
            return SexIcon(s == QLatin1String("m"));
    }
    return QSortFilterProxyModel::data(index, role);
}

void CardsProxyModel::SetEditable(bool on) { editable_ = on; }

void CardsTableView::CommitOpenEditor()
{
    // Acts only while a cell editor is open, and assumes that editor sits at the current index.
    // commitData runs the delegate's setModelData first; closing without it would drop what was
    // typed.
    if (state() != QAbstractItemView::EditingState)
        return;
    if (QWidget* editor = indexWidget(currentIndex())) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

// ---------------------------------------------------------------------------------------
TCardsForm::TCardsForm(const WindowContext& context, QWidget* owner)
    : TChildForm(QStringLiteral("CardsForm"), QStringLiteral("Open patient card"), QSize(876, 573), owner),
      context_(context)
{
    Tdm* dm = context_.Data;
    // Without a data module the constructor throws before any widget or model exists.
    if (!dm)
        throw DatabaseError("Not connected to the database");
    model_ = dm->NewPatientsModel();
    // The rows are loaded before the proxy and the views attach to the model.
    model_->Refresh();

    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    CardsToolbar = new QToolBar(QStringLiteral("Cards toolbar"), body);
    CardsToolbar->setObjectName(QStringLiteral("Cards toolbar"));
    CardsToolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    CardsToolbar->setIconSize(QSize(32, 32));
    auto makeButton = [&](const char* name, const char* caption, const char* glyph) {
        auto* a = CardsToolbar->addAction(Pictures::Glyph(QString::fromLatin1(glyph)), QString::fromLatin1(caption));
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(QString::fromLatin1(caption));
        return a;
    };
    dxBarLargeButton1 = makeButton("dxBarLargeButton1", "Open card", "open");
    dxBarLargeButton2 = makeButton("dxBarLargeButton2", "Edit card", "edit");
    dxBarLargeButton3 = makeButton("dxBarLargeButton3", "Delete card", "delete");
    // The Edit action works as a toggle, so it is wired to toggled rather than triggered: down
    // enters editing, and up commits and posts. A setChecked made from code fires the same handler
    // unless it is blocked.
    dxBarLargeButton2->setCheckable(true);
    connect(dxBarLargeButton1, &QAction::triggered, this, [this] { RunGuarded([this] { dxBarLargeButton1Click(); }); });
    connect(dxBarLargeButton2, &QAction::toggled, this,
            [this](bool down) { RunGuarded([this, down] { dxBarLargeButton2Click(down); }); });
    connect(dxBarLargeButton3, &QAction::triggered, this, [this] { RunGuarded([this] { dxBarLargeButton3Click(); }); });
    layout->addWidget(CardsToolbar);

    proxy_ = new CardsProxyModel(this);
    proxy_->setSourceModel(model_.get());
    // Column -1 matches the filter text against every column. The filter narrows the shared proxy,
    // so text typed on the card tab also narrows the table.
    proxy_->setFilterKeyColumn(-1);
    proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // A single selection model shared by both views keeps one current patient across the tabs;
    // CurrentRow and CurrentValue read it.
    selection_ = new QItemSelectionModel(proxy_, this);

    Pages = new QTabWidget(body);
    Pages->setObjectName(QStringLiteral("cxGrid1"));

    cxGrid1DBTableView1 = new CardsTableView;
    cxGrid1DBTableView1->setObjectName(QStringLiteral("cxGrid1DBTableView1"));
    cxGrid1DBTableView1->setModel(proxy_);
    cxGrid1DBTableView1->setItemDelegate(new CardsEditDelegate(model_.get(), cxGrid1DBTableView1));
    cxGrid1DBTableView1->setSelectionModel(selection_);
    cxGrid1DBTableView1->setSelectionMode(QAbstractItemView::SingleSelection);
    cxGrid1DBTableView1->setAlternatingRowColors(true);
    cxGrid1DBTableView1->verticalHeader()->setVisible(true); // the row indicator
    cxGrid1DBTableView1->verticalHeader()->setDefaultSectionSize(22);
    cxGrid1DBTableView1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    cxGrid1DBTableView1->horizontalHeader()->setStretchLastSection(true);
    cxGrid1DBTableView1->setSortingEnabled(true);
    // Column -1 leaves the rows in the source model's order until a header is clicked.
    cxGrid1DBTableView1->sortByColumn(-1, Qt::AscendingOrder);
    QStringList shown;
    for (const char* c : kTableColumns)
        shown << QString::fromLatin1(c);
    // Columns are matched by name, so the order of kTableColumns does not decide the order of the
    // columns.
    for (int c = 0; c < model_->columnCount(); ++c) {
        const QString field = model_->record().fieldName(c);
        cxGrid1DBTableView1->setColumnHidden(c, !shown.contains(field));
    }
    Pages->addTab(cxGrid1DBTableView1, QStringLiteral("Tabular view"));

    auto* cardPage = new QWidget;
    auto* cardLayout = new QVBoxLayout(cardPage);
    cardLayout->setContentsMargins(4, 4, 4, 4);
    FilterBox = new QLineEdit;
    FilterBox->setObjectName(QStringLiteral("FilterBox"));
    FilterBox->setPlaceholderText(QStringLiteral("Filter"));
    FilterBox->setClearButtonEnabled(true);
    connect(FilterBox, &QLineEdit::textChanged, proxy_, &QSortFilterProxyModel::setFilterFixedString);
    cardLayout->addWidget(FilterBox);
    cxGrid1DBCardView1 = new QListView;
    cxGrid1DBCardView1->setObjectName(QStringLiteral("cxGrid1DBCardView1"));
    cxGrid1DBCardView1->setViewMode(QListView::IconMode);
    cxGrid1DBCardView1->setFlow(QListView::LeftToRight);
    cxGrid1DBCardView1->setWrapping(true);
    cxGrid1DBCardView1->setResizeMode(QListView::Adjust);
    cxGrid1DBCardView1->setMovement(QListView::Static);
    cxGrid1DBCardView1->setSpacing(4);
    cxGrid1DBCardView1->setUniformItemSizes(true);
    cxGrid1DBCardView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid1DBCardView1->setItemDelegate(new CardDelegate(cxGrid1DBCardView1));
    cxGrid1DBCardView1->setModel(proxy_);
    // The list shows one item per proxy row, anchored at the code column; CardDelegate reads the
    // other fields from that row's siblings.
    cxGrid1DBCardView1->setModelColumn(model_->fieldIndex(QStringLiteral("code")));
    cxGrid1DBCardView1->setSelectionModel(selection_);
    cardLayout->addWidget(cxGrid1DBCardView1);
    Pages->addTab(cardPage, QStringLiteral("Card View"));
    layout->addWidget(Pages, 1);
    setWidget(body);

    cxGrid1DBTableView1->resizeColumnsToContents();
    // The form starts read-only, with whole-row selection and no edit triggers.
    SetEditing(false);
    if (proxy_->rowCount() > 0)
        SetCurrentRow(0);
}

TCardsForm::~TCardsForm() = default;

// Returns 0 once FormClose has freed the proxy.
int TCardsForm::RowCount() const { return proxy_ ? proxy_->rowCount() : 0; }

void TCardsForm::SetCurrentRow(int row)
{
    // Row numbers are proxy rows, that is, after sorting and filtering. The Rows flag spreads the
    // selection across the whole row.
    const QModelIndex i = proxy_->index(row, model_->fieldIndex(QStringLiteral("code")));
    selection_->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

int TCardsForm::CurrentRow() const
{
    if (!selection_)
        return -1;
    const QModelIndex i = selection_->currentIndex();
    if (i.isValid())
        return i.row();
    // With no current index but some rows shown, the first shown row counts as current. The result
    // is -1 only when nothing is shown or after FormClose.
    return proxy_->rowCount() > 0 ? 0 : -1;
}

QVariant TCardsForm::CurrentValue(const QString& column) const
{
    const int row = CurrentRow();
    // An invalid row (-1) or an unknown column yields an invalid QVariant. EditRole bypasses the
    // birthdate formatting.
    return proxy_->data(proxy_->index(row, model_->fieldIndex(column)), Qt::EditRole);
}

void TCardsForm::SetEditing(bool on)
{
    proxy_->SetEditable(on);
    if (on) {
        cxGrid1DBTableView1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                             QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
        cxGrid1DBTableView1->setSelectionBehavior(QAbstractItemView::SelectItems);
    } else {
        cxGrid1DBTableView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
        cxGrid1DBTableView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    }
}

void TCardsForm::dxBarLargeButton1Click()
{
    if (RowCount() == 0)
        return;
    const int code = CurrentValue(QStringLiteral("code")).toInt();
    const QString name = CurrentValue(QStringLiteral("name")).toString() + QLatin1Char(' ') +
                         CurrentValue(QStringLiteral("surname")).toString();
    repaint();
    struct CloseAfter {
        TCardsForm* form;
        // The destructor closes the form on every way out of this function, including when
        // OpenPatientCard throws or is not set.
        ~CloseAfter() { form->close(); }
    } closeAfter{this};
    if (context_.OpenPatientCard)
        context_.OpenPatientCard(code, name);
}

void TCardsForm::dxBarLargeButton2Click(bool down)
{
    // When the handler is called with a state other than the button's, the button is synced under
    // a QSignalBlocker so that toggled does not re-enter this handler.
    if (dxBarLargeButton2->isChecked() != down) {
        const QSignalBlocker block(dxBarLargeButton2);
        dxBarLargeButton2->setChecked(down);
    }
    if (down) {
        SetEditing(true);
        return;
    }
    // The open editor is committed before editing is switched off and the model posted; otherwise
    // the last typed cell would not be saved.
    cxGrid1DBTableView1->CommitOpenEditor();
    SetEditing(false);
    model_->Post();
}

void TCardsForm::dxBarLargeButton3Click()
{
    if (RowCount() == 0)
        return;
    const QString code = CurrentValue(QStringLiteral("code")).toString();
    const QString question = QStringLiteral("Do you want to permanetly delete patient ") + code + QLatin1Char(' ') +
                             CurrentValue(QStringLiteral("name")).toString() + QLatin1Char(' ') +
                             CurrentValue(QStringLiteral("surname")).toString() + QLatin1Char('?');
    if (!Prompt().AskYesNo(question))
        return;
    // The id and code are captured before Post and Refresh, which may reorder the rows or move the
    // current index.
    const QVariant id = CurrentValue(QStringLiteral("id"));
    const QVariant storedCode = CurrentValue(QStringLiteral("code"));
    cxGrid1DBTableView1->CommitOpenEditor();
    try {
        // An edit still pending in the list is stored first; when it cannot be, nothing is
        // deleted either.
        model_->Post();
        DeleteCardRows(*context_.Data, id, storedCode);
    } catch (const DatabaseError& e) {
        // Rolled back: the card is whole, its windows and its folder untouched.
        Prompt().Error(DeleteFailureText(*context_.Data,
                                         QStringLiteral("The card of patient ") + code +
                                             QStringLiteral(" was not deleted, and nothing of it was removed"),
                                         e));
        return;
    }
    // This point is reached only after the rows were deleted; refreshing drops the card from both
    // views, and the first remaining row becomes current.
    model_->Refresh();
    if (proxy_->rowCount() > 0)
        SetCurrentRow(0);
    // A code that is not a whole number names no folder and no open card.
    const std::optional<int> number = ExactPatientCode(storedCode);
    if (!number)
        return;
    // The windows of the card close before its frames go.
    if (context_.Signals)
        emit context_.Signals->cardDeleted(*number);
    // Each entry of the returned list is a removal that failed, listed in the warning; an empty
    // list means the folder went completely.
    const std::vector<RemovalFailure> left = RemovePatientFolder(*number);
    if (left.empty())
        return;
    Prompt().Warning(QStringLiteral("The card of patient ") + code +
                     QStringLiteral(" was deleted, but the following could not be removed from its frame folder ") +
                     QDir::toNativeSeparators(AppPaths::PatientDir(*number)) + QStringLiteral(":\n") +
                     RemovalFailuresText(left));
}

void TCardsForm::FormClose()
{
    // The pending cell edit is committed and posted before teardown. The views are then detached
    // before the selection model and proxy are deleted, and the proxy goes before model_, whose
    // model it uses as its source. Afterwards RowCount returns 0 and CurrentRow returns -1.
    RunGuarded([this] {
        cxGrid1DBTableView1->CommitOpenEditor();
        if (model_)
            model_->Post();
    });
    cxGrid1DBTableView1->setModel(nullptr);
    cxGrid1DBCardView1->setModel(nullptr);
    delete selection_;
    selection_ = nullptr;
    delete proxy_;
    proxy_ = nullptr;
    model_.reset();
}
