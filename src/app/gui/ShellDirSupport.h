// SPDX-License-Identifier: GPL-3.0-or-later
// Pieces the directory picker's source files share: its texts, the path rules of its fields and
// tree, and the filter that limits a file-system model to what one of its views shows.
#pragma once

#include <QDir>
#include <QFileSystemModel>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>

namespace quarzel {

namespace shelldir {

inline constexpr int HistorySize = 15;
inline constexpr const char* Domain = "dialogs";

// Texts of the "dialogs" catalog; Message puts Arg into a text with one "%s".
QString Tr(const char* Text);
QString Message(const char* Text, const QString& Arg);
// "~" expanded, made absolute and cleaned; links are kept as they are.
QString CleanDir(const QString& Text);
bool IsExistingDir(const QString& Text);
// P is R or lies below it.
bool IsInside(const QString& P, const QString& R);
// The path without its last part; "/" for a folder right below the root, "/" for "/".
QString ParentPath(const QString& P);
// The deepest folder that holds the parents of all paths.
QString CommonParent(const QStringList& Paths);
// Hidden and system entries are listed only when the caller asked for them.
QDir::Filters HiddenEntries(bool Hidden);

} // namespace shelldir

// Filters a file-system model for one of the two views. Tree: only the given root folders,
// their ancestors and everything inside them (or all). File pane: below its folder only
// non-folders, zip archives only when wanted.
class TShellFilterProxy : public QSortFilterProxyModel {
  public:
    explicit TShellFilterProxy(bool ListMode, QObject* Parent)
        : QSortFilterProxyModel(Parent), FListMode(ListMode) {}

    void SetRoots(bool All, const QStringList& Roots) {
        FAll = All;
        FRoots = Roots;
        invalidateFilter();
    }
    void SetListFolder(const QString& Folder, bool ShowZip) {
        FFolder = Folder;
        FShowZip = ShowZip;
        invalidateFilter();
    }

    // The model sorts by size and date properly; the proxy only keeps its order.
    void sort(int Column, Qt::SortOrder Order) override {
        if (sourceModel()) sourceModel()->sort(Column, Order);
    }

  protected:
    bool filterAcceptsRow(int Row, const QModelIndex& Parent) const override {
        const auto* m = static_cast<const QFileSystemModel*>(sourceModel());
        const QModelIndex idx = m->index(Row, 0, Parent);
        if (FListMode) {
            if (!Parent.isValid() || m->filePath(Parent) != FFolder) return true;
            if (m->isDir(idx)) return false;
            return FShowZip || !m->fileName(idx).endsWith(QLatin1String(".zip"), Qt::CaseInsensitive);
        }
        // Sockets, pipes and devices pass the model's filter with the system entries; the tree
        // holds folders (and links to folders) only.
        if (!m->isDir(idx)) return false;
        if (FAll) return true;
        const QString p = m->filePath(idx);
        for (const QString& r : FRoots)
            if (shelldir::IsInside(p, r) || shelldir::IsInside(r, p)) return true;
        return false;
    }

  private:
    bool FListMode;
    bool FAll = true;
    QStringList FRoots;
    QString FFolder;
    bool FShowZip = true;
};

} // namespace quarzel
