// A list of songs by number (search results, the black list, favourites), shown unsorted or
// sorted by number, title or artist.
#pragma once

#include <memory>
#include <vector>

#include "abstractsongmodel.h"
#include "mediadb.h"
#include "songmodelitem.h"

class SongModel : public AbstractSongModel {
    Q_OBJECT

public:
    enum SortMode {
        Unsorted = 0,
        ByNumber = 1,
        ByTitle = 2,
        ByArtist = 3,
        ByArtistThenTitle = 4, // any other value sorts as ByNumber
    };
    SongModel(QObject *parent, MediaDB *database);
    ~SongModel() override;

    // New rows are announced at the end; in a sorted mode each takes its place after the rows
    // whose key equals its own, so rows with equal keys keep the order they were added in.
    void insertNumbers(const int *numbers, size_t count);
    void appendNumbers(const std::vector<int> &numbers);
    void setNumbers(const std::vector<int> &numbers);
    // Replaces the rows by the result's songs in rank order; a null result only clears.
    void setSearchResult(MediaDB::SearchResult result);
    // The same, the new rows in that sort mode: one reset, where changing the mode first would
    // reset the list once more.
    void setSearchResult(MediaDB::SearchResult result, int sortMode);
    void setSortMode(int mode);
    int sortMode() const { return m_sortMode; }
    // Removes the first row that shows the number, if any.
    void removeNumber(int number);
    // The songs in the order their numbers were added, not in row order.
    size_t itemCount() const { return m_rows.size(); }
    // The item of the index-th song added, made when first asked for (here or through the
    // "opts" role); the same object for as long as its row lives. Null past the end.
    SongModelItem *item(size_t index) const;
    // How many rows have their item made.
    size_t madeItemCount() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    void clear() override;
    QVariant roleData(int role, int row) const override;
    const qim_song_t *songAt(int row) const override;
    int numAt(int row) const override;

    // Whether item a sorts before item b in the current mode.
    bool lessThan(const SongModelItem &a, const SongModelItem &b) const;

private:
    struct SortKey {
        int primary;
        int secondary;
        bool operator<(const SortKey &other) const
        {
            return primary != other.primary ? primary < other.primary
                                            : secondary < other.secondary;
        }
    };
    struct KeyedIndex {
        SortKey key;
        int index;
    };

    // A song of the list: its number until a view or a caller needs the song's record, then
    // its record too, and its item once the QML asks for it. A result may hold every song
    // while a view shows a few dozen of them: filling it touches no song's record.
    struct Row {
        int number;
        mutable MediaDB::SongRef song;
        mutable std::unique_ptr<SongModelItem> item;
        int num() const { return number; }
    };

    const Row &rowAt(int row) const { return m_rows[static_cast<size_t>(m_order[static_cast<size_t>(row)])]; }
    const MediaDB::SongRef &songOf(const Row &row) const;
    SongModelItem *itemOf(const Row &row) const;
    SortKey sortKey(int num) const;
    std::vector<KeyedIndex> keyedIndices(const std::vector<int> &indices) const;
    // Puts rows[first ...] into order, as the current mode wants.
    void placeItemsFrom(size_t first);
    bool placeInDatabaseOrder();
    const std::vector<int> *databaseOrder() const;
    bool rowsFollow(const std::vector<int> *order) const;
    void insertOneByOne(size_t first);
    void mergeSorted(size_t first);
    void rebuildOrder();

    std::vector<Row> m_rows;  // in the order the numbers were added
    std::vector<int> m_order; // row r shows m_rows[m_order[r]]
    int m_sortMode = Unsorted;
};
