#include "app/ViewController/Kurzwahl/View/KurzwahlItemModel.h"

#include <QMimeData>

#include "app/Views/WidgetLifetime.h"
#include "framework/Avatar/AvatarStateInfo.h"
#include "framework/Theme/ThemeManager.h"
#include "platform/MainQueue.h"
#include "uikit/ThemeConversion.h"

namespace app {

unsigned kurzwahlCorners(int row, int perLine, int count) {
    if (perLine < 1) perLine = 1;
    unsigned corners = 0;
    const bool firstLine = row < perLine;
    const bool nothingBelow = row + perLine >= count;
    if (firstLine) corners |= cornerTopLeft;
    if (nothingBelow) corners |= cornerBottomLeft;
    if (perLine > 1 && row % perLine < perLine - 1) {
        if (firstLine) corners |= cornerTopRight;
        if (nothingBelow) corners |= cornerBottomRight;
    }
    return corners;
}

KurzwahlItemModel::KurzwahlItemModel(QObject* parent) : QAbstractListModel(parent) {}

KurzwahlItemModel::~KurzwahlItemModel() = default;

void KurzwahlItemModel::reload(std::vector<KurzwahlItemRef> items, int perLine, bool followPresence) {
    beginResetModel();
    rows_.clear();
    madeRows_.clear();
    wanted_.clear();
    perLine_ = perLine < 1 ? 1 : perLine;
    items_ = std::move(items);
    rows_.resize(items_.size());
    followPresence_ = followPresence;
    endResetModel();
}

void KurzwahlItemModel::setPerLine(int perLine) {
    perLine_ = perLine < 1 ? 1 : perLine;
    if (!rows_.empty()) Q_EMIT dataChanged(index(0), index(rowCount() - 1), {cornersRole});
}

KurzwahlItemRef KurzwahlItemModel::itemAt(int row) const {
    if (row < 0 || row >= rowCount()) return nullptr;
    return items_[static_cast<std::size_t>(row)];
}

int KurzwahlItemModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

KurzwahlItemModel::Row& KurzwahlItemModel::drawnRow(int at) const {
    auto& row = rows_[static_cast<std::size_t>(at)];
    if (row) return *row;
    row = std::make_unique<Row>();
    madeRows_.push_back(at);
    // Its subscriptions end with the oldest row; a wish or an answer still
    // queued for it finds no row there (or the same key's new one) and so
    // never writes into freed state.
    while (madeRows_.size() > kKeptRows) {
        rows_[static_cast<std::size_t>(madeRows_.front())].reset();
        madeRows_.pop_front();
    }
    return *row;
}

QVariant KurzwahlItemModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const KurzwahlItemRef& item = items_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole: return QString::fromStdString(item->name());
        case Qt::ToolTipRole: return QString::fromStdString(item->number());
        case numberRole: return QString::fromStdString(item->number());
        case statusTextRole: {
            Row& row = drawnRow(index.row());
            followPresence(row, index.row());
            return row.presence ? QString::fromStdString(row.presence->message()) : QString();
        }
        case statusColorRole: {
            const Row* row = rows_[static_cast<std::size_t>(index.row())].get();
            if (!row || !row->presence || !framework::ThemeManager::shared().current()) return {};
            return uikit::toQColor(framework::color(*row->presence));
        }
        case cornersRole: return kurzwahlCorners(index.row(), perLine_, rowCount());
        case initialsRole:
        case avatarStateRole: {
            // The avatar (and its phone-state subscriptions) is made for the
            // rows that are drawn, not for every key of a long list, and
            // after the paint, as the presence is.
            Row& row = drawnRow(index.row());
            if (!row.avatar) want(row, index.row(), Wish::avatar);
            if (role == initialsRole)
                return row.avatar ? QString::fromStdString(row.avatar->initials().value_or(std::string()))
                                  : QString();
            return row.avatarState;
        }
        default: return {};
    }
}

void KurzwahlItemModel::followPresence(Row& row, int at) const {
    // Asked for when the row is first drawn (a long list shows few rows),
    // but not inside the paint: looking a key's chat user up costs, and a
    // repaint of the whole window draws every shown key at once. The drawn
    // rows are followed from the main queue, a few at a time.
    if (!followPresence_ || row.presenceAsked) return;
    row.presenceAsked = true;
    want(row, at, Wish::presence);
}

