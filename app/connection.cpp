#include "app/connection.h"

#include "app/errors.h"
#include "app/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QThread>
#include <QUrl>
#include <QCoreApplication>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace {

std::atomic<int> g_connection_counter{0};

// A save cut short that a read-only connection cannot undo: its text is the whole message.
class UnfinishedSave : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// Column types: INTEGER for every code, so SQLite's type affinity converts a code bound
// as text ("7") to the integer it stores; one ivus and one angio row per patient code.
const char* const kSchema[] = {
    R"(CREATE TABLE patient (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        code INTEGER NOT NULL UNIQUE,
        surname VARCHAR(50), name VARCHAR(50), sex CHAR(1), birthdate DATE,
        hematocrit DOUBLE, glucose DOUBLE, urea DOUBLE, creatinine DOUBLE,
        triglycerides DOUBLE, cholesterol DOUBLE, "LDC-C" DOUBLE, "HDL-C" DOUBLE,
        comment TEXT,
        vesselId INTEGER, phaseId INTEGER, examinationId INTEGER, interventionId INTEGER,
        calibrationPointAX INTEGER, calibrationPointAY INTEGER,
        calibrationPointBX INTEGER, calibrationPointBY INTEGER,
        calibrationDistance DOUBLE,
        path TEXT, dicomInfoLAO TEXT, dicomInfoRAO TEXT, dicomInfoIVUS TEXT,
        pixelSpacing DOUBLE))",
    R"(CREATE TABLE ivus (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        patientID INTEGER NOT NULL UNIQUE,
        telodiastolic TEXT,
        catheterCenterX INTEGER, catheterCenterY INTEGER,
        catheterEdgeX INTEGER, catheterEdgeY INTEGER))",
    R"(CREATE TABLE angio (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        patientID INTEGER NOT NULL UNIQUE,
        LcatheterX TEXT, LcatheterY TEXT, LlumenAX TEXT, LlumenAY TEXT,
        LlumenBX TEXT, LlumenBY TEXT, LwidthX TEXT, LwidthY TEXT,
        RcatheterX TEXT, RcatheterY TEXT, RlumenAX TEXT, RlumenAY TEXT,
        RlumenBX TEXT, RlumenBY TEXT, RwidthX TEXT, RwidthY TEXT,
        LAOframe INTEGER, RAOframe INTEGER))",
    R"(CREATE TABLE outerWall (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        patientID INTEGER NOT NULL, frame INTEGER, telodiastolicFrame INTEGER,
        outerWallX TEXT, outerWallY TEXT, userOuterWallX TEXT, userOuterWallY TEXT))",
    "CREATE INDEX outerWall_patient ON outerWall(patientID)",
    R"(CREATE TABLE innerWall (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        patientID INTEGER NOT NULL, frame INTEGER, telodiastolicFrame INTEGER,
        innerWallX TEXT, innerWallY TEXT, userInnerWallX TEXT, userInnerWallY TEXT))",
    "CREATE INDEX innerWall_patient ON innerWall(patientID)",
    "CREATE TABLE vessel (code INTEGER PRIMARY KEY, description VARCHAR(50))",
    "CREATE TABLE phase (code INTEGER PRIMARY KEY, description VARCHAR(50))",
    "CREATE TABLE examination (code INTEGER PRIMARY KEY, description VARCHAR(50))",
    "CREATE TABLE intervention (code INTEGER PRIMARY KEY, description VARCHAR(50))",
    "INSERT INTO vessel VALUES (1,'Left main (LM)'),(2,'Left anterior descending (LAD)'),"
    "(3,'Left circumflex (LCx)'),(4,'Right coronary artery (RCA)'),(5,'Diagonal branch'),"
    "(6,'Obtuse marginal branch'),(7,'Saphenous vein graft')",
    "INSERT INTO phase VALUES (1,'Pre-intervention'),(2,'Post-intervention'),(3,'Follow-up')",
    "INSERT INTO examination VALUES (1,'Diagnostic'),(2,'Follow-up'),(3,'Research protocol')",
    "INSERT INTO intervention VALUES (1,'None'),(2,'Balloon angioplasty'),(3,'Bare-metal stent'),"
    "(4,'Drug-eluting stent'),(5,'Bypass surgery (CABG)')",
};

