// Test helper: a file that cannot be deleted, for the error paths of folder deletion.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarzel::test {

// Makes a file impossible to delete: the folder holding it loses its write permission, or,
// for root (whom permissions do not stop), the file becomes immutable.
class TUndeletable {
  public:
    TUndeletable(const QString& Dir, const QString& File)
        : FDir(QFile::encodeName(Dir)), FFile(QFile::encodeName(File)) {
        if (geteuid() != 0)
            FOk = chmod(FDir.constData(), 0555) == 0;
        else
            FOk = SetImmutable(true);
    }
    ~TUndeletable() {
        if (!FOk) return;
        if (geteuid() != 0)
            chmod(FDir.constData(), 0755);
        else
            SetImmutable(false);
    }
    TUndeletable(const TUndeletable&) = delete;
    TUndeletable& operator=(const TUndeletable&) = delete;
    bool Ok() const { return FOk; }

  private:
    bool SetImmutable(bool On) {
        const int fd = open(FFile.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = On ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        close(fd);
        return ok;
    }
    QByteArray FDir, FFile;
    bool FOk = false;
};

} // namespace quarzel::test
