/*
 * Serves the song roles of a flat list to views and the QML, while subclasses own the rows. data
 * and getItem check the row first, then roleData reads the record that songAt returns. Titles gain
 * the movie name, artists can be upper-cased, count follows every row change, and the subclass's
 * clear runs when the database releases its songs or is destroyed.
 */
#include "abstractsongmodel.h"

#include <QQmlEngine>

#include "mediadb.h"
#include "songmodelitem.h"

AbstractSongModel::AbstractSongModel(QObject *parent, MediaDB *database)
    : QAbstractListModel(parent), m_database(database)
{
    // The connections below and every later database() call rely on it; only debug builds check
    // it.
    Q_ASSERT(database);
    m_roleNames = {
        {NumRole, "num"},       {TypeRole, "type"},         {TitleRole, "title"},
        {ArtistRole, "artist"}, {DateRole, "date"},         {VoiceRole, "voice"},
        {KeyRole, "key"},       {TempoRole, "tempo"},       {BvocalRole, "bvocal"},
        {GenreRole, "genre"},   {DurationRole, "duration"}, {OptsRole, "opts"},
    };
    connect(this, &QAbstractItemModel::rowsInserted, this, &AbstractSongModel::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &AbstractSongModel::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &AbstractSongModel::countChanged);
    // Rows point into the database's records, which are about to be freed; placeholder records
    // go with the MediaDB object itself.
    connect(database, &MediaDB::songsAboutToBeReleased, this, [this] { clear(); });
    connect(database, &QObject::destroyed, this, [this] { clear(); });
}

QVariant AbstractSongModel::data(const QModelIndex &index, int role) const
{
    // Rows outside the list and any column but 0 yield an empty value, so roleData and songAt
    // never see a bad row.
    if (!index.isValid() || index.column() != 0 || !hasRow(index.row()))
        return QVariant();
    return roleData(role, index.row());
}

QHash<int, QByteArray> AbstractSongModel::roleNames() const
{
    return m_roleNames;
}

QVariant AbstractSongModel::roleData(int role, int row) const
{
    const qim_song_t &song = *songAt(row);
    switch (role) {
    case NumRole: return song.num;
    case TypeRole: return song.type;
    case TitleRole: return titleText(song);
    case ArtistRole: return artistText(song);
    case DateRole: return song.date;
    case VoiceRole: return song.voice;
    case KeyRole: return song.key;
    case TempoRole: return song.tempo;
    case BvocalRole: return song.bvocal;
    case GenreRole: return song.genre;
    case DurationRole: return song.duration;
    default: return QVariant();
    }
}

QString AbstractSongModel::titleText(const qim_song_t &song) const
{
    const QString title = QString::fromUtf8(song.title);
    // A null or empty movie leaves the bare title; otherwise, for title X and movie Y, the text
    // reads "X (OST Y)".
    if (!song.movie || !*song.movie)
        return title;
    // Both in one arg() call: a "%2" inside the title must stay text.
    return tr("%1 (OST %2)").arg(title, QString::fromUtf8(song.movie));
}

QString AbstractSongModel::artistText(const qim_song_t &song) const
{
    const QString artist = QString::fromUtf8(song.artist);
    return m_capitalizedArtists ? artist.toUpper() : artist;
}

std::vector<int> AbstractSongModel::numbers() const
{
    std::vector<int> out;
    const int rows = count();
    out.reserve(static_cast<size_t>(rows));
    for (int row = 0; row < rows; ++row)
        out.push_back(numAt(row));
    return out;
}

QVariant AbstractSongModel::getItem(int rowIndex, QString role) const
{
    if (!hasRow(rowIndex))
        return QVariant();
    // An unknown role name maps to key 0, which no role uses, so roleData falls to its default and
    // returns an empty value.
    return roleData(m_roleNames.key(role.toLatin1(), 0), rowIndex);
}

bool AbstractSongModel::beginRemovingRows(int row, int count, const QModelIndex &parent)
{
    // Written as count > count() - row so that row + count cannot overflow; with 5 rows, row 3 and
    // count 3, 3 > 2 refuses.
    if (parent.isValid() || row < 0 || count < 1 || count > this->count() - row)
        return false;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    return true;
}

void AbstractSongModel::setCapitalizedArtists(bool value)
{
    if (value == m_capitalizedArtists)
        return;
    m_capitalizedArtists = value;
    const int rows = count();
    // Every row's artist text changes, so all rows are refreshed; an empty role list stands for
    // every role.
    if (rows > 0)
        emit dataChanged(index(0), index(rows - 1), {});
}

void AbstractSongModel::keepCppOwnership(SongModelItem *item)
{
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
}
