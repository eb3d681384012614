#include "app/Views/PlainFileIconProvider.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace app {

PlainFileIconProvider& PlainFileIconProvider::shared() {
    static PlainFileIconProvider provider;
    return provider;
}

QIcon PlainFileIconProvider::icon(const QFileInfo& info) const {
    if (info.isRoot()) return icon(Drive);
    return icon(info.isDir() ? Folder : File);
}

QString PlainFileIconProvider::type(const QFileInfo& info) const {
    // Folders, links and drives are named without reading anything.
    if (!info.isFile() || info.isSymLink()) return QFileIconProvider::type(info);
    // Qt's own texts for a file whose type it cannot tell.
    if (const QString suffix = info.suffix(); !suffix.isEmpty())
        return QCoreApplication::translate("QAbstractFileIconProvider", "%1 File").arg(suffix);
    return QCoreApplication::translate("QAbstractFileIconProvider", "File");
}

}  // namespace app
