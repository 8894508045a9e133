/*
 * Reads stored cards from the SQLite database (patient row, angio tracings of the LAO and RAO
 * views, IVUS catheter and per-frame wall contours) and gives the patient table as an editable Qt
 * model. Tdm owns one named Statement per query on MyEmbConnection1; each read opens a statement
 * on one card's rows through OpenRows, which closes it again on every way out. LoadAngioView and
 * LoadIvusContours read strictly and throw on damaged data, while ReadStoredCard keeps what is
 * readable, gathers warnings and leaves frame placement to ContoursByFrame. The multi-statement
 * reads run inside a Transaction that is committed only after the last read, so a throw rolls it
 * back and settles the connection.
 */
#include "app/data.h"

#include "app/errors.h"
#include "study/point_list.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

namespace {

// Pairs of column name and header caption; the constructor captions only the columns the patient
// table really has (fieldIndex >= 0), so a missing column is skipped rather than failing.
const QString kPatientColumnsCaptions[][2] = {
    {"code", "Code"}, {"surname", "Surname"}, {"name", "Name"}, {"sex", "Gender"},
    {"birthdate", "Birthdate"}, {"hematocrit", "Hematocrit"}, {"glucose", "Glucose"},
    {"urea", "Urea"}, {"creatinine", "Creatinine"}, {"triglycerides", "Triglycerides"},
    {"cholesterol", "Cholesterol"}, {"LDC-C", "LDC-C"}, {"HDL-C", "HDL-C"},
};

// The columns of one wall's rows.
struct WallColumns {
    // Used only in user messages, such as "The stored outer wall of frame 3 of card 12 ...".
    const char* wall;  // "outer" or "inner"
    QString x, y, userX, userY;
};

// userX and userY hold the initial points, which only LoadWalls reads (ReadWallRow with initial
// true); ReadWallRows reads the shown points alone.
const WallColumns kOuterColumns{"outer", QStringLiteral("outerWallX"), QStringLiteral("outerWallY"),
                                QStringLiteral("userOuterWallX"), QStringLiteral("userOuterWallY")};
const WallColumns kInnerColumns{"inner", QStringLiteral("innerWallX"), QStringLiteral("innerWallY"),
                                QStringLiteral("userInnerWallX"), QStringLiteral("userInnerWallY")};

// A statement opened on one card's rows (`key` = the card code) and closed again on
// every way out of the scope.
class OpenRows {
public:
    // Binds the card code to the parameter `key` and opens the statement before any row is read;
    // the destructor closes it even when a ConversionError leaves the scope, so the next OpenRows
    // on the same shared statement binds and opens afresh.
    OpenRows(Statement& q, const QString& key, int code) : q_(q)
    {
        q.Param(key, code);
        q.Open();
    }
    ~OpenRows() { q_.Close(); }
    OpenRows(const OpenRows&) = delete;
    OpenRows& operator=(const OpenRows&) = delete;

private:
    Statement& q_;
};

std::string Text(const Statement& q, const QString& column) { return q.FieldByName(column).AsString().toStdString(); }

// A point list stored in the columns x and y of the current row. A damaged one throws
// ConversionError "<x or y or x/y>: <why>", naming the column at fault (both when the two
// lists differ in length).
WallContour ReadPoints(const Statement& q, const QString& x, const QString& y, EmptyText empty)
{
    // When the pair fails, each list is parsed paired with itself to find the one at fault: if x
    // alone fails, x is named (y is not tried); if only y fails, y is named; if both parse alone,
    // the fault lies between them and both are named, e.g. an x list of three values with a y list
    // of two gives "outerWallX/outerWallY: <why>".
    const std::string xText = Text(q, x), yText = Text(q, y);
    try {
        return ParsePointList(xText, yText, empty);
    } catch (const ConversionError& e) {
        QString column = x + QLatin1Char('/') + y;
        try {
            ParsePointList(xText, xText, empty);
            try {
                ParsePointList(yText, yText, empty);
            } catch (const ConversionError&) {
                column = y;
            }
        } catch (const ConversionError&) {
            column = x;
        }
        throw ConversionError(column.toStdString() + ": " + e.what());
    }
}

// A whole number of the current row that must fit `int` (null reads 0); empty when the
// stored value is not such a number.
std::optional<int> ReadWholeNumber(const Statement& q, const QString& column)
{
    // Going through double accepts a whole number stored as text or as a real (3.0 reads 3), while
    // 2.5 fails the trunc test and 3e9 fails the int range. A null reads 0, so callers that need a
    // real value test IsNull themselves.
    const QVariant v = q.FieldByName(column).Value();
    if (v.isNull())
        return 0;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok || !std::isfinite(d) || d != std::trunc(d) || d < std::numeric_limits<int>::min() ||
        d > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(d);
}

std::string CardText(int code) { return "card " + std::to_string(code); }

// Frame k as the user counts it (k + 1), without overflow.
std::string FrameText(int k) { return std::to_string(static_cast<long long>(k) + 1); }

// One wall row of the current statement row: its frame and its shown points, and with
// `initial` also its initial (user) points. Throws ConversionError naming the card, the
// wall, the frame (counted from 1) and the column.
struct WallRowRead {
    int frame = 0;
    WallContour shown;
    WallContour initial;
};

WallRowRead ReadWallRow(const Statement& q, int code, const WallColumns& c, bool initial)
{
    WallRowRead row;
    // ReadWholeNumber turns a null frame into 0, so the IsNull test is needed to reject it instead
    // of filing the row under frame 0 (shown as frame 1); the row's id is named because there is
    // no frame number to name.
    const std::optional<int> frame = ReadWholeNumber(q, QStringLiteral("frame"));
    if (!frame || q.FieldByName(QStringLiteral("frame")).IsNull())
        throw ConversionError("A stored " + std::string(c.wall) + " wall row of " + CardText(code) + " (id " +
                              q.FieldByName(QStringLiteral("id")).AsString().toStdString() +
                              ") has no valid frame number");
    row.frame = *frame;
    // Any point error is rewrapped with the wall, the frame counted from 1 and the card, keeping
    // ReadPoints' column text inside the parentheses.
    try {
        row.shown = ReadPoints(q, c.x, c.y, EmptyText::Damaged);
        if (initial)
            row.initial = ReadPoints(q, c.userX, c.userY, EmptyText::Damaged);
    } catch (const ConversionError& e) {
        throw ConversionError("The stored " + std::string(c.wall) + " wall of frame " + FrameText(row.frame) + " of " +
                              CardText(code) + " cannot be read (" + e.what() + ")");
    }
    return row;
}

// The readable rows of one wall under the rule of StoredCard.
void ReadWallRows(Statement& q, int code, const WallColumns& c, std::vector<StoredWallRow>& out,
                  std::vector<std::string>& warnings)
{
    // A row is kept even when unusable (points unreadable or empty) so that it still counts in
    // perFrame: a frame stored twice is dropped even when only one of its rows could be read.
    struct Row {
        int frame;
        bool usable;
        WallContour points;
    };
    std::vector<Row> rows;
    std::map<int, int> perFrame;
    {
        const OpenRows open(q, QStringLiteral("patientID"), code);
        for (q.First(); !q.Eof(); q.Next()) {
            WallRowRead read;
            try {
                read = ReadWallRow(q, code, c, false);
            } catch (const ConversionError& e) {
                // The frame is read again to pick the warning: a row without a valid frame cannot
                // be tied to any frame and is dropped outright, while a row with a frame but
                // unreadable points marks that frame as left out and counts toward its duplicates.
                const std::optional<int> frame = ReadWholeNumber(q, QStringLiteral("frame"));
                if (!frame || q.FieldByName(QStringLiteral("frame")).IsNull()) {
                    warnings.push_back(std::string(e.what()) + "; the row is left out.");
                    continue;
                }
                warnings.push_back(std::string(e.what()) + "; frame " + FrameText(*frame) + " is left out.");
                rows.push_back({*frame, false, {}});
                ++perFrame[*frame];
                continue;
            }
            // A row whose points parse but are empty is unusable too, with its own warning; its
            // frame still counts in perFrame.
            const bool empty = read.shown.empty();
            if (empty)
                warnings.push_back("The stored " + std::string(c.wall) + " wall of frame " + FrameText(read.frame) +
                                   " of " + CardText(code) + " holds no point; frame " + FrameText(read.frame) +
                                   " is left out.");
            rows.push_back({read.frame, !empty, std::move(read.shown)});
            ++perFrame[read.frame];
        }
    }
    // std::map walks frames in ascending order, so duplicate warnings come out in frame order. For
    // example frame 4 stored in two rows gives one warning "is stored 2 times" and neither row
    // reaches `out`, even if both are readable.
    for (const auto& [frame, count] : perFrame)
        if (count > 1)
            warnings.push_back("The " + std::string(c.wall) + " wall of frame " + FrameText(frame) + " of " +
                               CardText(code) + " is stored " + std::to_string(count) + " times; frame " +
                               FrameText(frame) + " is left out.");
    // Output follows statement order and holds only frames stored exactly once whose one row is
    // usable, so each frame appears at most once in `out`.
    for (Row& row : rows)
        if (row.usable && perFrame[row.frame] == 1)
            out.push_back({row.frame, std::move(row.points)});
}

// Appends rather than replaces, so the callers' lists keep what they held before and gather points
// across calls.
void AppendPoints(WallContour& to, const WallContour& from) { to.insert(to.end(), from.begin(), from.end()); }

// The strict reader: any ConversionError from ReadWallRow passes on to the caller, and rows of the
// same frame are joined into that frame's list (ReadWallRows drops such frames instead). Both
// lists must already be sized by the caller; a frame outside either one is recorded in `skipped`
// when it is given and throws ListIndexError otherwise, e.g. frame 10 with ten frames sized.
void LoadWalls(Statement& q, int code, const WallColumns& c, FrameContourList& shown, FrameContourList& initial,
               std::vector<int>* skipped)
{
    const OpenRows open(q, QStringLiteral("patientID"), code);
    // Starts at the row that Open leaves current; there is no First call here.
    for (; !q.Eof(); q.Next()) {
        const WallRowRead row = ReadWallRow(q, code, c, true);
        const int k = row.frame;
        if (k < 0 || static_cast<std::size_t>(k) >= shown.size() || static_cast<std::size_t>(k) >= initial.size()) {
            if (!skipped)
                throw ListIndexError("List index out of bounds (" + std::to_string(k) + ")");
            skipped->push_back(k);
            continue;
        }
        AppendPoints(shown[k], row.shown);
        AppendPoints(initial[k], row.initial);
    }
}

// Reads the tracing of one view from the current row of the angio statement.
StoredTracing ReadTracing(const Statement& q, AngioView view, int code)
{
    // The prefix picks the view's columns, e.g. LAO lumenA reads LlumenAX and LlumenAY.
    const QString p = view == AngioView::LAO ? QStringLiteral("L") : QStringLiteral("R");
    StoredTracing t;
    const std::optional<int> frame =
        ReadWholeNumber(q, view == AngioView::LAO ? QStringLiteral("LAOframe") : QStringLiteral("RAOframe"));
    // A null frame and one that is not a whole int both read 0, with no warning.
    t.frame = frame.value_or(0);
    const char* kinds[4] = {"catheter", "lumenA", "lumenB", "width"};
    WallContour* lists[4] = {&t.catheter, &t.lumenA, &t.lumenB, &t.width};
    // The four lists are read in this order, and the first one that fails stops the read with a
    // message naming the view, the kind and the card.
    for (int i = 0; i < 4; ++i) {
        const QString base = p + QLatin1String(kinds[i]);
        try {
            *lists[i] = ReadPoints(q, base + QLatin1Char('X'), base + QLatin1Char('Y'), EmptyText::NoPoints);
        } catch (const ConversionError& e) {
            throw ConversionError(std::string("The stored ") + (view == AngioView::LAO ? "LAO " : "RAO ") + kinds[i] +
                                  " tracing of " + CardText(code) + " cannot be read (" + e.what() + ")");
        }
    }
    return t;
}

} // namespace

