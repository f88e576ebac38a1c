// SPDX-License-Identifier: GPL-3.0-or-later
// Folder routines of the directory picker: trash and size texts.
#include "app/gui/DirTree.h"

#include <QFile>

#include "app/FileList.h"
#include "env/ProgramInfo.h"
#include "filetransfer/FileErrors.h"
#include "platform/Trash.h"

namespace quarzel {

bool MoveDirToTrash(const QString& Path, QString* Why) {
    // The program's own trash code: one rename or nothing, which no unwritable trash can hold up.
    const TTrashResult r =
        MoveToTrash(QFile::encodeName(Path).toStdString(), GetSpecialFolder(CSIDL_LOCAL_APPDATA));
    if (!r.Ok && Why)
        *Why = QFile::decodeName(QByteArray::fromStdString(r.Where)) + QStringLiteral(": ") +
               QString::fromStdString(SysErrorMessage(r.Error));
    return r.Ok;
}

QString SizeToText(std::uint64_t N, const QLocale& Locale) {
    if (N < 1024) return QString::number(N) + QStringLiteral(" B");
    double v = static_cast<double>(N) / 1024.0;
    QString unit = QStringLiteral("KiB");
    int decimals;
    if (v >= 1024.0) {
        v /= 1024.0;
        unit = QStringLiteral("MiB");
        if (v >= 1024.0) {
            v /= 1024.0;
            unit = QStringLiteral("GiB");
        }
    }
    if (unit == QLatin1String("GiB"))
        decimals = 2;
    else
        decimals = v < 10.0 ? 2 : v < 100.0 ? 1 : 0;
    QLocale loc(Locale);
    loc.setNumberOptions(loc.numberOptions() | QLocale::OmitGroupSeparator);
    return loc.toString(v, 'f', decimals) + QLatin1Char(' ') + unit;
}

} // namespace quarzel
