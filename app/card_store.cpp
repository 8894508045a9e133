/*
 * Stores a card's angio, ivus and wall rows through the shared prepared statements of Tdm, checks
 * what still holds a patient code, and turns database failures into the texts the user sees. Each
 * write runs inside a Transaction on MyEmbConnection1 and is committed only after every statement
 * has run. Each statement is used the same way: bind its parameters, execute or open it, then
 * close it. On any exception, every statement is closed before the error is rethrown. SaveCard and
 * DeleteFailureText both sort a DatabaseError with Connection::DescribeWriteFailure to choose the
 * reason and the remedy.
 */
#include "app/card_store.h"

#include "app/data.h"
#include "app/errors.h"
#include "app/paths.h"
#include "study/point_list.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <filesystem>
#include <limits>

namespace {

QString Text(const std::string& s) { return QString::fromStdString(s); }

// A sentence's opening put after a colon.
QString LowerFirst(const QString& s) { return s.isEmpty() ? s : s.front().toLower() + s.mid(1); }

// Binds each of the four point lists as two text parameters, named prefix, list and axis. For
// example, prefix "L" with the catheter list gives "LcatheterX" and "LcatheterY", so the statement
// must declare all eight names for each prefix.
void BindView(Statement& q, const QString& prefix, const AngioViewSnapshot& v)
{
    const std::pair<const char*, const WallContour*> lists[] = {
        {"catheter", &v.CatheterPoints}, {"lumenA", &v.LumenAPoints}, {"lumenB", &v.LumenBPoints}, {"width", &v.WidthPoints}};
    for (const auto& [name, points] : lists) {
        const auto [x, y] = PointListTexts(*points);
        q.Param(prefix + QLatin1String(name) + QLatin1Char('X'), Text(x));
        q.Param(prefix + QLatin1String(name) + QLatin1Char('Y'), Text(y));
    }
}

// Replaces every wall row of `code`. It first deletes them all, then inserts one row for each
// frame index k whose shown contour is not empty. Frames with empty contours are skipped, so the
// stored frame numbers can have gaps. Both statements run inside the caller's transaction.
void SaveWalls(Statement& del, Statement& ins, int code, const std::vector<std::uint32_t>& list,
               const FrameContourList& shown, const FrameContourList& initial, const QString& wall, const QString& userWall)
{
    del.Param(QStringLiteral("patientID"), QString::number(code));
    del.Execute();
    del.Close();
    for (std::size_t k = 0; k < shown.size(); ++k) {
        const WallContour& contour = shown[k];
        const std::size_t n = contour.size();
        if (n == 0)
            continue;
        // The initial contour has as many points as the shown one; one that is shorter
        // (never made by the IVUS window) is replaced by the shown contour.
        const WallContour& start = (k < initial.size() && initial[k].size() >= n) ? initial[k] : contour;
        const auto [x, y] = PointListTexts(contour);
        // Passes the shown contour's count n, so the user wall's texts are taken with the same
        // number of points as the shown wall.
        const auto [ux, uy] = PointListTexts(start, n);
        ins.Param(QStringLiteral("patientID"), code);
        ins.Param(QStringLiteral("frame"), static_cast<int>(k));
        // Cast to qlonglong because the value comes from a list of std::uint32_t, and it may not
        // fit in int.
        ins.Param(QStringLiteral("telodiastolicFrame"), static_cast<qlonglong>(AnalysedFrameFile(list, k)));
        ins.Param(wall + QLatin1Char('X'), Text(x));
        ins.Param(wall + QLatin1Char('Y'), Text(y));
        ins.Param(userWall + QLatin1Char('X'), Text(ux));
        ins.Param(userWall + QLatin1Char('Y'), Text(uy));
        ins.Execute();
        ins.Close();
    }
}

// Deletes, in one transaction, the ivus, angio, outerWall and innerWall rows of the stored
// `code` and, when `patientId` is given, the patient row of that id.
void DeleteRecordingRows(Tdm& dm, const QVariant& code, const QVariant* patientId)
{
    // Built before the try: if any statement throws, Commit below is never reached and the
    // transaction is left uncommitted.
    Transaction transaction(dm.MyEmbConnection1);
    try {
        for (Statement* q : {&dm.qDeleteIVUS, &dm.qDeleteANGIO, &dm.qDeleteOuterWall, &dm.qDeleteInnerWall}) {
            q->Param(QStringLiteral("patientID"), code);
            q->Execute();
            q->Close();
        }
        if (patientId) {
            dm.qDeletePatient.Param(QStringLiteral("id"), *patientId);
            dm.qDeletePatient.Execute();
            dm.qDeletePatient.Close();
        }
    } catch (...) {
        // Closes every statement of Tdm, not only the one that failed, so that no statement is
        // left open for its next user; the original error is then rethrown unchanged.
        for (Statement* s : dm.AllStatements())
            s->Close();
        throw;
    }
    transaction.Commit();
}

// Writes the rows of SaveCard in one transaction (rolled back and settled on a failure).
void WriteCard(Tdm& dm, int code, const std::vector<std::uint32_t>& endDiastolicFrames, const AngioSnapshot* angio,
               const IvusSnapshot* ivus);

} // namespace