// ---------------------------------------------------------------------------------------
PatientsModel::PatientsModel(QObject* parent, const QSqlDatabase& db, const QString& select_text)
    : QSqlTableModel(parent, db), select_text_(select_text)
{
    // With OnRowChange an edit is written to the table when the current row changes; Post submits
    // whatever is still pending.
    setEditStrategy(QSqlTableModel::OnRowChange);
    setTable(QStringLiteral("patient"));
    // setTable reports failure only through lastError (for instance when there is no patient
    // table), so the error is turned into a throw here.
    if (lastError().isValid())
        throw DatabaseError(lastError().text().toStdString());
    for (const auto& cc : kPatientColumnsCaptions) {
        const int c = fieldIndex(cc[0]);
        if (c >= 0)
            setHeaderData(c, Qt::Horizontal, cc[1]);
    }
}

// select() builds its query from selectStatement(), so the model runs select_text_ as given;
// setFilter and setSort do not change what is selected.
QString PatientsModel::selectStatement() const { return select_text_; }

QVariant PatientsModel::data(const QModelIndex& index, int role) const
{
    const QVariant v = QSqlTableModel::data(index, role);
    if (!index.isValid())
        return v;
    // The birthdate is stored as text; its first ten characters are read as an ISO date, so
    // "1970-05-31" and a longer text that starts with it both give a QDate for display and for
    // editors, while unparsable text is shown as stored and an empty value shows blank.
    if ((role == Qt::DisplayRole || role == Qt::EditRole) && index.column() == fieldIndex(QStringLiteral("birthdate"))) {
        if (v.isNull() || v.toString().isEmpty())
            return {};
        const QString s = v.toString();
        QDate d = QDate::fromString(s.left(10), Qt::ISODate);
        return d.isValid() ? QVariant(d) : v;
    }
    // Only the display changes: "m" or "F" with any case and surrounding spaces shows Male or
    // Female, other values show as stored, and EditRole still hands editors the stored letter.
    if (role == Qt::DisplayRole && index.column() == fieldIndex(QStringLiteral("sex"))) {
        const QString s = v.toString().trimmed().toLower();
        if (s == QLatin1String("m"))
            return QStringLiteral("Male");
        if (s == QLatin1String("f"))
            return QStringLiteral("Female");
    }
    return v;
}