const char* const kTables[] = {"patient", "ivus", "angio", "outerWall", "innerWall",
                               "vessel", "phase", "examination", "intervention"};

void Exec(QSqlQuery& q, const QString& sql)
{
    if (!q.exec(sql))
        throw SqlFailure(q.lastError());
}

// Commits the open transaction of `db`. Run as a statement rather than through
// QSqlDatabase::commit(), whose error drops SQLite's result code: a disk that fills up
// at the commit (where a small transaction first writes its journal and pages) must be
// told as a full disk, as it is when it fills during the statements before.
void CommitTransaction(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("COMMIT")))
        throw SqlFailure(q.lastError());
    q.finish();
}

// Whether anything, also a dangling link, stands under the name.
bool Present(const QString& path)
{
    std::error_code ec;
    return std::filesystem::symlink_status(std::filesystem::path(path.toStdU16String()), ec).type() !=
           std::filesystem::file_type::not_found;
}

// Removes a plain file that a failed connect made (never a link or a folder in its place).
void RemoveMadeFile(const QString& path)
{
    std::error_code ec;
    const std::filesystem::path p(path.toStdU16String());
    if (std::filesystem::symlink_status(p, ec).type() == std::filesystem::file_type::regular)
        std::filesystem::remove(p, ec);
}

} // namespace

DatabaseError SqlFailure(const QSqlError& error, const QString& context)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    const QString text = context.isEmpty() ? error.text() : context + QStringLiteral(": ") + error.text();
    return DatabaseError(text.toStdString(), ok ? code : 0);
}

Connection::Connection()
    : name_(QStringLiteral("angiodb-%1").arg(g_connection_counter.fetch_add(1)))
{
}

Connection::~Connection()
{
    Disconnect();
}

bool Connection::Connected() const
{
    if (!QSqlDatabase::contains(name_))
        return false;
    return QSqlDatabase::database(name_, false).isOpen();
}

QSqlDatabase Connection::Database() const
{
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
    if (!Connected())
        throw DatabaseError("Not connected to the database");
    return QSqlDatabase::database(name_, false);
}

void Connection::Connect()
{
    if (Connected())
        return;
    const QString data = DataDir.isEmpty() ? QDir(BaseDir).filePath(QStringLiteral("data")) : DataDir;
    const QString file = QDir(data).filePath(QStringLiteral("angiodb.sqlite"));
    data_ = data;
    file_ = file;
    // What a failed first connect makes (an empty database, a journal) goes again with it.
    const bool fileBefore = ReadOnly || Present(file);
    const bool journalBefore = ReadOnly || Present(JournalFile(file));
    const auto removeMade = [&] {
        const QString journal = JournalFile(file);
        if (!fileBefore)
            RemoveMadeFile(file);
        if (!journalBefore)
            RemoveMadeFile(journal);
    };
    if (ReadOnly) {
        CheckExistingDatabase(file);
        UndoUnfinishedSave(file);
    } else {
        if (!QDir().mkpath(data))
            throw DatabaseError("Cannot create the data folder " + data.toStdString());
        if (QFileInfo(file).isDir())
            throw DatabaseError("The database file " + file.toStdString() + " is a folder");
    }
    try {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(file);
        db.setConnectOptions(ReadOnly ? QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000;QSQLITE_OPEN_READONLY")
                                      : QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open())
            throw SqlFailure(db.lastError());
        if (ReadOnly)
            CheckNoSaveToUndo(db, file);
        CreateOrCheckSchema(db);
    } catch (const UnfinishedSave&) {
        Disconnect();
        throw;
    } catch (const DatabaseError& e) {
        Disconnect();
        removeMade();
        if (!ReadOnly)
            throw;
        throw DatabaseError("The database " + QDir::toNativeSeparators(file).toStdString() + " cannot be read: " +
                            e.what());
    } catch (...) {
        Disconnect();
        removeMade();
        throw;
    }
}

