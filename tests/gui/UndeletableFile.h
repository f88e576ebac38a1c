// SPDX-License-Identifier: GPL-3.0-or-later
// Test helper: a file that cannot be deleted, for the error paths of folder deletion.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/stat.h>

#include "support/RunAsNobody.h"

namespace quarzel::test {

// Makes the files of a folder impossible to delete from the calling thread while it lives: the
// folder loses its write permission, and the thread is held to that permission even as root.
// The deletion runs on this thread (a dialog's does), so a window can be driven through it.
class TUndeletable {
  public:
    explicit TUndeletable(const QString& Dir) : FDir(QFile::encodeName(Dir)) {
        FOk = FBound.Ok() && chmod(FDir.constData(), 0555) == 0;
    }
    ~TUndeletable() { chmod(FDir.constData(), 0755); }
    TUndeletable(const TUndeletable&) = delete;
    TUndeletable& operator=(const TUndeletable&) = delete;
    bool Ok() const { return FOk; }

  private:
    quarzel::testing::TPermissionsBindRoot FBound;
    QByteArray FDir;
    bool FOk = false;
};

} // namespace quarzel::test
