// SPDX-License-Identifier: GPL-3.0-or-later
// The directory picker's texts and path rules (see ShellDirSupport.h).
#include "app/gui/ShellDirSupport.h"

#include <QFileInfo>

#include "app/gui/WindowPlacement.h"
#include "env/Translate.h"
#include "platform/QuoteName.h"

namespace quarzel::shelldir {

// Looks up and fills in the picker's texts and does its path arithmetic. The path helpers work on
// strings with "/" as separator; only CleanDir and IsExistingDir use the file system or the
// current directory.
QString Tr(const char* Text) {
    return QString::fromStdString(dgettext(Domain, Text));
}

QString Message(const char* Text, const QString& Arg) {
    return TryFormat(Tr(Text), {FormatArg{QuoteName(Arg.toStdString())}});
}

QString CleanDir(const QString& Text) {
    if (Text.isEmpty()) return {};
    QString t = Text;
    // "~/x" becomes the home path plus "/x"; "~name" stays as it is.
    if (t == QLatin1String("~") || t.startsWith(QLatin1String("~/"))) t = QDir::homePath() + t.mid(1);
    return QDir::cleanPath(QFileInfo(t).absoluteFilePath());
}

bool IsExistingDir(const QString& Text) {
    return !Text.isEmpty() && QFileInfo(CleanDir(Text)).isDir();
}

bool IsInside(const QString& P, const QString& R) {
    if (P == R) return true;
    if (R == QLatin1String("/")) return P.startsWith(QLatin1Char('/'));
    // The added slash keeps "/ab" from counting as inside "/a".
    return P.startsWith(R + QLatin1Char('/'));
}

QString ParentPath(const QString& P) {
    QString p = P;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    // A name without a slash has no parent here and comes back unchanged.
    if (slash < 0) return p;
    if (slash == 0) return QStringLiteral("/");
    return p.left(slash);
}

QString CommonParent(const QStringList& Paths) {
    // Paths must not be empty and must hold absolute paths: the climb below ends at "/" at the
    // latest. "/a/b/x" and "/a/c/y" start with "/a/b" and end with "/a".
    QString base = ParentPath(Paths.first());
    for (const QString& p : Paths)
        while (!IsInside(ParentPath(p), base))
            base = ParentPath(base);
    return base;
}

QDir::Filters HiddenEntries(bool Hidden) {
    return Hidden ? QDir::Hidden | QDir::System : QDir::Filters();
}

} // namespace quarzel::shelldir
