/*
 * Builds the workstation's file and folder paths from a program folder that defaults to the
 * executable's folder, and checks whether the data places can be written now. Two file-level
 * strings hold the overrides set by tests; an empty one means the default applies. Patient,
 * recording and frame paths come from the std::filesystem helpers of study/frame_files.h,
 * converted to and from Qt strings through UTF-16. The writability checks try real file operations
 * instead of reading permission bits.
 */
#include "app/paths.h"

#include "study/frame_files.h"
#include "study/open_card.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace {
// Empty means no override, so SetRoot or SetRuntimeDir with an empty string restores the default.
QString g_root;
QString g_runtime;

std::filesystem::path ToPath(const QString& folder) { return std::filesystem::path(folder.toStdU16String()); }
QString FromPath(const std::filesystem::path& path) { return QString::fromStdU16String(path.u16string()); }
} // namespace

namespace AppPaths {

QString Root()
{
    if (!g_root.isEmpty())
        return g_root;
    return QCoreApplication::applicationDirPath();
}

void SetRoot(const QString& folder) { g_root = folder; }

QString RuntimeDir()
{
    if (!g_runtime.isEmpty())
        return g_runtime;
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // writableLocation gives an empty string when the runtime location cannot be determined, so
    // the temporary folder is used instead.
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir;
}

void SetRuntimeDir(const QString& folder) { g_runtime = folder; }

QString DataDir() { return QDir(Root()).filePath(QStringLiteral("data")); }
QString DatabaseFile() { return QDir(DataDir()).filePath(QStringLiteral("angiodb.sqlite")); }
QString BackgroundFile() { return QDir(Root()).filePath(QStringLiteral("background.png")); }
QString PatientDataDir() { return FromPath(PatientDataFolder(ToPath(Root()))); }
QString PatientDir(int code) { return FromPath(PatientFolder(ToPath(Root()), code)); }

QString RecordingDir(int code, const QString& recording)
{
    // The trailing '/' lets callers append a file name directly; code 7 and "IVUS" give
    // <root>/patientData/7/IVUS/.
    return FromPath(RecordingFolder(ToPath(Root()), code, recording.toStdString())) + QLatin1Char('/');
}

QString FrameFile(int code, const QString& recording, long long n)
{
    return FromPath(FrameFilePath(ToPath(Root()), code, recording.toStdString(), n));
}

QString CacheDir() { return QDir(Root()).filePath(QStringLiteral("cache")); }

QString FramePrefix(const QString& recording) { return QString::fromStdString(::FramePrefix(recording.toStdString())); }

QString FrameFileName(const QString& prefix, long long n)
{
    return QString::fromStdString(::FrameFileName(prefix.toStdString(), n));
}

QString AnalysedFramePath(const OpenCard& card, std::size_t k)
{
    return FrameFile(card.PatientCode, QStringLiteral("IVUS"), card.AnalysedFrameFile(k));
}

bool FileWritable(const QString& file)
{
    QFile f(file);
    // A missing file counts as writable because it would be created; whether its folder allows
    // that is FolderWriteError's check.
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadWrite)) // neither truncates nor writes
        return false;
    f.close();
    return true;
}

bool FolderWritable(const QString& folder) { return FolderWriteError(folder) == 0; }

int FolderWriteError(const QString& folder)
{
    // mkostemp replaces the six X with a unique suffix and creates the file exclusively, so no
    // existing file is touched; O_CLOEXEC keeps the descriptor out of child processes.
    QByteArray probe = QFile::encodeName(folder + QStringLiteral("/.write-probe-XXXXXX"));
    const int fd = mkostemp(probe.data(), O_CLOEXEC);
    // errno is read right after the failed call, before anything else can change it.
    if (fd < 0)
        return errno;
    close(fd);
    unlink(probe.constData());
    return 0;
}

QStringList UnwritableDataPlaces()
{
    QStringList places;
    if (!FileWritable(DatabaseFile()))
        places << QDir::toNativeSeparators(DatabaseFile());
    for (const QString& folder : {DataDir(), PatientDataDir(), CacheDir()}) {
        // The folder is created first, so a missing folder is reported only when it cannot be made
        // or written.
        QDir().mkpath(folder);
        if (!FolderWritable(folder))
            places << QDir::toNativeSeparators(folder);
    }
    return places;
}

} // namespace AppPaths
