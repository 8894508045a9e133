// The `reconstruct` command on a workstation folder built by the test: a database with
// the helix card's rows and the card's frame folders.
#include "../core/helix_testutil.h"

#include "app/data.h"
#include "app/forms.h"
#include "app/paths.h"
#include "study/point_list.h"
#include "reconstruction/core/reconstruction.h"
#include "support/test_workstation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova::reconstruction;
using namespace helix_test;

namespace {

WallContour ToWall(const WallContour& c)
{
    WallContour w;
    for (const PixelPoint& p : c)
        w.push_back({p.x, p.y});
    return w;
}

QString Text(const std::string& s) { return QString::fromStdString(s); }

class ReconstructCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        ASSERT_TRUE(out_.isValid());
        // The schema as the workstation creates it on first use.
        BeginTestWorkstation(root_.path(), {}, nullptr);
        {
            Tdm data;
            ConnectTestDatabase(data);
            data.MyEmbConnection1.Disconnect();
        }
        EndTestWorkstation();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
            db.setDatabaseName(root_.filePath(QStringLiteral("data/angiodb.sqlite")));
            ASSERT_TRUE(db.open());
        }
    }
    void TearDown() override { QSqlDatabase::removeDatabase(QStringLiteral("fixture")); }

    void Exec(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("fixture")));
        ASSERT_TRUE(q.prepare(sql)) << q.lastError().text().toStdString();
        for (const QVariant& v : values)
            q.addBindValue(v);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }

    void Touch(const QString& relative)
    {
        const QString path = root_.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    // A card with frame folders, the helix tracings and the given walls.
    void AddCard(int code, const ReconstructionInput& in, const std::vector<int>& extraWallFrames = {})
    {
        Exec(QStringLiteral("INSERT INTO patient (code, name, surname) VALUES (?, 'Helix', 'Test')"), {code});
        const QString dir = QStringLiteral("patientData/%1/").arg(code);
        Touch(dir + QStringLiteral("LAO/LAO.0.jpg"));
        Touch(dir + QStringLiteral("RAO/RAO.0.jpg"));
        std::vector<std::uint32_t> list;
        for (int k = 0; k < in.frameCount; ++k) {
            list.push_back(static_cast<std::uint32_t>(3 * k));
            Touch(dir + QStringLiteral("IVUS/IVUS.%1.jpg").arg(3 * k));
        }
        Exec(QStringLiteral("INSERT INTO ivus (patientID, telodiastolic, catheterCenterX, catheterCenterY, "
                            "catheterEdgeX, catheterEdgeY) VALUES (?, ?, ?, ?, 0, 0)"),
             {code, Text(PointListText(list)), in.catheterCentre.x, in.catheterCentre.y});
        const auto [lx, ly] = PointListTexts(ToWall(in.laoCatheter));
        const auto [rx, ry] = PointListTexts(ToWall(in.raoCatheter));
        Exec(QStringLiteral("INSERT INTO angio (patientID, LcatheterX, LcatheterY, RcatheterX, RcatheterY, LAOframe, "
                            "RAOframe) VALUES (?, ?, ?, ?, ?, 0, 0)"),
             {code, Text(lx), Text(ly), Text(rx), Text(ry)});
        for (const auto& [table, walls] : {std::pair{"outerWall", &in.outerWalls}, std::pair{"innerWall", &in.innerWalls}}) {
            const QString t = QString::fromLatin1(table);
            const QString sql = QStringLiteral("INSERT INTO %1 (patientID, frame, telodiastolicFrame, %1X, %1Y, user%2X, "
                                               "user%2Y) VALUES (?, ?, ?, ?, ?, ?, ?)")
                                    .arg(t, QString(t).replace(0, 1, t[0].toUpper()));
            std::vector<int> frames;
            for (std::size_t k = 0; k < walls->size(); ++k)
                if (!(*walls)[k].empty())
                    frames.push_back(static_cast<int>(k));
            if (t == QStringLiteral("outerWall"))
                frames.insert(frames.end(), extraWallFrames.begin(), extraWallFrames.end());
            for (int k : frames) {
                const WallContour& c = k < static_cast<int>(walls->size()) ? (*walls)[k] : walls->front();
                const auto [x, y] = PointListTexts(ToWall(c));
                Exec(sql, {code, k, 3 * k, Text(x), Text(y), Text(x), Text(y)});
            }
        }
    }

    struct Result {
        int exitCode = -1;
        QStringList lines;
        QString errors;
    };
    // Waits for the started command and takes what it said.
    static Result Finish(QProcess& p)
    {
        EXPECT_TRUE(p.waitForFinished(300000));
        Result r;
        r.exitCode = p.exitCode();
        r.lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        r.errors = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    Result Run(int code)
    {
        QProcess p;
        p.start(QStringLiteral(KESTROVA_RECONSTRUCT), {root_.path(), QString::number(code), out_.path()});
        return Finish(p);
    }
    // The command under a limit on the size of the files it writes, as on a full disk
    // (SIGXFSZ ignored, so a write past the limit fails instead of ending the process).
    Result RunOnFullDisk(int code, int kilobytes)
    {
        QProcess p;
        p.start(QStringLiteral("bash"),
                {QStringLiteral("-c"), QStringLiteral("trap '' XFSZ; ulimit -f %1; exec \"$0\" \"$@\"").arg(kilobytes),
                 QStringLiteral(KESTROVA_RECONSTRUCT), root_.path(), QString::number(code), out_.path()});
        EXPECT_TRUE(p.waitForFinished(300000));
        Result r;
        r.exitCode = p.exitCode();
        r.errors = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    QByteArray OutFile(const QString& name) const
    {
        QFile f(QDir(out_.path()).filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList OutFiles() const { return QDir(out_.path()).entryList(QDir::Files, QDir::Name); }

    QString Database() const { return root_.filePath(QStringLiteral("data/angiodb.sqlite")); }
    static QByteArray Bytes(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The sqlite3 tool on the database: its exit status and both streams.
    std::pair<int, QString> Sqlite(const QStringList& arguments) const
    {
        QProcess p;
        p.start(QStringLiteral("sqlite3"), QStringList{QStringLiteral("-batch")} + arguments);
        EXPECT_TRUE(p.waitForFinished(30000));
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
    }
    // A save cut short: the sqlite3 tool begins a write transaction that re-traces the RAO
    // catheter from the LAO tracing, drops the inner walls and rewrites every outer wall,
    // with a one-page cache so that the changed pages reach the database file before any
    // commit, and is killed (SIGKILL) in the middle of it. The database file is left
    // half-written beside its rollback journal.
    void CrashInTheMiddleOfASave()
    {
        QSqlDatabase::database(QStringLiteral("fixture")).close();
        const QByteArray before = Bytes(Database());
        QProcess p;
        p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), Database()});
        ASSERT_TRUE(p.waitForStarted());
        p.write("PRAGMA cache_size = 1;\n"
                "BEGIN;\n"
                "UPDATE angio SET RcatheterX = LcatheterX, RcatheterY = LcatheterY;\n"
                "DELETE FROM innerWall;\n"
                "UPDATE outerWall SET outerWallX = outerWallX || ' ' || outerWallX, userOuterWallX = '';\n"
                ".print in-the-middle\n");
        QByteArray out;
        while (!out.contains("in-the-middle") && p.waitForReadyRead(30000))
            out += p.readAllStandardOutput();
        ASSERT_TRUE(out.contains("in-the-middle")) << p.readAllStandardError().toStdString();
        p.kill();
        ASSERT_TRUE(p.waitForFinished(30000));
        ASSERT_EQ(p.exitStatus(), QProcess::CrashExit);
        ASSERT_NE(Bytes(Database()), before) << "the unfinished save did not reach the database file";
        ExpectAHotJournal();
    }
    // SQLite itself finds the journal hot: a read-only read refuses to go on without
    // playing it back.
    void ExpectAHotJournal() const
    {
        EXPECT_TRUE(QFileInfo(Journal()).size() > 0);
        const auto [status, text] = Sqlite({QStringLiteral("-readonly"), Database(), QStringLiteral("SELECT count(*) FROM patient")});
        EXPECT_NE(status, 0);
        EXPECT_TRUE(text.contains(QStringLiteral("attempt to write a readonly database"))) << text.toStdString();
    }

    // Where the database file is kept: in the data folder, or reached through symbolic
    // links. SQLite follows them and keeps the journal beside the file they lead to.
    enum class Layout {
        InTheDataFolder,
        // data/angiodb.sqlite -> ../shelf/current.sqlite, the folder shelf -> store, and
        // store/current.sqlite -> angiodb-2024.sqlite: the file is store/angiodb-2024.sqlite.
        LinkToAFileElsewhere,
        // the folder data -> (absolute) volume/data, which holds angiodb.sqlite.
        LinkToTheFolder,
    };
    static const char* NameOf(Layout layout)
    {
        return layout == Layout::InTheDataFolder    ? "in the data folder"
               : layout == Layout::LinkToAFileElsewhere ? "a link to a file in another folder"
                                                        : "a link to the data folder";
    }
    // The file the links lead to, and its journal.
    QString Stored() const
    {
        return stored_.isEmpty() ? QDir(root_.path()).canonicalPath() + QStringLiteral("/data/angiodb.sqlite") : stored_;
    }
    QString Journal() const { return Stored() + QStringLiteral("-journal"); }
    void PlaceDatabase(Layout layout)
    {
        QSqlDatabase::database(QStringLiteral("fixture")).close();
        namespace fs = std::filesystem;
        const fs::path top = QFile::encodeName(QDir(root_.path()).canonicalPath()).toStdString();
        std::error_code ec;
        if (layout == Layout::LinkToAFileElsewhere) {
            fs::create_directory(top / "store", ec);
            ASSERT_FALSE(ec) << ec.message();
            fs::rename(top / "data/angiodb.sqlite", top / "store/angiodb-2024.sqlite", ec);
            ASSERT_FALSE(ec) << ec.message();
            fs::create_symlink("angiodb-2024.sqlite", top / "store/current.sqlite", ec);
            ASSERT_FALSE(ec) << ec.message();
            fs::create_directory_symlink("store", top / "shelf", ec);
            ASSERT_FALSE(ec) << ec.message();
            fs::create_symlink("../shelf/current.sqlite", top / "data/angiodb.sqlite", ec);
            ASSERT_FALSE(ec) << ec.message();
            stored_ = QString::fromStdString((top / "store/angiodb-2024.sqlite").string());
        } else if (layout == Layout::LinkToTheFolder) {
            fs::create_directory(top / "volume", ec);
            ASSERT_FALSE(ec) << ec.message();
            fs::rename(top / "data", top / "volume/data", ec);
            ASSERT_FALSE(ec) << ec.message();
            fs::create_directory_symlink(top / "volume/data", top / "data", ec);
            ASSERT_FALSE(ec) << ec.message();
            stored_ = QString::fromStdString((top / "volume/data/angiodb.sqlite").string());
        }
        ASSERT_TRUE(QFileInfo(Database()).isSymLink() == (layout == Layout::LinkToAFileElsewhere));
        ASSERT_TRUE(Bytes(Database()) == Bytes(Stored()));
    }
    void PutDatabaseBack(Layout layout)
    {
        namespace fs = std::filesystem;
        const fs::path top = QFile::encodeName(QDir(root_.path()).canonicalPath()).toStdString();
        std::error_code ec;
        if (layout == Layout::LinkToAFileElsewhere) {
            for (const char* link : {"data/angiodb.sqlite", "shelf", "store/current.sqlite"}) {
                ASSERT_TRUE(fs::is_symlink(top / link)) << link;
                fs::remove(top / link);
            }
            fs::rename(top / "store/angiodb-2024.sqlite", top / "data/angiodb.sqlite", ec);
            ASSERT_FALSE(ec) << ec.message();
            fs::remove(top / "store", ec);
            ASSERT_FALSE(ec) << ec.message() << ": something was left beside the database";
        } else if (layout == Layout::LinkToTheFolder) {
            ASSERT_TRUE(fs::is_symlink(top / "data"));
            fs::remove(top / "data");
            fs::rename(top / "volume/data", top / "data", ec);
            ASSERT_FALSE(ec) << ec.message();
            fs::remove(top / "volume", ec);
            ASSERT_FALSE(ec) << ec.message();
        }
        stored_.clear();
    }
    static constexpr Layout kLayouts[] = {Layout::InTheDataFolder, Layout::LinkToTheFolder, Layout::LinkToAFileElsewhere};

    QTemporaryDir root_;
    QTemporaryDir out_;
    QString stored_;  // empty: the database file is in the data folder
};

std::string Number(double v)
{
    char buf[64];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

} // namespace

TEST_F(ReconstructCommand, PrintsThePathAndWritesBothSurfaces)
{
    ReconstructionInput in = HelixInput(150, 50);
    for (int k = 0; k < 50; k += 2)
        in.innerWalls[k].clear(); // inner contours on every other frame only
    AddCard(7, in, {60});

    const Result r = Run(7);
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();

    // The same path as the reconstruction of the same data in this process, digit for digit.
    const Reconstruction expected = ReconstructVessel(in);
    ASSERT_EQ(r.lines.size(), static_cast<qsizetype>(expected.catheterPath.size()));
    EXPECT_EQ(r.lines[0], QStringLiteral("0 0 0"));
    for (std::size_t k = 0; k < expected.catheterPath.size(); ++k) {
        const TPointXYZ& p = expected.catheterPath[k];
        EXPECT_EQ(r.lines[static_cast<qsizetype>(k)].toStdString(), Number(p.x) + " " + Number(p.y) + " " + Number(p.z));
    }
    EXPECT_TRUE(r.errors.contains(QStringLiteral("Stored wall contours of frame 61 of card 7 were left out"))) << r.errors.toStdString();

    EXPECT_EQ(OutFiles(), (QStringList{QStringLiteral("innerSurface_7.vsf"), QStringLiteral("outerSurface_7.vsf")}));
    QFile f(QDir(out_.path()).filePath(QStringLiteral("outerSurface_7.vsf")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readLine(), QByteArray("200 1 0 0\n"));
}

TEST_F(ReconstructCommand, RefusalWritesNoFile)
{
    ReconstructionInput in = HelixInput(150, 5);
    in.raoCatheter.clear();
    AddCard(8, in);
    const Result r = Run(8);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.lines.isEmpty());
    EXPECT_TRUE(r.errors.contains(
        QStringLiteral("Cannot construct 3D because you have not defined the LAO or/and RAO catheter")))
        << r.errors.toStdString();
    EXPECT_TRUE(OutFiles().isEmpty());

    const Result missing = Run(99);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.errors.contains(QStringLiteral("There is no patient card 99")));
}

// Writing over good surface files of an earlier run: when one of the two cannot be
// written, neither good file is touched.
TEST_F(ReconstructCommand, AFailedWriteLeavesTheGoodSurfaceFiles)
{
    AddCard(7, HelixInput(150, 20));
    ASSERT_EQ(Run(7).exitCode, 0);
    const QByteArray outer = OutFile(QStringLiteral("outerSurface_7.vsf"));
    const QByteArray inner = OutFile(QStringLiteral("innerSurface_7.vsf"));
    ASSERT_FALSE(outer.isEmpty());
    ASSERT_FALSE(inner.isEmpty());

    // A full disk: the first file does not fit.
    const Result full = RunOnFullDisk(7, 4);
    EXPECT_EQ(full.exitCode, 1);
    const QString outerPath = QDir(out_.path()).filePath(QStringLiteral("outerSurface_7.vsf"));
    EXPECT_TRUE(full.errors.contains(QStringLiteral("Unable to write the output file.\n") + outerPath +
                                     QStringLiteral(": File too large")))
        << full.errors.toStdString();
    EXPECT_TRUE(OutFile(QStringLiteral("outerSurface_7.vsf")) == outer);
    EXPECT_TRUE(OutFile(QStringLiteral("innerSurface_7.vsf")) == inner);

    // The inner file cannot be created (a folder holds its name): the good outer file stays.
    ASSERT_TRUE(QFile::remove(QDir(out_.path()).filePath(QStringLiteral("innerSurface_7.vsf"))));
    ASSERT_TRUE(QDir(out_.path()).mkdir(QStringLiteral("innerSurface_7.vsf")));
    const Result blocked = Run(7);
    EXPECT_EQ(blocked.exitCode, 1);
    EXPECT_TRUE(blocked.errors.contains(QStringLiteral("Unable to open output file.\n") +
                                        QDir(out_.path()).filePath(QStringLiteral("innerSurface_7.vsf")) +
                                        QStringLiteral(": Is a directory")))
        << blocked.errors.toStdString();
    EXPECT_TRUE(OutFile(QStringLiteral("outerSurface_7.vsf")) == outer) << "the good outer file was lost";
    EXPECT_EQ(OutFiles(), QStringList{QStringLiteral("outerSurface_7.vsf")});
}

// A mistyped program folder, a missing data folder or a 0-byte database once got a fresh
// schema and only "There is no patient card 7."; now the database is refused by its path
// and nothing is created. A card without an IVUS row or wall rows says so (exit 1).
TEST_F(ReconstructCommand, NoDatabaseOrNoWallsIsSaidAndNothingIsCreated)
{
    const QString db = QDir(root_.path()).filePath(QStringLiteral("data/angiodb.sqlite"));
    const auto run = [&](const QString& folder) {
        QProcess p;
        p.start(QStringLiteral(KESTROVA_RECONSTRUCT), {folder, QStringLiteral("7"), out_.path()});
        EXPECT_TRUE(p.waitForFinished(300000));
        return std::pair{p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
    };
    const QString mistyped = QDir(root_.path()).filePath(QStringLiteral("mistyped"));
    auto [code, errors] = run(mistyped);
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(errors.contains(QStringLiteral("There is no database ") + QDir(mistyped).filePath("data/angiodb.sqlite")))
        << errors.toStdString();
    EXPECT_FALSE(QDir(mistyped).exists());

    // A card with its tracings but no ivus row, then with an ivus row but no wall rows.
    ReconstructionInput in = HelixInput(150, 5);
    in.outerWalls.clear();
    in.innerWalls.clear();
    AddCard(7, in);
    Exec(QStringLiteral("DELETE FROM ivus"), {});
    std::tie(code, errors) = run(root_.path());
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(errors.contains(QStringLiteral("Card 7 has no IVUS row"))) << errors.toStdString();
    Exec(QStringLiteral("INSERT INTO ivus(patientID, catheterCenterX, catheterCenterY) VALUES (7, 256, 256)"), {});
    std::tie(code, errors) = run(root_.path());
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(errors.contains(QStringLiteral("Card 7 has no readable stored wall contour"))) << errors.toStdString();
    EXPECT_TRUE(OutFiles().isEmpty());

    QSqlDatabase::database(QStringLiteral("fixture")).close();
    ASSERT_TRUE(QFile::resize(db, 0));
    std::tie(code, errors) = run(root_.path());
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(errors.contains(QStringLiteral("The database ") + db + QStringLiteral(" is empty"))) << errors.toStdString();
    EXPECT_EQ(QFileInfo(db).size(), 0);
}

// A workstation killed in the middle of a save leaves a hot rollback journal: the command
// undoes the unfinished save, as the workstation would, and gives the path of the card as
// it was before that save, digit for digit. Nothing is created. The same where the
// database is reached through symbolic links, its journal beside the file they lead to.
TEST_F(ReconstructCommand, AnUnfinishedSaveIsUndoneBeforeReading)
{
    ReconstructionInput in = HelixInput(150, 30);
    AddCard(7, in);
    const Result clean = Run(7);
    ASSERT_EQ(clean.exitCode, 0) << clean.errors.toStdString();
    const QByteArray cleanDatabase = Bytes(Database());

    for (const Layout layout : kLayouts) {
        SCOPED_TRACE(NameOf(layout));
        PlaceDatabase(layout);
        if (HasFatalFailure())
            return;
        const QString dataFolder = root_.filePath(QStringLiteral("data"));
        const QString storedFolder = QFileInfo(Stored()).absolutePath();
        const auto files = [](const QString& folder) {
            return QDir(folder).entryList(QDir::Files | QDir::System).join(QLatin1Char(' ')).toStdString();
        };
        const std::string dataFiles = files(dataFolder), storedFiles = files(storedFolder);

        CrashInTheMiddleOfASave();
        if (HasFatalFailure())
            return;
        const Result r = Run(7);
        EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
        EXPECT_EQ(r.lines, clean.lines);
        EXPECT_FALSE(r.errors.contains(QStringLiteral("readonly"))) << r.errors.toStdString();
        // The journal is played back and gone; the database is the one before the save.
        EXPECT_FALSE(QFileInfo::exists(Journal()));
        EXPECT_TRUE(Bytes(Stored()) == cleanDatabase);
        EXPECT_EQ(files(dataFolder), dataFiles);
        EXPECT_EQ(files(storedFolder), storedFiles);
        EXPECT_EQ(Sqlite({Database(), QStringLiteral("PRAGMA integrity_check; SELECT count(*) FROM innerWall;")}),
                  (std::pair{0, QStringLiteral("ok\n30\n")}));
        PutDatabaseBack(layout);
        if (HasFatalFailure())
            return;
    }
}

// Where the unfinished save cannot be undone (its folder, the database or the journal
// cannot be written by the user running the command), the command says so, names what
// cannot be written and what to do, changes nothing and prints no path. Where the
// database is reached through symbolic links, what it names is the file they lead to, its
// journal and their folder. As root, whom the permission bits do not stop, the command
// runs as the user nobody.
TEST_F(ReconstructCommand, AnUnfinishedSaveThatCannotBeUndoneIsSaid)
{
    const bool root = geteuid() == 0;
    if (root && !QFileInfo::exists(QStringLiteral("/usr/bin/setpriv")))
        GTEST_SKIP() << "running as root without setpriv: no user for whom a folder is read-only";
    AddCard(7, HelixInput(150, 30));
    const Result clean = Run(7);
    ASSERT_EQ(clean.exitCode, 0) << clean.errors.toStdString();
    const QByteArray outer = OutFile(QStringLiteral("outerSurface_7.vsf"));
    if (root) {
        // The user nobody reaches the program, the card's folders and the output folder.
        for (const QString& dir : {root_.path(), out_.path()})
            ASSERT_EQ(chmod(QFile::encodeName(dir).constData(), 0777), 0);
        ASSERT_EQ(chmod(QFile::encodeName(root_.filePath(QStringLiteral("patientData"))).constData(), 0755), 0);
    }
    const auto runAsTheUser = [&] {
        QProcess p;
        const QStringList arguments{root_.path(), QStringLiteral("7"), out_.path()};
        if (root)
            p.start(QStringLiteral("/usr/bin/setpriv"),
                    QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                                QStringLiteral(KESTROVA_RECONSTRUCT)} + arguments);
        else
            p.start(QStringLiteral(KESTROVA_RECONSTRUCT), arguments);
        return Finish(p);
    };
    for (const Layout layout : kLayouts) {
        SCOPED_TRACE(NameOf(layout));
        PlaceDatabase(layout);
        if (HasFatalFailure())
            return;
        CrashInTheMiddleOfASave();
        if (HasFatalFailure())
            return;
        const QString folder = QFileInfo(Stored()).absolutePath();
        const QString database = Stored();
        const QString journal = Journal();
        const QByteArray crashed = Bytes(database), crashedJournal = Bytes(journal);
        const struct {
            const char* what;
            mode_t folder, database, journal;
            QStringList named;
        } cases[] = {
            {"read-only folder", 0555, 0666, 0666, {folder}},
            {"read-only database", 0777, 0444, 0666, {database}},
            {"read-only journal", 0777, 0666, 0444, {journal}},
            {"everything read-only", 0555, 0444, 0444, {folder, database, journal}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), c.folder), 0);
            ASSERT_EQ(chmod(QFile::encodeName(database).constData(), c.database), 0);
            ASSERT_EQ(chmod(QFile::encodeName(journal).constData(), c.journal), 0);
            const Result r = runAsTheUser();
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_TRUE(r.lines.isEmpty());
            EXPECT_TRUE(r.errors.contains(QStringLiteral("The database ") + Database() +
                                          QStringLiteral(" cannot be read: a save into it was cut short")))
                << r.errors.toStdString();
            EXPECT_TRUE(r.errors.contains(QStringLiteral("kept in ") + journal + QStringLiteral(", must be undone first")))
                << r.errors.toStdString();
            // Exactly the places named, one a line.
            EXPECT_TRUE(r.errors.contains(QStringLiteral("which this user does not have, to:\n") +
                                          c.named.join(QLatin1Char('\n')) +
                                          QStringLiteral("\nGive this user write access there")))
                << r.errors.toStdString();
            EXPECT_FALSE(r.errors.contains(QStringLiteral("readonly")) || r.errors.contains(QStringLiteral("fetch row")))
                << r.errors.toStdString();
            EXPECT_TRUE(OutFile(QStringLiteral("outerSurface_7.vsf")) == outer);
            // Nothing was changed: the save is still there to undo.
            EXPECT_TRUE(Bytes(database) == crashed);
            EXPECT_TRUE(Bytes(journal) == crashedJournal);
            ExpectAHotJournal();
        }
        // Writable again: the save is undone and the path is the clean one.
        ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0755), 0);
        ASSERT_EQ(chmod(QFile::encodeName(database).constData(), 0644), 0);
        ASSERT_EQ(chmod(QFile::encodeName(journal).constData(), 0644), 0);
        const Result r = Run(7);
        EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
        EXPECT_EQ(r.lines, clean.lines);
        EXPECT_FALSE(QFileInfo::exists(journal));
        PutDatabaseBack(layout);
        if (HasFatalFailure())
            return;
    }
}