void KurzwahlItemModel::want(Row& row, int at, Wish wish) const {
    if (wish == Wish::avatar && std::exchange(row.avatarAsked, true)) return;
    wanted_.push_back({&row, at, wish});
    if (wanted_.size() > 1) return;  // a turn is queued already
    platform::MainQueue::async(whileWidgetLives(this, [](const KurzwahlItemModel& model) { model.followWanted(); }));
}

void KurzwahlItemModel::followWanted() const {
    std::size_t followed = 0;
    while (!wanted_.empty() && followed < kWishesPerTurn) {
        const Wanted next = wanted_.front();
        wanted_.pop_front();
        // A reload since the row was drawn ends its wish with the row.
        if (next.at >= rowCount() || rows_[static_cast<std::size_t>(next.at)].get() != next.row) continue;
        if (next.wish == Wish::presence) subscribePresence(*next.row, next.at);
        else makeAvatar(*next.row, next.at);
        ++followed;
    }
    if (!wanted_.empty())
        platform::MainQueue::async(whileWidgetLives(this, [](const KurzwahlItemModel& model) { model.followWanted(); }));
}

void KurzwahlItemModel::makeAvatar(Row& row, int at) const {
    row.avatar = items_[static_cast<std::size_t>(at)]->avatarViewDataSource();
    if (!row.avatar) return;
    Row* target = &row;
    auto redraw = whileWidgetLives(this, [target, at](const KurzwahlItemModel& shown) {
        if (at >= shown.rowCount() || shown.rows_[static_cast<std::size_t>(at)].get() != target) return;
        auto& model = const_cast<KurzwahlItemModel&>(shown);
        const QModelIndex changed = model.index(at);
        Q_EMIT model.dataChanged(changed, changed, {avatarStateRole});
    });
    row.avatarToken = row.avatar->statePublisher().subscribe([redraw, target](const framework::AvatarStateInfo& info) {
        // The data source sends on the main queue; the first value arrives
        // while the avatar is made.
        target->avatarState = static_cast<int>(info.state);
        platform::MainQueue::async(redraw);
    });
    auto* model = const_cast<KurzwahlItemModel*>(this);
    const QModelIndex changed = model->index(at);
    Q_EMIT model->dataChanged(changed, changed, {initialsRole, avatarStateRole});
}

void KurzwahlItemModel::subscribePresence(Row& row, int at) const {
    auto publisher = items_[static_cast<std::size_t>(at)]->pepStatePublisher();
    if (!publisher) return;
    Row* target = &row;
    auto show = whileWidgetLives(this, [target, at](const KurzwahlItemModel& shown, const dazererkit::PEPState& state) {
        if (at >= shown.rowCount() || shown.rows_[static_cast<std::size_t>(at)].get() != target) return;
        target->presence = state;
        auto& model = const_cast<KurzwahlItemModel&>(shown);
        const QModelIndex changed = model.index(at);
        Q_EMIT model.dataChanged(changed, changed, {statusTextRole, statusColorRole});
    });
    // Presence arrives on the chat thread: shown on the main queue.
    row.presenceToken = publisher->subscribe([show](const dazererkit::PEPState& state) {
        platform::MainQueue::async([show, state]() mutable { show(state); });
    });
}

Qt::ItemFlags KurzwahlItemModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

QStringList KurzwahlItemModel::mimeTypes() const {
    return {QStringLiteral("text/plain"), QString::fromLatin1(kActivityMimeType)};
}

QMimeData* KurzwahlItemModel::mimeData(const QModelIndexList& indexes) const {
    auto* mime = new QMimeData;
    QStringList identifiers;
    for (const auto& index : indexes)
        if (auto item = itemAt(index.row())) identifiers << QString::fromStdString(item->uniqueIdentifier());
    mime->setText(identifiers.join(QLatin1Char('\n')));
    if (indexes.size() == 1)
        if (auto item = itemAt(indexes.front().row())) {
            const auto activity = item->openDetailUserActivity();
            mime->setData(QString::fromLatin1(kActivityMimeType),
                          QByteArray::fromStdString(activity.activityType + "\n" +
                                                    activity.targetContentIdentifier.value_or(std::string())));
        }
    return mime;
}

}  // namespace app
