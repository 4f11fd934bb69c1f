#include "songmodel.h"

#include <algorithm>
#include <iterator>

namespace {

// Up to this many new rows are placed one by one by binary search; more are sorted and merged,
// so filling a sorted model costs O(n log n), not O(n^2).
constexpr size_t kOneByOneLimit = 16;

} // namespace

SongModel::SongModel(QObject *parent, MediaDB *database) : AbstractSongModel(parent, database) {}

SongModel::~SongModel() = default;

int SongModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_order.size());
}

SongModelItem *SongModel::itemAtRow(int row) const
{
    return m_items[static_cast<size_t>(m_order[static_cast<size_t>(row)])].get();
}

const qim_song_t *SongModel::songAt(int row) const
{
    return itemAtRow(row)->record();
}

QVariant SongModel::roleData(int role, int row) const
{
    if (role != OptsRole)
        return AbstractSongModel::roleData(role, row);
    return QVariant::fromValue(itemAtRow(row));
}

void SongModel::insertNumbers(const int *numbers, size_t count)
{
    if (count == 0)
        return;
    const int old = rowCount();
    beginInsertRows(QModelIndex(), old, old + static_cast<int>(count) - 1);
    const size_t first = m_items.size();
    m_items.reserve(first + count);
    for (size_t i = 0; i < count; ++i) {
        m_items.push_back(std::make_unique<SongModelItem>(database()->holdSong(numbers[i]), 0, 0, 0, 0));
        keepCppOwnership(m_items.back().get());
    }
    placeItemsFrom(first);
    endInsertRows();
    // Sorted insertion may have shifted the old rows onto other songs.
    if (old > 0)
        emit dataChanged(index(0), index(old - 1), {});
}

void SongModel::appendNumbers(const std::vector<int> &numbers)
{
    insertNumbers(numbers.data(), numbers.size());
}

void SongModel::setNumbers(const std::vector<int> &numbers)
{
    clear();
    appendNumbers(numbers);
}

void SongModel::setSearchResult(MediaDB::SearchResult result)
{
    clear();
    if (!result)
        return;
    const qim_mediadb_result_t count = result.get()[0];
    std::vector<int> numbers(result.get() + 1, result.get() + 1 + count);
    appendNumbers(numbers);
}

void SongModel::setSortMode(int mode)
{
    if (mode == m_sortMode)
        return;
    m_sortMode = mode;
    rebuildOrder();
}

void SongModel::removeNumber(int number)
{
    const int rows = rowCount();
    for (int row = 0; row < rows; ++row) {
        if (itemAtRow(row)->num() == number) {
            removeRows(row, 1);
            return;
        }
    }
}

bool SongModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (!beginRemovingRows(row, count, parent))
        return false;
    const auto firstRow = m_order.begin() + row;
    const auto endRow = firstRow + count;
    // New index of every item that stays; -1 for the removed ones.
    std::vector<int> renumbered(m_items.size(), 0);
    for (auto it = firstRow; it != endRow; ++it)
        renumbered[static_cast<size_t>(*it)] = -1;
    ItemList kept, removed;
    kept.reserve(m_items.size() - static_cast<size_t>(count));
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (renumbered[i] < 0) {
            removed.push_back(std::move(m_items[i]));
        } else {
            renumbered[i] = static_cast<int>(kept.size());
            kept.push_back(std::move(m_items[i]));
        }
    }
    m_items = std::move(kept);
    m_order.erase(firstRow, endRow);
    for (int &entry : m_order)
        entry = renumbered[static_cast<size_t>(entry)];
    endRemoveRows();
    // The removed items die here, once no view can ask for them any more.
    return true;
}

void SongModel::clear()
{
    beginResetModel();
    ItemList removed = std::move(m_items);
    m_items.clear();
    m_order.clear();
    endResetModel();
}

SongModel::SortKey SongModel::sortKey(const SongModelItem &item) const
{
    const int num = item.num();
    switch (m_sortMode) {
    case ByTitle: return {database()->titleRank(num), 0};
    case ByArtist: return {database()->artistRank(num), 0};
    case ByArtistThenTitle: return {database()->artistRank(num), database()->titleRank(num)};
    default: return {num, 0};
    }
}

bool SongModel::lessThan(const SongModelItem &a, const SongModelItem &b) const
{
    return sortKey(a) < sortKey(b);
}

void SongModel::placeItemsFrom(size_t first)
{
    if (m_sortMode == Unsorted) {
        for (size_t i = first; i < m_items.size(); ++i)
            m_order.push_back(static_cast<int>(i));
    } else if (m_items.size() - first <= kOneByOneLimit) {
        insertOneByOne(first);
    } else {
        mergeSorted(first);
    }
}

// Each new row goes after every row that does not sort after it.
void SongModel::insertOneByOne(size_t first)
{
    for (size_t i = first; i < m_items.size(); ++i) {
        const SongModelItem &item = *m_items[i];
        const auto place = std::upper_bound(m_order.begin(), m_order.end(), item,
                                            [this](const SongModelItem &a, int b) {
                                                return lessThan(a, *m_items[static_cast<size_t>(b)]);
                                            });
        m_order.insert(place, static_cast<int>(i));
    }
}

std::vector<SongModel::KeyedIndex> SongModel::keyedIndices(const std::vector<int> &indices) const
{
    std::vector<KeyedIndex> out;
    out.reserve(indices.size());
    for (int i : indices)
        out.push_back({sortKey(*m_items[static_cast<size_t>(i)]), i});
    return out;
}

// The same order as placing the new rows one by one: a stable sort keeps equal new rows in the
// order they were added, and the merge puts them after the equal rows already there.
void SongModel::mergeSorted(size_t first)
{
    std::vector<int> added(m_items.size() - first);
    for (size_t i = 0; i < added.size(); ++i)
        added[i] = static_cast<int>(first + i);
    std::vector<KeyedIndex> fresh = keyedIndices(added);
    const auto byKey = [](const KeyedIndex &a, const KeyedIndex &b) { return a.key < b.key; };
    std::stable_sort(fresh.begin(), fresh.end(), byKey);
    const std::vector<KeyedIndex> existing = keyedIndices(m_order);
    std::vector<KeyedIndex> merged;
    merged.reserve(existing.size() + fresh.size());
    std::merge(existing.begin(), existing.end(), fresh.begin(), fresh.end(),
               std::back_inserter(merged), byKey);
    m_order.resize(merged.size());
    for (size_t row = 0; row < merged.size(); ++row)
        m_order[row] = merged[row].index;
}

void SongModel::rebuildOrder()
{
    beginResetModel();
    m_order.clear();
    endResetModel();
    if (m_items.empty())
        return;
    beginInsertRows(QModelIndex(), 0, static_cast<int>(m_items.size()) - 1);
    placeItemsFrom(0);
    endInsertRows();
}