// The base DatabaseError gets an empty message but keeps the driver's code. what() returns
// message_, which is built once here and owned by the object, so the pointer stays valid as long
// as the exception lives.
CardNotSaved::CardNotSaved(const QString& why, bool known, const QString& fix, const QString& journal, int code)
    : DatabaseError(std::string(), code), reason(why), reasonKnown(known), remedy(fix), unsettled(journal),
      message_(Text(QStringLiteral("the card"), QStringLiteral("It stays open")).toStdString())
{
}

const char* CardNotSaved::what() const noexcept { return message_.c_str(); }

// Known reason: reason "The disk is full", subject "the card", staysOpen "It stays open" and
// remedy "once space is freed on that disk" give "The disk is full: the card was not saved. It
// stays open, so that it can be saved once space is freed on that disk." Otherwise the subject is
// capitalised and the driver's text follows the colon.
QString CardNotSaved::Text(const QString& subject, const QString& staysOpen, const QString& more) const
{
    QString text;
    if (reasonKnown)
        text = reason + QStringLiteral(": ") + subject + QStringLiteral(" was not saved. ") + staysOpen +
               QStringLiteral(", so that it can be saved ") + remedy + QLatin1Char('.');
    else
        text = subject.front().toUpper() + subject.mid(1) + QStringLiteral(" was not saved: ") + reason +
               QStringLiteral(". ") + staysOpen + QLatin1Char('.');
    text += more;
    if (!unsettled.isEmpty())
        text += QLatin1Char('\n') + unsettled;
    return text;
}

void SaveCard(Tdm& dm, int code, const std::vector<std::uint32_t>& endDiastolicFrames, const AngioSnapshot* angio,
              const IvusSnapshot* ivus)
{
    // Neither window is open, so nothing is written and no transaction is started.
    if (!angio && !ivus)
        return;
    try {
        WriteCard(dm, code, endDiastolicFrames, angio, ivus);
    } catch (const DatabaseError& e) {
        // The transaction is undone by now (WriteCard's Transaction settles it).
        using Kind = Connection::WriteFailure::Kind;
        Connection& c = dm.MyEmbConnection1;
        const Connection::WriteFailure failure = c.DescribeWriteFailure(e);
        QString remedy;
        // Maps each failure kind to a remedy. Kind::Other leaves the remedy empty and `known`
        // false, so Text falls back to the driver's text taken from e.what().
        switch (failure.kind) {
        case Kind::DiskFull:
        case Kind::NoNewFile: remedy = QStringLiteral("once space is freed on that disk"); break;
        case Kind::Unwritable: remedy = QStringLiteral("once the workstation can write there"); break;
        case Kind::InUse: remedy = QStringLiteral("again once that program lets it go"); break;
        case Kind::Other: break;
        }
        const bool known = failure.kind != Kind::Other;
        throw CardNotSaved(known ? failure.reason : QString::fromStdString(e.what()), known, remedy,
                           c.UnsettledWriteText(QStringLiteral("save")), e.Code());
    }
}

