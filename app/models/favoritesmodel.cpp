#include "favoritesmodel.h"

namespace {

// The QML's sort choices.
constexpr int kSortByNumber = 2;
constexpr int kSortByTitle = 8;

} // namespace

FavoritesModel::FavoritesModel(QObject *parent, MediaDB *database) : SongModel(parent, database) {}

void FavoritesModel::clear()
{
    SongModel::clear();
}

void FavoritesModel::append(int number, uint options)
{
    if (!database()->hasSong(number))
        return;
    appendNumbers({number});
    // The newest song is the last one added, wherever the sort mode put its row. Its item,
    // made on demand with options 0, is needed now only for other options.
    if (options != 0)
        item(itemCount() - 1)->setValue(options);
}

void FavoritesModel::sort(int flags)
{
    switch (flags) {
    case kSortByNumber: setSortMode(ByNumber); break;
    case kSortByTitle: setSortMode(ByTitle); break;
    default: setSortMode(ByArtist); break;
    }
}

void FavoritesModel::sort(int column, Qt::SortOrder order)
{
    SongModel::sort(column, order);
}