QString Connection::DataFolder() const { return QDir::toNativeSeparators(data_); }

QString Connection::File() const { return QDir::toNativeSeparators(file_); }

QString Connection::Journal() const { return file_.isEmpty() ? QString() : JournalFile(file_); }

QString Connection::FullDiskText() const
{
    return QStringLiteral("The disk of the data folder ") + DataFolder() + QStringLiteral(" is full");
}

Connection::WriteFailure Connection::DescribeWriteFailure(const DatabaseError& error) const
{
    using Kind = WriteFailure::Kind;
    if (error.DiskFull())
        return {Kind::DiskFull, FullDiskText()};
    const int primary = error.Code() & 0xff;
    // SQLITE_BUSY with SQLite's "database is locked": another connection held the database
    // beyond the busy timeout. The workstation keeps one connection, and one instance runs
    // per user, so it is another program's. (SQLITE_BUSY also stands for a commit of this
    // connection's own unfinished statements, which another text tells.)
    if (primary == 5 && std::string_view(error.what()).find("database is locked") != std::string_view::npos)
        return {Kind::InUse, QStringLiteral("The database ") + File() + QStringLiteral(" is in use by another program")};
    // SQLITE_PERM, SQLITE_READONLY (and its extended codes), SQLITE_IOERR, SQLITE_CANTOPEN:
    // what a refused write of the database or of its journal gives.
    if (primary != 3 && primary != 8 && primary != 10 && primary != 14)
        return {};
    if (file_.isEmpty())
        return {};
    const QString stored = StoredFile(file_);
    // The journal is made beside the file SQLite writes.
    const int folderError = AppPaths::FolderWriteError(QFileInfo(stored).absolutePath());
    if (folderError == ENOSPC)
        return {Kind::NoNewFile, FullDiskText() + QStringLiteral(" (it has no room for a new file)")};
    const bool folderWritable = folderError == 0;
    const bool fileWritable = AppPaths::FileWritable(stored);
    if (!folderWritable && !fileWritable)
        return {Kind::Unwritable, QStringLiteral("The data folder ") + DataFolder() + QStringLiteral(" and the database ") +
                                      File() + QStringLiteral(" cannot be written")};
    if (!folderWritable)
        return {Kind::Unwritable, QStringLiteral("The data folder ") + DataFolder() + QStringLiteral(" cannot be written")};
    if (!fileWritable)
        return {Kind::Unwritable, QStringLiteral("The database ") + File() + QStringLiteral(" cannot be written")};
    return {};
}

QString Connection::WriteFailureReason(const DatabaseError& error) const { return DescribeWriteFailure(error).reason; }

QString Connection::UnsettledWriteText(const QString& what)
{
    if (SettleFailedWrite())
        return {};
    return QStringLiteral("The database still has to undo the failed ") + what +
           QStringLiteral(", whose undo is kept in ") + QDir::toNativeSeparators(Journal()) +
           QStringLiteral(": keep that file beside the database (do not delete or move it, and copy it along with the "
                          "database); the workstation undoes the ") +
           what + QStringLiteral(" when it next reads the database.");
}

bool Connection::SettleFailedWrite()
{
    if (Connected()) {
        QSqlQuery q(Database());
        if (q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
            q.next();
        q.finish();
    }
    return file_.isEmpty() || !QFileInfo::exists(Journal());
}

void Connection::CheckExistingDatabase(const QString& file)
{
    const std::string path = QDir::toNativeSeparators(file).toStdString();
    const QFileInfo info(file);
    if (!info.exists())
        throw DatabaseError("There is no database " + path);
    if (!info.isFile())
        throw DatabaseError("The database " + path + " is not a file");
    if (info.size() == 0)
        throw DatabaseError("The database " + path + " is empty");
}

QString Connection::StoredFile(const QString& file)
{
    const QString stored = QFileInfo(file).canonicalFilePath();
    return stored.isEmpty() ? QFileInfo(file).absoluteFilePath() : stored;
}

QString Connection::JournalFile(const QString& file)
{
    return StoredFile(file) + QStringLiteral("-journal");
}

QStringList Connection::UnwritableForUndo(const QString& file)
{
    const QString stored = StoredFile(file);
    QStringList places;
    for (const QString& place : {QFileInfo(stored).absolutePath(), stored, JournalFile(file)})
        if (!QFileInfo(place).isWritable())
            places << QDir::toNativeSeparators(place);
    return places;
}

void Connection::UndoUnfinishedSave(const QString& file)
{
    const QFileInfo journal(JournalFile(file));
    if (!journal.exists() || journal.size() == 0 || !UnwritableForUndo(file).isEmpty())
        return;
    // Read once on a read-write connection that cannot create the file (the URI's
    // mode=rw): SQLite plays the journal back when it finds it hot. Whatever goes wrong
    // here is told by the read-only connection that follows.
    const QString name = name_ + QStringLiteral("-undo");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toString(QUrl::FullyEncoded) +
                           QStringLiteral("?mode=rw"));
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000;QSQLITE_OPEN_URI"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
                q.next();
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
}

