// A small disk for the tests of a full disk: a tmpfs of a given size mounted on a folder
// for the length of a test, unmounted (lazily when still busy) however the test ends. The
// tests run as root in CI; where mounting is refused, Mounted() is false and they skip.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <sys/statvfs.h>

#include <algorithm>

class SmallDisk {
public:
    SmallDisk(const QString& folder, const QString& size) : folder_(folder)
    {
        QDir().mkpath(folder);
        mounted_ = QProcess::execute(QStringLiteral("mount"),
                                     {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                      QStringLiteral("size=") + size, QStringLiteral("tmpfs"), folder}) == 0;
    }
    ~SmallDisk()
    {
        if (mounted_ && QProcess::execute(QStringLiteral("umount"), {folder_}) != 0)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), folder_});
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool Mounted() const { return mounted_; }

    // Fills the disk with a file, leaving about `free` bytes (0: nothing at all). False
    // when the filler cannot be written.
    bool Fill(qint64 free)
    {
        QFile filler(Filler());
        if (!filler.open(QIODevice::WriteOnly))
            return false;
        const QByteArray block(1 << 20, 'x');
        while (true) {
            const qint64 available = Available();
            if (available <= free)
                break;
            const qint64 n = std::min<qint64>(block.size(), available - free);
            if (filler.write(block.constData(), n) != n || !filler.flush())
                break;
        }
        return true;
    }
    void Free() { QFile::remove(Filler()); }

    // Leaves the disk no room for a new file (no free inode), whatever room its blocks
    // have; AllowFiles gives it room again. False when the limit cannot be set.
    bool FillFiles()
    {
        struct statvfs s {};
        if (statvfs(QFile::encodeName(folder_).constData(), &s) != 0)
            return false;
        return SetFileLimit(static_cast<qint64>(s.f_files - s.f_ffree)) && FreeFiles() == 0;
    }
    bool AllowFiles() { return SetFileLimit(1 << 20); }
    qint64 FreeFiles() const
    {
        struct statvfs s {};
        if (statvfs(QFile::encodeName(folder_).constData(), &s) != 0)
            return -1;
        return static_cast<qint64>(s.f_ffree);
    }

    qint64 Available() const
    {
        struct statvfs s {};
        if (statvfs(QFile::encodeName(folder_).constData(), &s) != 0)
            return 0;
        return static_cast<qint64>(s.f_bavail) * static_cast<qint64>(s.f_frsize);
    }

private:
    QString Filler() const { return folder_ + QStringLiteral("/filler"); }
    bool SetFileLimit(qint64 files)
    {
        return mounted_ && QProcess::execute(QStringLiteral("mount"),
                                             {QStringLiteral("-o"), QStringLiteral("remount,nr_inodes=%1").arg(files),
                                              folder_}) == 0;
    }

    QString folder_;
    bool mounted_ = false;
};
