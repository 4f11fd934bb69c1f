#include "songmodel.h"

#include <algorithm>
#include <iterator>
#include <numeric>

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

const qim_song_t *SongModel::songAt(int row) const
{
    return songOf(rowAt(row)).get();
}

int SongModel::numAt(int row) const
{
    return rowAt(row).num();
}

const MediaDB::SongRef &SongModel::songOf(const Row &row) const
{
    if (!row.song)
        row.song = database()->holdSong(row.number);
    return row.song;
}

QVariant SongModel::roleData(int role, int row) const
{
    if (role != OptsRole)
        return AbstractSongModel::roleData(role, row);
    return QVariant::fromValue(itemOf(rowAt(row)));
}

// A list may hold every song of the machine while the view shows a few dozen rows: an item
// (a QObject, with the QML's ownership record) is made only for a row the QML reaches.
SongModelItem *SongModel::itemOf(const Row &row) const
{
    if (!row.item) {
        row.item = std::make_unique<SongModelItem>(songOf(row), 0, 0, 0, 0);
        keepCppOwnership(row.item.get());
    }
    return row.item.get();
}

SongModelItem *SongModel::item(size_t index) const
{
    return index < m_rows.size() ? itemOf(m_rows[index]) : nullptr;
}

size_t SongModel::madeItemCount() const
{
    return static_cast<size_t>(std::count_if(m_rows.begin(), m_rows.end(),
                                             [](const Row &row) { return row.item != nullptr; }));
}

void SongModel::insertNumbers(const int *numbers, size_t count)
{
    if (count == 0)
        return;
    const int old = rowCount();
    beginInsertRows(QModelIndex(), old, old + static_cast<int>(count) - 1);
    const size_t first = m_rows.size();
    // Lists grown one song at a time (favourites, the black list) keep amortised growth.
    if (first + count > m_rows.capacity())
        m_rows.reserve(std::max(first + count, 2 * m_rows.capacity()));
    for (size_t i = 0; i < count; ++i)
        m_rows.push_back(Row{numbers[i], nullptr, nullptr});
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
    setSearchResult(std::move(result), m_sortMode);
}

void SongModel::setSearchResult(MediaDB::SearchResult result, int sortMode)
{
    clear();
    // Nothing to put in order while the list is empty.
    m_sortMode = sortMode;
    if (!result)
        return;
    // The numbers are int32 values stored unsigned.
    insertNumbers(reinterpret_cast<const int *>(result.get() + 1), result.get()[0]);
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
        if (rowAt(row).num() == number) {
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
    // New index of every song that stays; -1 for the removed ones.
    std::vector<int> renumbered(m_rows.size(), 0);
    for (auto it = firstRow; it != endRow; ++it)
        renumbered[static_cast<size_t>(*it)] = -1;
    std::vector<Row> kept, removed;
    kept.reserve(m_rows.size() - static_cast<size_t>(count));
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (renumbered[i] < 0) {
            removed.push_back(std::move(m_rows[i]));
        } else {
            renumbered[i] = static_cast<int>(kept.size());
            kept.push_back(std::move(m_rows[i]));
        }
    }
    m_rows = std::move(kept);
    m_order.erase(firstRow, endRow);
    for (int &entry : m_order)
        entry = renumbered[static_cast<size_t>(entry)];
    endRemoveRows();
    // The removed items die here, once no view can ask for them any more.
    return true;
}

// Every search clears a list that may hold every song: only the items made go one by one, and
// the rows' storage stays for the next result.
void SongModel::clear()
{
    beginResetModel();
    std::vector<std::unique_ptr<SongModelItem>> made;
    for (Row &row : m_rows) {
        if (row.item)
            made.push_back(std::move(row.item));
    }
    m_rows.clear();
    m_order.clear();
    endResetModel();
    // The items die here, once no view can ask for them any more.
}

SongModel::SortKey SongModel::sortKey(int num) const
{
    switch (m_sortMode) {
    case ByTitle: return {database()->titleRank(num), 0};
    case ByArtist: return {database()->artistRank(num), 0};
    case ByArtistThenTitle: return {database()->artistRank(num), database()->titleRank(num)};
    default: return {num, 0};
    }
}

bool SongModel::lessThan(const SongModelItem &a, const SongModelItem &b) const
{
    return sortKey(a.num()) < sortKey(b.num());
}

