#include "app/card_store.h"

#include "app/data.h"
#include "app/errors.h"
#include "app/paths.h"
#include "study/point_list.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cmath>
#include <limits>

namespace {

QString Text(const std::string& s) { return QString::fromStdString(s); }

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
        const auto [ux, uy] = PointListTexts(start, n);
        ins.Param(QStringLiteral("patientID"), code);
        ins.Param(QStringLiteral("frame"), static_cast<int>(k));
        ins.Param(QStringLiteral("telodiastolicFrame"), static_cast<qlonglong>(AnalysedFrameFile(list, k)));
        ins.Param(wall + QLatin1Char('X'), Text(x));
        ins.Param(wall + QLatin1Char('Y'), Text(y));
        ins.Param(userWall + QLatin1Char('X'), Text(ux));
        ins.Param(userWall + QLatin1Char('Y'), Text(uy));
        ins.Execute();
        ins.Close();
    }
}

// Writes the rows of SaveCard in one transaction (rolled back and settled on a failure).
void WriteCard(Tdm& dm, int code, const std::vector<std::uint32_t>& endDiastolicFrames, const AngioSnapshot* angio,
               const IvusSnapshot* ivus);

} // namespace

void SaveCard(Tdm& dm, int code, const std::vector<std::uint32_t>& endDiastolicFrames, const AngioSnapshot* angio,
              const IvusSnapshot* ivus)
{
    if (!angio && !ivus)
        return;
    try {
        WriteCard(dm, code, endDiastolicFrames, angio, ivus);
    } catch (const DatabaseError& e) {
        if (!e.DiskFull())
            throw;
        // The transaction is undone by now (WriteCard's Transaction settles it).
        Connection& c = dm.MyEmbConnection1;
        QString text = c.FullDiskText() + QStringLiteral(": the card was not saved. It stays open, so that it can be "
                                                         "saved once space is freed on that disk.");
        if (!c.SettleFailedWrite())
            text += QStringLiteral("\nThe database still has to undo the failed save, whose undo is kept in ") +
                    QDir::toNativeSeparators(c.Journal()) +
                    QStringLiteral(": keep that file beside the database (do not delete or move it, and copy it "
                                   "along with the database); the workstation undoes the save when it next reads "
                                   "the database.");
        throw DatabaseError(text.toStdString(), e.Code());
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

bool PatientCodeInUse(Tdm& dm, int code) { return !PatientCodeRefusal(dm, code).isEmpty(); }

QString PatientCodeRefusal(Tdm& dm, int code)
{
    dm.qGetPatient.Param(QStringLiteral("code"), code);
    dm.qGetPatient.Open();
    const bool patient = dm.qGetPatient.RecordCount() > 0;
    dm.qGetPatient.Close();
    if (patient)
        return QStringLiteral("The code number corresponds to another patient");

    const std::pair<Statement*, const char*> checks[] = {
        {&dm.qGetIVUS, "ivus"}, {&dm.qGetANGIO, "angio"}, {&dm.qGetOuterWall, "outerWall"}, {&dm.qGetInnerWall, "innerWall"}};
    QStringList tables;
    for (const auto& [q, table] : checks) {
        q->Param(QStringLiteral("patientID"), code);
        q->Open();
        if (q->RecordCount() > 0)
            tables << QString::fromLatin1(table);
        q->Close();
    }
    QStringList held;
    const QString folder = AppPaths::PatientDir(code);
    if (QFileInfo(folder).exists() || QFileInfo(folder).isSymLink())
        held << QStringLiteral("its frame folder ") + QDir::toNativeSeparators(folder);
    if (!tables.isEmpty())
        held << QStringLiteral("its rows in the table%1 %2 of the database %3")
                    .arg(tables.size() > 1 ? QStringLiteral("s") : QString(), tables.join(QStringLiteral(", ")),
                         QDir::toNativeSeparators(dm.MyEmbConnection1.File()));
    if (held.isEmpty())
        return {};
    return QStringLiteral("The code number %1 is not free: a deleted card still holds it with ").arg(code) +
           held.join(QStringLiteral(" and ")) + QStringLiteral(". A new card with this code would take them over.");
}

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
        ok = d == static_cast<double>(static_cast<qlonglong>(d)) && std::abs(d) < 1e18;
        n = ok ? static_cast<qlonglong>(d) : 0;
        break;
    }
    case QMetaType::QString: {
        const QString text = code.toString();
        n = text.toLongLong(&ok);
        ok = ok && QString::number(n) == text;
        break;
    }
    default:
        break;
    }
    if (!ok || n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(n);
}

void DeleteCardRows(Tdm& dm, const QVariant& id, const QVariant& code)
{
    Transaction transaction(dm.MyEmbConnection1);
    try {
        for (Statement* q : {&dm.qDeleteIVUS, &dm.qDeleteANGIO, &dm.qDeleteOuterWall, &dm.qDeleteInnerWall}) {
            q->Param(QStringLiteral("patientID"), code);
            q->Execute();
            q->Close();
        }
        dm.qDeletePatient.Param(QStringLiteral("id"), id);
        dm.qDeletePatient.Execute();
        dm.qDeletePatient.Close();
    } catch (...) {
        for (Statement* s : dm.AllStatements())
            s->Close();
        throw;
    }
    transaction.Commit();
}
