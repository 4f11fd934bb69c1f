/*
 * Keeps the reservation rows as owned items, each built from a reservation entry with its song
 * taken from the database, plus a running 64-bit sum of their durations. Every change to the rows
 * adjusts the sum by the durations of the items added or dropped. It then reports the clamped
 * total through totalDurationChanged, after the model's own change has been announced.
 */
#include "reservelistmodel.h"

#include <limits>
#include <utility>

#include "mediadb.h"

ReserveListModel::ReserveListModel(QObject *parent, MediaDB *database)
    : AbstractSongModel(parent, database)
{
}

ReserveListModel::~ReserveListModel() = default;

int ReserveListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_items.size());
}

const qim_song_t *ReserveListModel::songAt(int row) const
{
    return m_items[static_cast<size_t>(row)]->record();
}

QVariant ReserveListModel::roleData(int role, int row) const
{
    if (role != OptsRole)
        return AbstractSongModel::roleData(role, row);
    return QVariant::fromValue(m_items[static_cast<size_t>(row)].get());
}

int ReserveListModel::totalDuration() const
{
    constexpr qint64 low = std::numeric_limits<int>::min();
    constexpr qint64 high = std::numeric_limits<int>::max();
    // The sum is clamped into int range for the signal; a sum of 3,000,000,000 reports
    // 2,147,483,647.
    return static_cast<int>(qBound(low, m_totalDuration, high));
}

void ReserveListModel::announceTotal()
{
    emit totalDurationChanged(totalDuration());
}

std::unique_ptr<SongModelItem> ReserveListModel::makeItem(const ReserveSongParameters &entry) const
{
    // The item takes the song's record from holdSong along with the entry's key, tempo, melody and
    // lines.
    auto item = std::make_unique<SongModelItem>(database()->holdSong(entry.num), entry.key,
                                                entry.tempo, entry.melody, entry.lines);
    keepCppOwnership(item.get());
    return item;
}

void ReserveListModel::appendEntry(const ReserveSongParameters &entry)
{
    const int row = rowCount();
    beginInsertRows(QModelIndex(), row, row);
    m_items.push_back(makeItem(entry));
    m_totalDuration += m_items.back()->duration();
    endInsertRows();
    // The total is announced after endInsertRows, so a handler reading the model already sees the
    // new row.
    announceTotal();
}

void ReserveListModel::updateEntry(int row, const ReserveSongParameters &entry)
{
    if (!hasRow(row))
        return;
    std::unique_ptr<SongModelItem> &slot = m_items[static_cast<size_t>(row)];
    // An equal entry changes nothing and emits nothing.
    if (!slot->differsFrom(entry))
        return;
    m_totalDuration -= slot->duration();
    // The old item stays alive until views have been told to read the new one.
    std::unique_ptr<SongModelItem> old = std::exchange(slot, makeItem(entry));
    m_totalDuration += slot->duration();
    emit dataChanged(index(row), index(row), {});
    announceTotal();
}

bool ReserveListModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (!beginRemovingRows(row, count, parent))
        return false;
    const auto first = m_items.begin() + row;
    const auto last = first + count;
    // The removed items are moved out first and die only when this vector leaves scope, after
    // endRemoveRows; their durations are subtracted from it.
    std::vector<std::unique_ptr<SongModelItem>> removed(std::make_move_iterator(first),
                                                        std::make_move_iterator(last));
    m_items.erase(first, last);
    endRemoveRows();
    for (const auto &item : removed)
        m_totalDuration -= item->duration();
    announceTotal();
    return true;
}

void ReserveListModel::clear()
{
    beginResetModel();
    std::vector<std::unique_ptr<SongModelItem>> removed = std::move(m_items);
    m_items.clear();
    endResetModel();
    m_totalDuration = 0;
    announceTotal();
}
