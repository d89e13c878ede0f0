#pragma once

// Whether this process has the kernel watch a folder for changes, read from the inotify
// instances the process holds: each of their watches names the inode and the device of what it
// watches. The file-system models watch the folders they have listed this way, so a test can
// see what a window follows without waiting for anything to change.

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QDir>
#include <QFile>
#include <QString>

inline bool ProcessWatchesFolder(const QString& folder) {
    struct stat info {};
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0)
        return false;
    // The kernel writes the device as major << 20 | minor, both in hexadecimal.
    const unsigned long long device =
        (static_cast<unsigned long long>(major(info.st_dev)) << 20) | minor(info.st_dev);
    const QString wanted = QStringLiteral(" ino:%1 sdev:%2 ")
                               .arg(static_cast<unsigned long long>(info.st_ino), 0, 16)
                               .arg(device, 0, 16);
    const QDir fds(QStringLiteral("/proc/self/fdinfo"));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System)) {
        QFile details(fds.filePath(fd));
        if (!details.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromLatin1(details.readAll());
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            if (line.startsWith(QStringLiteral("inotify wd:")) &&
                (line + QLatin1Char(' ')).contains(wanted))
                return true;
        }
    }
    return false;
}