bool PatientsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Takes a QDate or text whose first ten characters are an ISO date and stores the ISO text;
    // anything else is stored as null, so an unparsable entry clears the birthdate.
    if (index.isValid() && index.column() == fieldIndex(QStringLiteral("birthdate")) && role == Qt::EditRole) {
        QDate d = value.toDate();
        if (!d.isValid())
            d = QDate::fromString(value.toString().left(10), Qt::ISODate);
        return QSqlTableModel::setData(index, d.isValid() ? QVariant(d.toString(Qt::ISODate)) : QVariant(), role);
    }
    return QSqlTableModel::setData(index, value, role);
}

void PatientsModel::Refresh()
{
    // The driver can hand rows over in batches; fetching until canFetchMore is false makes
    // rowCount cover the whole table.
    if (!select())
        throw SqlFailure(lastError());
    while (canFetchMore())
        fetchMore();
}

void PatientsModel::Post()
{
    // Nothing is submitted when no edit is pending; a failed submit throws with the driver's text.
    if (isDirty() && !submitAll())
        throw SqlFailure(lastError());
}

// ---------------------------------------------------------------------------------------
Tdm::Tdm(QObject* owner)
    : QObject(owner),
      qGetAllPatients(MyEmbConnection1, "qGetAllPatients", "SELECT * FROM patient"),
      qGetPatient(MyEmbConnection1, "qGetPatient", "SELECT * FROM patient WHERE\r\ncode = :code", "patient"),
      qGetIVUS(MyEmbConnection1, "qGetIVUS", "SELECT * FROM ivus WHERE patientID = :patientID"),
      qInsertIVUS(MyEmbConnection1, "qInsertIVUS",
                  "INSERT INTO `ivus` (`patientID`, `telodiastolic`, `catheterCenterX`, `catheterCenterY`, "
                  "`catheterEdgeX`, `catheterEdgeY`) values (:patientID, :telodiastolic, :catheterCenterX, "
                  ":catheterCenterY, :catheterEdgeX, :catheterEdgeY);"),
      qUpdateIVUS(MyEmbConnection1, "qUpdateIVUS",
                  "UPDATE `ivus` SET `patientID`=:patientID,`telodiastolic`=:telodiastolic,"
                  "`catheterCenterX`=:catheterCenterX,`catheterCenterY`=:catheterCenterY,"
                  "`catheterEdgeX`=:catheterEdgeX,`catheterEdgeY`=:catheterEdgeY where `patientID`=:patientID;"),
      qGetANGIO(MyEmbConnection1, "qGetANGIO", "SELECT * FROM angio WHERE patientID = :patientID"),
      qInsertANGIO(MyEmbConnection1, "qInsertANGIO",
                   "insert into `angio`(`patientID`,`LcatheterX`,`LcatheterY`,`LlumenAX`,`LlumenAY`,`LlumenBX`,"
                   "`LlumenBY`,`LwidthX`,`LwidthY`,`RcatheterX`,`RcatheterY`,`RlumenAX`,`RlumenAY`,`RlumenBX`,"
                   "`RlumenBY`,`RwidthX`,`RwidthY`,`LAOframe`,`RAOframe`) values (:patientID,:LcatheterX,"
                   ":LcatheterY,:LlumenAX,:LlumenAY,:LlumenBX,:LlumenBY,:LwidthX,:LwidthY,:RcatheterX,"
                   ":RcatheterY,:RlumenAX,:RlumenAY,:RlumenBX,:RlumenBY,:RwidthX,:RwidthY,:LAOframe,:RAOframe);"),
      qUpdateANGIO(MyEmbConnection1, "qUpdateANGIO",
                   "update `angio` set `LcatheterX`=:LcatheterX,`LcatheterY`=:LcatheterY,`LlumenAX`=:LlumenAX,"
                   "`LlumenAY`=:LlumenAY,`LlumenBX`=:LlumenBX,`LlumenBY`=:LlumenBY,`LwidthX`=:LwidthX,"
                   "`LwidthY`=:LwidthY,`RcatheterX`=:RcatheterX,`RcatheterY`=:RcatheterY,`RlumenAX`=:RlumenAX,"
                   "`RlumenAY`=:RlumenAY,`RlumenBX`=:RlumenBX,`RlumenBY`=:RlumenBY,`RwidthX`=:RwidthX,"
                   "`RwidthY`=:RwidthY,`LAOframe`=:LAOframe,`RAOframe`=:RAOframe where `patientID`=:patientID;"),
      qInsertOuterWall(MyEmbConnection1, "qInsertOuterWall",
                       "INSERT INTO `outerWall` (`patientID`, `frame`, `telodiastolicFrame`, `outerWallX`, "
                       "`outerWallY`, `userOuterWallX`, `userOuterWallY`) values (:patientID, :frame, "
                       ":telodiastolicFrame, :outerWallX, :outerWallY, :userOuterWallX, :userOuterWallY);"),
      qInsertInnerWall(MyEmbConnection1, "qInsertInnerWall",
                       "INSERT INTO `innerWall` (`patientID`, `frame`, `telodiastolicFrame`, `innerWallX`, "
                       "`innerWallY`, `userInnerWallX`, `userInnerWallY`) values (:patientID, :frame, "
                       ":telodiastolicFrame, :innerWallX, :innerWallY, :userInnerWallX, :userInnerWallY);"),
      qDeleteOuterWall(MyEmbConnection1, "qDeleteOuterWall", "DELETE FROM `outerWall` WHERE `patientID`=:patientID;"),
      qDeleteInnerWall(MyEmbConnection1, "qDeleteInnerWall", "DELETE FROM `innerWall` WHERE `patientID`=:patientID;"),
      qGetOuterWall(MyEmbConnection1, "qGetOuterWall", "SELECT * FROM outerWall WHERE patientID = :patientID"),
      qGetInnerWall(MyEmbConnection1, "qGetInnerWall", "SELECT * FROM innerWall WHERE patientID = :patientID"),
      qGetOuterWallDesc(MyEmbConnection1, "qGetOuterWallDesc",
                        "SELECT * FROM outerWall WHERE patientID = :patientID ORDER BY id"),
      qGetInnerWallDesc(MyEmbConnection1, "qGetInnerWallDesc",
                        "SELECT * FROM innerWall WHERE patientID = :patientID ORDER BY id"),
      qGetAllVessel(MyEmbConnection1, "qGetAllVessel", "SELECT * FROM vessel"),
      qGetAllPhase(MyEmbConnection1, "qGetAllPhase", "SELECT * FROM phase"),
      qGetAllExamination(MyEmbConnection1, "qGetAllExamination", "SELECT * FROM examination"),
      qGetAllIntervention(MyEmbConnection1, "qGetAllIntervention", "SELECT * FROM intervention"),
      qDeletePatient(MyEmbConnection1, "qDeletePatient", "DELETE FROM `patient` WHERE `id`=:id;"),
      qDeleteIVUS(MyEmbConnection1, "qDeleteIVUS", "DELETE FROM `ivus` WHERE `patientID`=:patientID;"),
      qDeleteANGIO(MyEmbConnection1, "qDeleteANGIO", "DELETE FROM `angio` WHERE `patientID`=:patientID;")
{
    // All statements are built in the initializer list, so a Tdm can be made only as
    // MyEmbConnection1 allows; the statement text is fixed at this point.
    setObjectName(QStringLiteral("dm"));
}

