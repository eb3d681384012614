#pragma once
// The speed-dial grid's rows: one per shown key, with its caption, the chat
// presence text and colour of its user, its avatar state and the rounded
// corners of its place in the grid. A row follows its key's presence (while
// chat is on) and phone state from the time it is first drawn until the next
// reload, which ends every old subscription: a row never shows another key's
// presence. The presence and the avatar of a drawn row are made from the
// main queue after the paint, never inside it. Only the rows drawn last keep
// that state: a row scrolled far away lets it go and makes it again when it
// is drawn again. Main thread.

#include <QAbstractListModel>
#include <QColor>
#include <deque>
#include <vector>

#include "app/ViewController/Kurzwahl/View/KurzwahlItemProtocol.h"
#include "platform/Cancellable.h"

namespace app {

// Rounded corners of a key's background, as flags.
enum KurzwahlCorner : unsigned { cornerTopLeft = 1, cornerTopRight = 2, cornerBottomLeft = 4, cornerBottomRight = 8 };

// Each column is a strip with rounded ends; the last column, which touches
// the right edge, keeps its right corners square.
unsigned kurzwahlCorners(int row, int perLine, int count);

class KurzwahlItemModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        statusTextRole = Qt::UserRole + 1,
        statusColorRole,
        avatarStateRole,  // AvatarStateInfo::AvatarState as int
        initialsRole,
        cornersRole,
        numberRole,
    };

    explicit KurzwahlItemModel(QObject* parent = nullptr);
    ~KurzwahlItemModel() override;

    // Shows `items`; with `followPresence` each row follows its user's presence.
    void reload(std::vector<KurzwahlItemRef> items, int perLine, bool followPresence);
    void setPerLine(int perLine);
    int perLine() const { return perLine_; }
    KurzwahlItemRef itemAt(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

    static constexpr const char* kActivityMimeType = "application/x-calvoria-contact-activity";

private:
    // What a drawn row follows; made when the row is drawn, so a long list
    // holds a key reference and an empty slot per key it does not show.
    struct Row {
        std::optional<dazererkit::PEPState> presence;
        bool presenceAsked = false;
        bool avatarAsked = false;
        int avatarState = 1;
        platform::Cancellable presenceToken;
        platform::Cancellable avatarToken;
        framework::AvatarDataSourceRef avatar;
    };
    Row& drawnRow(int at) const;
    void followPresence(Row& row, int at) const;
    // Work a drawn row asks for, done from the main queue after the paint.
    enum class Wish { presence, avatar };
    void want(Row& row, int at, Wish wish) const;
    void followWanted() const;
    void subscribePresence(Row& row, int at) const;
    void makeAvatar(Row& row, int at) const;

    struct Wanted {
        Row* row;
        int at;
        Wish wish;
    };
    // Rows drawn whose presence or avatar is still to be made, in drawing order.
    static constexpr std::size_t kWishesPerTurn = 4;
    mutable std::deque<Wanted> wanted_;

    std::vector<KurzwahlItemRef> items_;
    mutable std::vector<std::unique_ptr<Row>> rows_;  // same length as items_
    // The rows whose state exists, oldest first. A grid scrolled from top to
    // end would otherwise keep a presence subscription and an avatar for
    // every key; this bound is well above the keys a full screen shows.
    static constexpr std::size_t kKeptRows = 512;
    mutable std::deque<int> madeRows_;
    int perLine_ = 2;
    bool followPresence_ = false;
};

}  // namespace app
