// The embedded database connection (SQLite through Qt SQL). The database "angiodb" lives
// in the file angiodb.sqlite of the data folder. A fresh data folder gets the schema and
// the seeded lookup tables on the first connect; a database of another schema version,
// or a file that is not a database, fails the connect.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class QSqlError;
class DatabaseError;

// A failure the SQL driver reports, as a DatabaseError: the driver's text (after
// `context` and ": " when one is given, a statement's name) and SQLite's result code (0
// when the driver tells none).
DatabaseError SqlFailure(const QSqlError& error, const QString& context = {});

class Connection {
public:
    static constexpr int kSchemaVersion = 1;

    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Set before Connect: the program folder and the data folder (the program folder followed by "data").
    QString BaseDir;
    QString DataDir;
    // Set before Connect: open an existing database for reading only. Nothing is created
    // (no folder, no file, no schema); a missing, empty or damaged database fails the
    // connect with a message that names its path. A save cut short (its rollback journal
    // left beside the database) is undone first when the database, the journal and their
    // folder can be written; otherwise the connect fails with a message that says so and
    // names what cannot be written.
    bool ReadOnly = false;

    // Opens (and on first use creates) the database; throws DatabaseError on failure,
    // leaving the connection disconnected, and no database file behind when this connect
    // made it (a start on a full disk leaves no empty database).
    void Connect();
    // Closes the connection. Models and queries on it must be gone by then.
    void Disconnect();
    bool Connected() const;

    // The open database; throws DatabaseError when not connected.
    QSqlDatabase Database() const;
    const QString& ConnectionName() const { return name_; }

    // After a write transaction that failed: one read on the connection, so that SQLite
    // undoes what the failed write left in the database file (from its rollback journal)
    // now rather than at some later read. Returns true when the journal is gone, that is
    // when the database file alone holds the last committed state again.
    bool SettleFailedWrite();
    // The data folder and the database file of the last Connect (native separators), and
    // the rollback journal beside the database.
    QString DataFolder() const;
    QString File() const;
    QString Journal() const;
    // "The disk of the data folder <folder> is full" (without a full stop).
    QString FullDiskText() const;

    // Why a write into the database failed, when the cause is its place rather than the data.
    struct WriteFailure {
        enum class Kind {
            Other,       // the driver's text says it (reason empty)
            DiskFull,    // SQLite ran out of room on the disk
            NoNewFile,   // the disk has no room for a new file (no free inode): a full disk too
            Unwritable,  // the data folder or the database file cannot be written
            InUse,       // another program holds the database locked
        };
        Kind kind = Kind::Other;
        // Without a full stop: FullDiskText() for a full disk, "... is full (it has no room
        // for a new file)" when no file can be made there, "The data folder <folder> cannot be
        // written", "The database <file> cannot be written" (or both in one sentence), "The
        // database <file> is in use by another program"; empty for Other.
        QString reason;
    };
    // For a write SQLite was refused (SQLITE_PERM, SQLITE_READONLY, SQLITE_IOERR,
    // SQLITE_CANTOPEN), the data folder and the database file are tried for real, so that
    // the reason holds for root and for read-only mounts; a folder in which no file can be
    // made for want of room is a full disk.
    WriteFailure DescribeWriteFailure(const DatabaseError& error) const;
    // DescribeWriteFailure(error).reason.
    QString WriteFailureReason(const DatabaseError& error) const;
    // After a failed write whose undo SQLite could not play back yet (SettleFailedWrite
    // false): what the user must do with the journal, naming it, for `what` ("save",
    // "delete"). Empty when the database file is whole again.
    QString UnsettledWriteText(const QString& what);

private:
    // A read-only connection opens only an existing, non-empty database file: throws
    // DatabaseError naming the path otherwise (nothing is created).
    static void CheckExistingDatabase(const QString& file);
    // A save cut short leaves its rollback journal beside the database, and the next read
    // has to play it back (which writes the file and removes the journal): a read-only
    // connection cannot. UndoUnfinishedSave lets SQLite do it on a short read-write
    // connection that creates nothing, when there is a journal and the places it writes
    // can be written. CheckNoSaveToUndo throws DatabaseError, with that message, when the
    // read-only connection still finds a save to undo.
    // SQLite follows symbolic links (of the file and of the folders on its path) and keeps
    // the journal beside the file they lead to: StoredFile is that file, and the journal,
    // the places checked and those named are found there.
    static QString StoredFile(const QString& file);
    static QString JournalFile(const QString& file);
    static QStringList UnwritableForUndo(const QString& file);
    void UndoUnfinishedSave(const QString& file);
    static void CheckNoSaveToUndo(QSqlDatabase& db, const QString& file);
    void CreateOrCheckSchema(QSqlDatabase& db);

    QString name_;
    QString data_;  // the data folder and the database file of the last Connect
    QString file_;
};

// RAII transaction on a connection: rolled back unless Commit() was called, and then
// settled (Connection::SettleFailedWrite), so the database file is whole again when the
// failure reaches the user.
class Transaction {
public:
    explicit Transaction(Connection& connection);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();

private:
    Connection& connection_;
    bool done_ = false;
};