Tdm::~Tdm() = default;

std::vector<Statement*> Tdm::AllStatements()
{
    // Lists the same statements the constructor builds, in the same order; a statement added to
    // Tdm has to be added here as well to be reached through this list.
    return {&qGetAllPatients, &qGetPatient, &qGetIVUS, &qInsertIVUS, &qUpdateIVUS, &qGetANGIO, &qInsertANGIO,
            &qUpdateANGIO, &qInsertOuterWall, &qInsertInnerWall, &qDeleteOuterWall, &qDeleteInnerWall,
            &qGetOuterWall, &qGetInnerWall, &qGetOuterWallDesc, &qGetInnerWallDesc, &qGetAllVessel,
            &qGetAllPhase, &qGetAllExamination, &qGetAllIntervention, &qDeletePatient, &qDeleteIVUS, &qDeleteANGIO};
}

std::unique_ptr<PatientsModel> Tdm::NewPatientsModel(QObject* parent)
{
    // The model is given qGetAllPatients' SQL, so it shows the same rows as that statement;
    // Database() throws DatabaseError when the connection is not open.
    return std::make_unique<PatientsModel>(parent, MyEmbConnection1.Database(), qGetAllPatients.SQL());
}

int Tdm::LoadAngioView(AngioView view, int code, WallContour& catheter, WallContour& lumenA, WallContour& lumenB,
                       WallContour& width)
{
    // The tracing is read into a local copy and the statement closed before anything is appended,
    // so a ConversionError leaves the caller's four lists as they were.
    StoredTracing read;
    {
        const OpenRows open(qGetANGIO, QStringLiteral("patientID"), code);
        // Returns 0 with no angio row, the same value a row with a null or invalid frame gives.
        if (qGetANGIO.Eof())
            return 0;
        read = ReadTracing(qGetANGIO, view, code);
    }
    AppendPoints(catheter, read.catheter);
    AppendPoints(lumenA, read.lumenA);
    AppendPoints(lumenB, read.lumenB);
    AppendPoints(width, read.width);
    return read.frame;
}