namespace {

void WriteCard(Tdm& dm, int code, const std::vector<std::uint32_t>& endDiastolicFrames, const AngioSnapshot* angio,
               const IvusSnapshot* ivus)
{
    Transaction transaction(dm.MyEmbConnection1);
    try {
        if (angio) {
            dm.qGetANGIO.Param(QStringLiteral("patientID"), code);
            dm.qGetANGIO.Open();
            // The row count decides between insert and update, so a card gets exactly one angio
            // row whether or not it was saved before.
            const int rows = dm.qGetANGIO.RecordCount();
            dm.qGetANGIO.Close();
            Statement& q = rows == 0 ? dm.qInsertANGIO : dm.qUpdateANGIO;
            q.Param(QStringLiteral("patientID"), code);
            BindView(q, QStringLiteral("L"), angio->LAO);
            BindView(q, QStringLiteral("R"), angio->RAO);
            q.Param(QStringLiteral("LAOframe"), angio->LAO.FrameNumber);
            q.Param(QStringLiteral("RAOframe"), angio->RAO.FrameNumber);
            q.Execute();
            q.Close();
        }
        if (ivus) {
            dm.qGetIVUS.Param(QStringLiteral("patientID"), code);
            dm.qGetIVUS.Open();
            const int rows = dm.qGetIVUS.RecordCount();
            const QString telodiastolic = rows ? dm.qGetIVUS.FieldByName(QStringLiteral("telodiastolic")).AsString() : QString();
            dm.qGetIVUS.Close();
            Statement& q = rows == 0 ? dm.qInsertIVUS : dm.qUpdateIVUS;
            q.Param(QStringLiteral("patientID"), code);
            q.Param(QStringLiteral("telodiastolic"), telodiastolic.isNull() ? QStringLiteral("") : telodiastolic);
            q.Param(QStringLiteral("catheterCenterX"), ivus->CatheterCentre.x);
            q.Param(QStringLiteral("catheterCenterY"), ivus->CatheterCentre.y);
            q.Param(QStringLiteral("catheterEdgeX"), ivus->CatheterEdge.x);
            q.Param(QStringLiteral("catheterEdgeY"), ivus->CatheterEdge.y);
            q.Execute();
            q.Close();
            // The ivus row is written first; each SaveWalls call then deletes and rewrites its
            // whole wall table for the code.
            SaveWalls(dm.qDeleteOuterWall, dm.qInsertOuterWall, code, endDiastolicFrames, ivus->OuterWalls,
                      ivus->UserOuterWalls, QStringLiteral("outerWall"), QStringLiteral("userOuterWall"));
            SaveWalls(dm.qDeleteInnerWall, dm.qInsertInnerWall, code, endDiastolicFrames, ivus->InnerWalls,
                      ivus->UserInnerWalls, QStringLiteral("innerWall"), QStringLiteral("userInnerWall"));
        }
    } catch (...) {
        for (Statement* s : dm.AllStatements())
            s->Close();
        throw;
    }
    transaction.Commit();
}

} // namespace

PatientCodeHolders FindPatientCodeHolders(Tdm& dm, int code)
{
    PatientCodeHolders holders;
    dm.qGetPatient.Param(QStringLiteral("code"), code);
    dm.qGetPatient.Open();
    // Only whether a row exists matters here; the row's contents are not read.
    holders.patientRow = dm.qGetPatient.RecordCount() > 0;
    dm.qGetPatient.Close();

    const std::pair<Statement*, const char*> checks[] = {
        {&dm.qGetIVUS, "ivus"}, {&dm.qGetANGIO, "angio"}, {&dm.qGetOuterWall, "outerWall"}, {&dm.qGetInnerWall, "innerWall"}};
    for (const auto& [q, table] : checks) {
        q->Param(QStringLiteral("patientID"), code);
        q->Open();
        if (q->RecordCount() > 0)
            holders.tables << QString::fromLatin1(table);
        q->Close();
    }
    const QString folder = AppPaths::PatientDir(code);
    // exists() follows a link, so a dangling link would read as absent; isSymLink makes anything
    // at that path count as holding the code.
    holders.folder = QFileInfo(folder).exists() || QFileInfo(folder).isSymLink();
    return holders;
}