void SongModel::placeItemsFrom(size_t first)
{
    if (m_sortMode == Unsorted) {
        for (size_t i = first; i < m_rows.size(); ++i)
            m_order.push_back(static_cast<int>(i));
        return;
    }
    if (m_order.empty() && placeInDatabaseOrder())
        return;
    if (m_rows.size() - first <= kOneByOneLimit)
        insertOneByOne(first);
    else
        mergeSorted(first);
}

// A list of distinct songs of the database, such as the empty text's every song, in a sorted
// mode: its rows take the order the database keeps for the mode's key, which is the order of
// their ranks, as ranks are unique among the database's songs (an artist's songs by title).
// One pass over that order instead of a sort. False, with nothing placed, for any other list,
// and for one so much shorter than the database that sorting it costs less.
bool SongModel::placeInDatabaseOrder()
{
    const MediaDB &db = *database();
    const size_t songs = static_cast<size_t>(db.songCount());
    if (m_rows.size() > songs || m_rows.size() * 16 < songs)
        return false;
    const std::vector<int> *order = databaseOrder();
    // Every song (the empty text's result), as the database orders them for the mode already,
    // or in number order, which is the positions' own: the order comes without a look per row.
    if (m_rows.size() == songs) {
        if (rowsFollow(order)) {
            m_order.resize(songs);
            std::iota(m_order.begin(), m_order.end(), 0);
            return true;
        }
        if (order && rowsFollow(nullptr)) {
            m_order.assign(order->begin(), order->end());
            return true;
        }
    }
    std::vector<int> rowOf(songs, -1); // by position
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const int position = db.positionOf(m_rows[i].num());
        if (position < 0 || rowOf[static_cast<size_t>(position)] >= 0)
            return false;
        rowOf[static_cast<size_t>(position)] = static_cast<int>(i);
    }
    m_order.reserve(m_rows.size());
    if (order) {
        for (int position : *order) {
            if (rowOf[static_cast<size_t>(position)] >= 0)
                m_order.push_back(rowOf[static_cast<size_t>(position)]);
        }
    } else {
        for (int row : rowOf) {
            if (row >= 0)
                m_order.push_back(row);
        }
    }
    return true;
}

// The positions in the order of the current mode's key; null where that is the positions' own
// order, which is song-number order.
const std::vector<int> *SongModel::databaseOrder() const
{
    switch (m_sortMode) {
    case ByTitle: return &database()->titleOrder();
    case ByArtist:
    case ByArtistThenTitle: return &database()->artistOrder();
    default: return nullptr;
    }
}

// Whether row i is the song at position order[i] for every row, or at position i without an
// order.
bool SongModel::rowsFollow(const std::vector<int> *order) const
{
    const MediaDB &db = *database();
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const int position = order ? (*order)[i] : static_cast<int>(i);
        if (db.positionOf(m_rows[i].num()) != position)
            return false;
    }
    return true;
}

// Each new row goes after every row that does not sort after it.
void SongModel::insertOneByOne(size_t first)
{
    for (size_t i = first; i < m_rows.size(); ++i) {
        const SortKey key = sortKey(m_rows[i].num());
        const auto place = std::upper_bound(m_order.begin(), m_order.end(), key,
                                            [this](const SortKey &a, int b) {
                                                return a < sortKey(m_rows[static_cast<size_t>(b)].num());
                                            });
        m_order.insert(place, static_cast<int>(i));
    }
}

std::vector<SongModel::KeyedIndex> SongModel::keyedIndices(const std::vector<int> &indices) const
{
    std::vector<KeyedIndex> out;
    out.reserve(indices.size());
    for (int i : indices)
        out.push_back({sortKey(m_rows[static_cast<size_t>(i)].num()), i});
    return out;
}

// The same order as placing the new rows one by one: a stable sort keeps equal new rows in the
// order they were added, and the merge puts them after the equal rows already there.
void SongModel::mergeSorted(size_t first)
{
    std::vector<int> added(m_rows.size() - first);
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
    if (m_rows.empty())
        return;
    beginInsertRows(QModelIndex(), 0, static_cast<int>(m_rows.size()) - 1);
    placeItemsFrom(0);
    endInsertRows();
}