void Tdm::LoadIvusContours(int code, PixelPoint& centre, PixelPoint& edge, FrameContourList& outer,
                           FrameContourList& inner, FrameContourList& userOuter, FrameContourList& userInner,
                           std::vector<int>* skippedFrames)
{
    // Without an IVUS row the function returns before Commit and the transaction is rolled back;
    // the wall tables are then not read at all, as in ReadStoredCard. The catheter points are
    // taken as AsInteger gives them, without the range test ReadStoredCard applies.
    Transaction read(MyEmbConnection1);
    {
        const OpenRows open(qGetIVUS, QStringLiteral("patientID"), code);
        if (qGetIVUS.Eof())
            return;
        centre = {qGetIVUS.FieldByName(QStringLiteral("catheterCenterX")).AsInteger(),
                  qGetIVUS.FieldByName(QStringLiteral("catheterCenterY")).AsInteger()};
        edge = {qGetIVUS.FieldByName(QStringLiteral("catheterEdgeX")).AsInteger(),
                qGetIVUS.FieldByName(QStringLiteral("catheterEdgeY")).AsInteger()};
    }
    LoadWalls(qGetOuterWall, code, kOuterColumns, outer, userOuter, skippedFrames);
    LoadWalls(qGetInnerWall, code, kInnerColumns, inner, userInner, skippedFrames);
    read.Commit();
}

