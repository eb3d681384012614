#pragma once
// Icons and type names for a file dialog that never read a file: a folder
// or a file icon, and the type named by the file's suffix. The file model
// asks for both on the main thread for every file it lists or sees change;
// asking the MIME database instead reads each file's head there, which a
// large download into a listed folder turned into a stall of the window.

#include <QFileIconProvider>

namespace app {

class PlainFileIconProvider final : public QFileIconProvider {
public:
    // One for every dialog (it holds no state); main thread.
    static PlainFileIconProvider& shared();

    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;
};

}  // namespace app