void Connection::CheckNoSaveToUndo(QSqlDatabase& db, const QString& file)
{
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
        return;
    // SQLITE_READONLY_ROLLBACK: a hot journal that this connection may not play back.
    if (q.lastError().nativeErrorCode() != QStringLiteral("776"))
        return; // told by the schema check that follows, as any other read failure
    q.finish();
    const std::string path = QDir::toNativeSeparators(file).toStdString();
    const QStringList unwritable = UnwritableForUndo(file);
    std::string text = "The database " + path + " cannot be read: a save into it was cut short (the workstation " +
                       "stopped during a save, for example), and its unfinished changes, kept in " +
                       QDir::toNativeSeparators(JournalFile(file)).toStdString() + ", must be undone first. ";
    if (!unwritable.isEmpty())
        text += "Undoing them needs write access, which this user does not have, to:\n" +
                unwritable.join(QLatin1Char('\n')).toStdString() +
                "\nGive this user write access there (or open the card once in the workstation as a user who has "
                "it), then run again. Nothing was changed.";
    else
        text += "Undoing them failed. Check that the database, its journal and their folder can be written, then "
                "run again.";
    throw UnfinishedSave(text);
}

void Connection::CreateOrCheckSchema(QSqlDatabase& db)
{
    QSqlQuery q(db);
    Exec(q, QStringLiteral("PRAGMA user_version"));
    const int version = q.next() ? q.value(0).toInt() : 0;
    Exec(q, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'"));
    const int tables = q.next() ? q.value(0).toInt() : 0;
    q.finish();
    if (version == 0 && tables == 0) {
        if (ReadOnly)
            throw DatabaseError("it holds no tables");
        if (!db.transaction())
            throw SqlFailure(db.lastError());
        try {
            for (const char* sql : kSchema)
                Exec(q, QString::fromUtf8(sql));
            Exec(q, QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
            q.finish();
            CommitTransaction(db);
        } catch (...) {
            q.finish();
            db.rollback();
            throw;
        }
        return;
    }
    if (version != kSchemaVersion)
        throw DatabaseError("The database has an unknown schema version " + std::to_string(version));
    const QStringList present = db.tables();
    for (const char* t : kTables)
        if (!present.contains(QString::fromLatin1(t), Qt::CaseInsensitive))
            throw DatabaseError(std::string("The database has no table ") + t);
}

void Connection::Disconnect()
{
    if (!QSqlDatabase::contains(name_))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(name_);
}

Transaction::Transaction(Connection& connection) : connection_(connection)
{
    QSqlDatabase db = connection_.Database();
    if (!db.transaction())
        throw SqlFailure(db.lastError());
}

Transaction::~Transaction()
{
    if (done_ || !connection_.Connected())
        return;
    // A write that failed on a full disk can leave SQLite unable to roll back at once:
    // the database file then holds part of the transaction, and its journal the undo,
    // until the connection next reads. Read now, so nobody meets the file in that state.
    connection_.Database().rollback();
    connection_.SettleFailedWrite();
}

void Transaction::Commit()
{
    CommitTransaction(connection_.Database());
    done_ = true;
}
