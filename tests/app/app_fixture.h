// Shared fixture of the shell's tests: each test gets its own program folder and runtime
// folder, a scripted prompter, and (optionally) a connected data module. The sqlite3
// command-line tool reads the database back as an independent reader.
#pragma once

#include "app/prompter.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class QProcess;
class Tdm;

// Runs SQL through the sqlite3 command-line tool; returns its output without the final
// line break. Fails the test when sqlite3 fails.
QString SqliteCli(const QString& dbFile, const QString& sql);

// Creates a file (with its folders).
void TouchFile(const QString& path, const QByteArray& content = {});

// Makes files and folders read-only for the length of a test, also for root (which file
// modes do not stop): as root through the immutable attribute.
class ReadOnlyPaths {
public:
    ReadOnlyPaths() = default;
    ReadOnlyPaths(const ReadOnlyPaths&) = delete;
    ReadOnlyPaths& operator=(const ReadOnlyPaths&) = delete;
    ~ReadOnlyPaths();
    // False when the path cannot be made read-only here.
    bool Add(const QString& path);

private:
    static bool Set(const QString& path, bool readOnly);
    QStringList paths_;
};

// Another program holding the database locked (a python3 process in an exclusive
// transaction: nobody else reads or writes it) until Release or the end of the scope.
class DatabaseLock {
public:
    explicit DatabaseLock(const QString& dbFile);
    ~DatabaseLock();
    DatabaseLock(const DatabaseLock&) = delete;
    DatabaseLock& operator=(const DatabaseLock&) = delete;
    bool Held() const { return held_; }
    void Release();

private:
    std::unique_ptr<QProcess> process_;
    bool held_ = false;
};

class AppTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates `dm` and connects it to the test's data folder.
    void ConnectDatabase();
    QString Root() const { return root_.path(); }
    QString DbFile() const;
    QString Sql(const QString& sql) const { return SqliteCli(DbFile(), sql); }
    // Inserts a patient row through the sqlite3 tool.
    void AddPatient(int code, const QString& name, const QString& surname, const QString& extra_columns = {},
                    const QString& extra_values = {});

    QTemporaryDir root_;
    QTemporaryDir runtime_;
    ScriptedPrompter prompter_;
};