bool PatientCodeInUse(Tdm& dm, int code) { return !FindPatientCodeHolders(dm, code).Free(); }

// Folder, and tables {"ivus", "angio"}, give "its frame folder F and its rows in the tables ivus,
// angio of the database D". With one table the word stays singular, and with nothing held the
// result is empty.
QString LeftoversText(Tdm& dm, int code, const PatientCodeHolders& holders)
{
    QStringList held;
    if (holders.folder)
        held << QStringLiteral("its frame folder ") + QDir::toNativeSeparators(AppPaths::PatientDir(code));
    if (!holders.tables.isEmpty())
        held << QStringLiteral("its rows in the table%1 %2 of the database %3")
                    .arg(holders.tables.size() > 1 ? QStringLiteral("s") : QString(),
                         holders.tables.join(QStringLiteral(", ")), QDir::toNativeSeparators(dm.MyEmbConnection1.File()));
    return held.join(QStringLiteral(" and "));
}

QString PatientCodeRefusal(Tdm& dm, int code) { return PatientCodeRefusal(dm, code, FindPatientCodeHolders(dm, code)); }

QString PatientCodeRefusal(Tdm& dm, int code, const PatientCodeHolders& holders)
{
    // A live patient row is checked before Free(), so its shorter refusal wins over any listing of
    // leftovers.
    if (holders.patientRow)
        return QStringLiteral("The code number corresponds to another patient");
    if (holders.Free())
        return {};
    return QStringLiteral("The code number %1 is not free: a deleted card still holds it with ").arg(code) +
           LeftoversText(dm, code, holders) + QStringLiteral(". A new card with this code would take them over.");
}

std::vector<RemovalFailure> RemoveCardLeftovers(Tdm& dm, int code)
{
    // The rows are removed first; if that throws a DatabaseError, the folder is left untouched.
    DeleteRecordingRows(dm, code, nullptr);
    return RemovePatientFolder(code);
}

std::vector<RemovalFailure> RemovePatientFolder(int code)
{
    return RemoveCardFolder(std::filesystem::path(AppPaths::PatientDataDir().toStdU16String()), code);
}

// Each entry starts with a newline, and mid(1) drops the first one. For example, 25 failures give
// 20 named lines plus "and 5 more.", and an empty list gives an empty string.
QString RemovalFailuresText(const std::vector<RemovalFailure>& left)
{
    constexpr std::size_t kNamed = 20;
    QString text;
    for (std::size_t i = 0; i < left.size() && i < kNamed; ++i)
        text += QLatin1Char('\n') + QDir::toNativeSeparators(QString::fromStdU16String(left[i].path.u16string())) +
                QStringLiteral(": ") + QString::fromLocal8Bit(left[i].reason.c_str());
    if (left.size() > kNamed)
        text += QStringLiteral("\nand %1 more.").arg(left.size() - kNamed);
    return text.mid(1);
}