double Tdm::ReadPixelSpacing(int code)
{
    const OpenRows open(qGetPatient, QStringLiteral("code"), code);
    // Returns 0.0 when the patient table has no row with that code.
    return qGetPatient.Eof() ? 0.0 : qGetPatient.FieldByName(QStringLiteral("pixelSpacing")).AsFloat();
}

StoredCard Tdm::ReadStoredCard(int code)
{
    StoredCard card;
    card.code = code;
    // Commit comes only after every read; a ConversionError, for instance from ReadTracing for a
    // damaged angio row, leaves through the Transaction destructor, which rolls back and settles.
    Transaction read(MyEmbConnection1);

    {
        const OpenRows open(qGetPatient, QStringLiteral("code"), code);
        card.hasPatientRow = !qGetPatient.Eof();
        if (card.hasPatientRow)
            card.pixelSpacing = qGetPatient.FieldByName(QStringLiteral("pixelSpacing")).AsFloat();
    }
    {
        const OpenRows open(qGetANGIO, QStringLiteral("patientID"), code);
        card.hasAngioRow = !qGetANGIO.Eof();
        if (card.hasAngioRow) {
            card.lao = ReadTracing(qGetANGIO, AngioView::LAO, code);
            card.rao = ReadTracing(qGetANGIO, AngioView::RAO, code);
        }
    }
    {
        const OpenRows open(qGetIVUS, QStringLiteral("patientID"), code);
        card.hasIvusRow = !qGetIVUS.Eof();
        if (card.hasIvusRow) {
            // A coordinate that is not a whole int, or lies beyond kMaxPointCoordinate either way,
            // rejects the point; a null coordinate reads 0 and passes. For example x stored as
            // 12.5 rejects the centre, and the warning quotes the stored text "12.5".
            const auto point = [](std::optional<int> x, std::optional<int> y) -> std::optional<PixelPoint> {
                if (!x || !y || *x < -kMaxPointCoordinate || *x > kMaxPointCoordinate || *y < -kMaxPointCoordinate ||
                    *y > kMaxPointCoordinate)
                    return std::nullopt;
                return PixelPoint{*x, *y};
            };
            const std::optional<PixelPoint> centre = point(ReadWholeNumber(qGetIVUS, QStringLiteral("catheterCenterX")),
                                                           ReadWholeNumber(qGetIVUS, QStringLiteral("catheterCenterY")));
            const std::optional<PixelPoint> edge = point(ReadWholeNumber(qGetIVUS, QStringLiteral("catheterEdgeX")),
                                                         ReadWholeNumber(qGetIVUS, QStringLiteral("catheterEdgeY")));
            if (centre)
                card.catheterCentre = *centre;
            else
                card.warnings.push_back("The stored catheter centre of " + CardText(code) + " (" +
                                        qGetIVUS.FieldByName(QStringLiteral("catheterCenterX")).AsString().toStdString() +
                                        ", " +
                                        qGetIVUS.FieldByName(QStringLiteral("catheterCenterY")).AsString().toStdString() +
                                        ") lies outside any image; it is taken as not set.");
            // Unlike the centre, an edge that is rejected leaves catheterEdge as it was, without a
            // warning.
            if (edge)
                card.catheterEdge = *edge;
        }
    }

    // Wall rows count only when the card has an IVUS row; the statements order rows by id, so
    // `out` keeps the order the rows were stored in.
    if (card.hasIvusRow) {
        ReadWallRows(qGetOuterWallDesc, code, kOuterColumns, card.outer, card.warnings);
        ReadWallRows(qGetInnerWallDesc, code, kInnerColumns, card.inner, card.warnings);
    }
    read.Commit();
    return card;
}

// Makes one list per frame from 0 to frameCount - 1, none when frameCount is 0 or negative. With
// frameCount 5 and rows of frames 2 and 7, frame 2's list gets that row's points and 7 goes to
// `outside`, or is dropped silently when `outside` is null; rows of one frame are appended in
// order into the same list.
FrameContourList ContoursByFrame(const std::vector<StoredWallRow>& rows, int frameCount, std::vector<int>* outside)
{
    FrameContourList contours(static_cast<std::size_t>(std::max(0, frameCount)));
    for (const StoredWallRow& row : rows) {
        if (row.frame < 0 || row.frame >= frameCount) {
            if (outside)
                outside->push_back(row.frame);
            continue;
        }
        AppendPoints(contours[static_cast<std::size_t>(row.frame)], row.points);
    }
    return contours;
}
