/*
 * Helpers shared by the shell's tests. A static initialiser picks the offscreen platform;
 * SqliteCli and AddPatient read and write the database through the sqlite3 tool; ReadOnlyPaths and
 * DatabaseLock hold a file-system or database state until they are destroyed; AppTest starts the
 * test workstation in SetUp and ends it in TearDown.
 */
#include "app_fixture.h"

#include "app/connection.h"
#include "app/data.h"
#include "app/forms.h"
#include "app/main_form.h"
#include "app/paths.h"
#include "support/test_workstation.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QWidget>

#include <unistd.h>

namespace {
// The shell's tests draw nothing that needs a display server: they run on the offscreen
// platform (fonts and pixels as on screen), so a shared X display is never in their way.
const bool g_offscreen = [] {
    // Only an unset variable is replaced, so an explicit QT_QPA_PLATFORM still wins; this runs at
    // static initialisation, before the tests create the application.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}();
} // namespace

QString SqliteCli(const QString& dbFile, const QString& sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), dbFile, sql});
    // A timeout after 30000 ms or a non-zero exit is a non-fatal failure, and the caller gets an
    // empty string and carries on.
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        ADD_FAILURE() << "sqlite3 failed on: " << sql.toStdString() << "\n" << p.readAllStandardError().toStdString();
        return {};
    }
    QString out = QString::fromUtf8(p.readAllStandardOutput());
    // Only one final line break goes: "a\nb\n" becomes "a\nb".
    if (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    return out;
}

void TouchFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // ASSERT_TRUE in a void function returns here, so nothing is written after a failed open.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(content);
}

ReadOnlyPaths::~ReadOnlyPaths()
{
    for (const QString& p : paths_)
        Set(p, false);
}

bool ReadOnlyPaths::Add(const QString& path)
{
    // Only paths that were really changed are recorded, so the destructor restores just those.
    if (!Set(path, true))
        return false;
    paths_ << path;
    return true;
}

bool ReadOnlyPaths::Set(const QString& path, bool readOnly)
{
    // As root, chattr's exit code decides success; otherwise only the owner and user write bits
    // change and the other bits are kept.
    if (geteuid() == 0)
        return QProcess::execute(QStringLiteral("chattr"), {readOnly ? QStringLiteral("+i") : QStringLiteral("-i"), path}) == 0;
    QFile f(path);
    const auto write = QFileDevice::WriteOwner | QFileDevice::WriteUser;
    return f.setPermissions(readOnly ? f.permissions() & ~write : f.permissions() | write);
}

DatabaseLock::DatabaseLock(const QString& dbFile) : process_(std::make_unique<QProcess>())
{
    const QString script = QStringLiteral(
        "import sqlite3, sys\n"
        "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
        "db.execute('BEGIN EXCLUSIVE')\n"
        "print('locked', flush=True)\n"
        "sys.stdin.read()\n");
    process_->start(QStringLiteral("python3"), {QStringLiteral("-c"), script, dbFile});
    // Held only when the first output starts with "locked", which the script prints after BEGIN
    // EXCLUSIVE succeeds; a missing python3 leaves it false.
    held_ = process_->waitForReadyRead(30000) && process_->readAllStandardOutput().startsWith("locked");
}

DatabaseLock::~DatabaseLock() { Release(); }

void DatabaseLock::Release()
{
    // The early return lets Release run twice, explicitly and from the destructor.
    if (process_->state() == QProcess::NotRunning)
        return;
    // Closing stdin ends sys.stdin.read(), so the script exits and its connection and lock go;
    // kill covers a hang.
    process_->closeWriteChannel();
    if (!process_->waitForFinished(30000))
        process_->kill();
    process_->waitForFinished();
    held_ = false;
}

void AppTest::SetUp()
{
    ASSERT_TRUE(root_.isValid());
    ASSERT_TRUE(runtime_.isValid());
    BeginTestWorkstation(root_.path(), runtime_.path(), &prompter_);
}

void AppTest::TearDown()
{
    EndTestWorkstation();
}

void AppTest::ConnectDatabase() { ConnectTestDatabase(); }

QString AppTest::DbFile() const { return AppPaths::DatabaseFile(); }

void AppTest::AddPatient(int code, const QString& name, const QString& surname, const QString& extra_columns,
                         const QString& extra_values)
{
    QString cols = QStringLiteral("code,name,surname");
    // AddPatient(21, "Ann", "Lee") gives VALUES(21,'Ann','Lee'); extra_values go in unquoted.
    QString vals = QStringLiteral("%1,'%2','%3'").arg(code).arg(name, surname);
    if (!extra_columns.isEmpty()) {
        cols += QLatin1Char(',') + extra_columns;
        vals += QLatin1Char(',') + extra_values;
    }
    Sql(QStringLiteral("INSERT INTO patient(%1) VALUES(%2);").arg(cols, vals));
}