std::optional<int> TypedPatientCode(const QString& text, QString& refusal)
{
    const QString range = QStringLiteral("code numbers are whole numbers from 0 to %1").arg(std::numeric_limits<int>::max());
    static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
    if (!wholeNumber.match(text).hasMatch()) {
        refusal = QStringLiteral("The code number \"%1\" is not a whole number: %2").arg(text, range);
        return std::nullopt;
    }
    // Leading zeros do not count: the digits from the first that is not 0.
    const bool minus = text.startsWith(QLatin1Char('-'));
    // Drops a leading sign character, then strips zeros: "+007" becomes "7", and "-000" becomes
    // "0", which is accepted as code 0 because minus only refuses a non-zero value.
    QString digits = text.mid(text.front().isDigit() ? 0 : 1);
    while (digits.size() > 1 && digits.front() == QLatin1Char('0'))
        digits.remove(0, 1);
    const bool zero = digits == QLatin1String("0");
    if (minus && !zero) {
        refusal = QStringLiteral("The code number %1 is negative: %2 (the workstation keeps negative numbers for "
                                 "\"no card\")").arg(text, range);
        return std::nullopt;
    }
    bool ok = false;
    // Eighteen digits always fit in qlonglong. Longer digit strings skip conversion and leave ok
    // false, so they are refused as too large. "2147483648" converts, but it is refused by the int
    // bound.
    const qlonglong n = digits.size() <= 18 ? digits.toLongLong(&ok) : 0;
    if (!ok || n > std::numeric_limits<int>::max()) {
        refusal = QStringLiteral("The code number %1 is too large: %2").arg(text, range);
        return std::nullopt;
    }
    refusal.clear();
    return static_cast<int>(n);
}

// Only integer types, double and string are read; any other type, bool included, stays not ok and
// gives empty.
std::optional<int> ExactPatientCode(const QVariant& code)
{
    bool ok = false;
    qlonglong n = 0;
    switch (code.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Short:
        n = code.toLongLong(&ok);
        break;
    case QMetaType::Double: {
        const double d = code.toDouble();
        // A double must have no fractional part: 7.0 gives 7, while 7.5 gives empty.
        ok = d == static_cast<double>(static_cast<qlonglong>(d)) && std::abs(d) < 1e18;
        n = ok ? static_cast<qlonglong>(d) : 0;
        break;
    }
    case QMetaType::QString: {
        const QString text = code.toString();
        n = text.toLongLong(&ok);
        // The text must read back identically, so "007", "+7" and " 7" are refused even though
        // toLongLong parses them as 7.
        ok = ok && QString::number(n) == text;
        break;
    }
    default:
        break;
    }
    // The final bounds check applies to every accepted type, so 2147483648 stored as LongLong also
    // gives empty.
    if (!ok || n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(n);
}

// Passing the id makes DeleteRecordingRows also delete the patient row, inside the same
// transaction.
void DeleteCardRows(Tdm& dm, const QVariant& id, const QVariant& code) { DeleteRecordingRows(dm, code, &id); }

QString DeleteFailureText(Tdm& dm, const QString& what, const DatabaseError& error, DeleteAskedBy askedBy)
{
    using Kind = Connection::WriteFailure::Kind;
    Connection& c = dm.MyEmbConnection1;
    const Connection::WriteFailure failure = c.DescribeWriteFailure(error);
    const bool wizard = askedBy == DeleteAskedBy::Wizard;
    // The result is `what`, a colon, then a reason that LowerFirst starts in lower case.
    QString text = what + QStringLiteral(": ");
    switch (failure.kind) {
    case Kind::Other:
        text += QString::fromStdString(error.what());
        break;
    case Kind::DiskFull:
    case Kind::NoNewFile:
        text += LowerFirst(c.FullDiskText()) +
                (failure.kind == Kind::DiskFull
                     ? QStringLiteral(" (a delete needs room there while it runs)")
                     : QStringLiteral(" (it has no room for a new file, and a delete needs one there while it runs)")) +
                (wizard ? QStringLiteral(". Free space on that disk, then press Next: the removal is offered again.")
                        : QStringLiteral(". Free space on that disk, then delete again."));
        break;
    case Kind::InUse:
        text += LowerFirst(failure.reason) +
                (wizard ? QStringLiteral(". Once that program lets it go, press Next: the removal is offered again.")
                        : QStringLiteral(". Delete again once that program lets it go."));
        break;
    case Kind::Unwritable:
        // Unwritable gets only the reason and a full stop, with no next step.
        text += LowerFirst(failure.reason) + QLatin1Char('.');
        break;
    }
    // Any journal still to be played back is always appended last, on its own line, whatever the
    // failure kind.
    const QString unsettled = c.UnsettledWriteText(QStringLiteral("delete"));
    if (!unsettled.isEmpty())
        text += QLatin1Char('\n') + unsettled;
    return text;
}
