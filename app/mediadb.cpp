#include "mediadb.h"

#include <QCollator>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace {

// Enough for any caller between getSong and its last use of the record.
constexpr size_t kRecentPlaceholders = 64;

// One song per event-loop turn spends more on the turn than on the song. Slices this short
// still leave the window its frames while the build runs.
constexpr std::chrono::milliseconds kIndexSlice(6);

} // namespace

namespace {

// Which file a path names, and its state: a rename keeps all of it, a new file or a write does not.
struct FileId {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 modifiedNs = 0;

    static FileId of(const QString &path)
    {
        FileId id;
        struct stat st;
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return id;
        id.exists = true;
        id.device = st.st_dev;
        id.inode = st.st_ino;
        id.size = st.st_size;
        id.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        return id;
    }
    bool operator==(const FileId &other) const
    {
        return exists == other.exists && device == other.device && inode == other.inode
               && size == other.size && modifiedNs == other.modifiedNs;
    }
};

} // namespace

struct MediaDB::Prepared {
    std::mutex mutex;
    std::unique_ptr<qim_mediadb_t, HandleDeleter> handle;
    FileId database;   // the file that was read
    FileId alternates; // the alternates file the index was built with
    bool built = false;
};

struct MediaDB::Placeholders {
    QByteArray title;
    QByteArray artist;
    std::unordered_map<int, std::weak_ptr<const qim_song_t>> live;
};

void MediaDB::ResultDeleter::operator()(qim_mediadb_result_t *result) const
{
    qim_mediadb_free_result(result);
}

void MediaDB::HandleDeleter::operator()(qim_mediadb_t *handle) const
{
    qim_mediadb_close(handle);
}

MediaDB::MediaDB(QObject *parent)
    : QObject(parent),
      m_indexSlice(kIndexSlice),
      m_placeholders(std::make_shared<Placeholders>()),
      m_sortLocale(sortLocaleFor(QLocale::system(), QLocale::Russian))
{
    m_prepared = std::make_shared<Prepared>();
    m_placeholders->title = tr("Unknown Title").toUtf8();
    m_placeholders->artist = tr("Unknown Artist").toUtf8();
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &MediaDB::processNext);
}

MediaDB::~MediaDB()
{
    release();
    m_recentPlaceholders.clear();
}

bool MediaDB::open(const QString &databasePath, const QString &cachePath,
                   const QString &alternatesPath, const qim_mediadb_sum_t *databaseSum)
{
    release();
    m_cachePath = cachePath;
    if (takePrepared(databasePath, alternatesPath)) {
        buildRanks();
        return true;
    }
    m_handle.reset(qim_mediadb_open_summed(QFile::encodeName(databasePath).constData(),
                                           QFile::encodeName(cachePath).constData(),
                                           QFile::encodeName(alternatesPath).constData(), databaseSum,
                                           nullptr, nullptr));
    if (!m_handle)
        return false;
    buildRanks();
    return true;
}

void MediaDB::close()
{
    release();
}

// Everything that points into the database's records goes before the records themselves: the
// build stops, the users are told, the ranks of the old songs are dropped.
void MediaDB::release()
{
    ++m_openings;
    m_timer.stop();
    if (m_handle)
        emit songsAboutToBeReleased();
    m_positions.clear();
    if (m_ranksMaking.valid())
        m_ranksMaking.wait();
    m_ranksMaking = std::future<Ranks>();
    m_ranks = Ranks();
    m_handle.reset();
    m_indexUnsaved = false;
    // A database opens with an empty black list, filtering off.
    m_blackList.clear();
    m_blackListEnabled = false;
    m_searchedBlackList.clear();
}

bool MediaDB::isOpen() const
{
    return m_handle != nullptr;
}

int MediaDB::songCount() const
{
    return m_handle ? static_cast<int>(qim_mediadb_song_count(m_handle.get())) : 0;
}

const qim_song_t *MediaDB::getSong(int num)
{
    const int position = positionOf(num);
    if (position >= 0)
        return qim_mediadb_song_at(m_handle.get(), static_cast<uint32_t>(position));
    SongRef placeholder = placeholderFor(num);
    if (placeholder.use_count() == 1) {
        // Nobody holds it: it lives on among the recent ones, which forget the oldest.
        m_recentPlaceholders.push_back(placeholder);
        if (m_recentPlaceholders.size() > kRecentPlaceholders)
            m_recentPlaceholders.pop_front();
    }
    return placeholder.get();
}

MediaDB::SongRef MediaDB::holdSong(int num)
{
    const int position = positionOf(num);
    if (position >= 0)
        return SongRef(SongRef(), qim_mediadb_song_at(m_handle.get(), static_cast<uint32_t>(position)));
    return placeholderFor(num);
}

int MediaDB::placeholderCount() const
{
    return static_cast<int>(m_placeholders->live.size());
}

// Rows name numbers the database lacks without end (every reservation list the machine sends
// may bring new ones): a placeholder goes when its last holder lets go.
MediaDB::SongRef MediaDB::placeholderFor(int num)
{
    std::weak_ptr<const qim_song_t> &slot = m_placeholders->live[num];
    if (SongRef alive = slot.lock())
        return alive;
    auto *song = new qim_song_t{};
    song->num = num;
    song->type = MEDIA_TYPE_LIVE;
    song->voice = 1;
    song->date = 199901;
    song->tempo = 60;
    song->column10_text = "";
    song->title = m_placeholders->title.constData();
    song->artist = m_placeholders->artist.constData();
    song->column13_text = "";
    song->column14_text = "";
    song->movie = "";
    SongRef ref(song, [placeholders = m_placeholders](const qim_song_t *freed) {
        placeholders->live.erase(freed->num);
        delete freed;
    });
    slot = ref;
    return ref;
}

bool MediaDB::hasSong(int num) const
{
    return positionOf(num) >= 0;
}

bool MediaDB::needsIndexing() const
{
    return m_handle && qim_mediadb_needs_indexing(m_handle.get()) != 0;
}

int MediaDB::newestSongDate() const
{
    int newest = 0;
    const uint32_t count = m_handle ? qim_mediadb_song_count(m_handle.get()) : 0;
    for (uint32_t i = 0; i < count; ++i)
        newest = std::max(newest, static_cast<int>(qim_mediadb_song_at(m_handle.get(), i)->date));
    return newest;
}

void MediaDB::startIndexing()
{
    if (!m_handle || m_timer.isActive())
        return;
    if (qim_mediadb_begin_indexing(m_handle.get()) != 0) {
        qDebug() << "Failed to initialize database indexing process";
        return;
    }
    m_timer.start();
}

void MediaDB::setIndexSlice(std::chrono::nanoseconds length)
{
    m_indexSlice = length;
}

void MediaDB::rebuild()
{
    startIndexing();
}

void MediaDB::processNext()
{
    if (!m_handle) {
        m_timer.stop();
        return;
    }
    uint32_t cursor = 0;
    uint32_t count = 0;
    QElapsedTimer slice;
    slice.start();
    int result = 0;
    do {
        result = qim_mediadb_index_next(m_handle.get(), &cursor, &count);
    } while (result == 0 && slice.nsecsElapsed() < m_indexSlice.count());
    // One report per turn, of the last song indexed: a report per song would redraw the
    // window's title thousands of times a second.
    if (result == 0) {
        emit progress(static_cast<int>(cursor), static_cast<int>(count));
    } else if (result == 1) {
        m_timer.stop();
        m_indexUnsaved = true;
        // The last turn may also be the first: a receiver of this report may close the
        // database, which then has no finished build to announce.
        const quint64 opening = m_openings;
        emit progress(static_cast<int>(cursor), static_cast<int>(count));
        if (opening == m_openings)
            emit completed();
    } else {
        qDebug() << "Failed to index song";
        m_timer.stop();
        emit indexBuildError();
    }
}

bool MediaDB::isIndexing() const
{
    return m_timer.isActive();
}

bool MediaDB::isReady() const
{
    return m_handle && !m_timer.isActive();
}

bool MediaDB::saveCache()
{
    if (!m_handle || m_timer.isActive())
        return false;
    const int result = qim_mediadb_save_index(m_handle.get(), QFile::encodeName(m_cachePath).constData());
    if (result == 0)
        m_indexUnsaved = false;
    if (result != 0)
        qWarning() << "index cache" << m_cachePath << "not written:" << qim_mediadb_strerror(result);
    return result == 0;
}

MediaDB::SearchResult MediaDB::search(const QByteArray &text, int flags)
{
    qDebug() << "search text:" << text << "with flags:" << flags;
    if (!m_handle)
        return nullptr;
    m_searchedBlackList = blackListFilter();
    return SearchResult(qim_mediadb_search(m_handle.get(), text.constData(),
                                           static_cast<uint32_t>(flags)));
}

void MediaDB::setBlackList(const std::vector<int> &numbers)
{
    if (!m_handle)
        return;
    qim_mediadb_blacklist_clear(m_handle.get());
    for (int num : numbers)
        qim_mediadb_blacklist_add(m_handle.get(), num);
    m_blackList = numbers;
    std::sort(m_blackList.begin(), m_blackList.end());
    m_blackList.erase(std::unique(m_blackList.begin(), m_blackList.end()), m_blackList.end());
}

void MediaDB::setBlackListEnabled(bool enabled)
{
    if (!m_handle)
        return;
    qim_mediadb_blacklist_enable(m_handle.get(), enabled ? 1 : 0);
    m_blackListEnabled = enabled;
}

std::vector<int> MediaDB::blackListFilter() const
{
    return m_blackListEnabled ? m_blackList : std::vector<int>();
}

bool MediaDB::blackListFilterChanged() const
{
    return m_handle && blackListFilter() != m_searchedBlackList;
}

int MediaDB::artistRank(int num) const
{
    const int position = positionOf(num);
    return position >= 0 ? ranks().artistRanks[static_cast<size_t>(position)] : num;
}

int MediaDB::titleRank(int num) const
{
    const int position = positionOf(num);
    return position >= 0 ? ranks().titleRanks[static_cast<size_t>(position)] : num;
}

namespace {
constexpr qint64 kDenseSpanLimit = 2 * 1000 * 1000;
}

void MediaDB::PositionIndex::build(const qim_mediadb_t *handle)
{
    clear();
    const uint32_t count = qim_mediadb_song_count(handle);
    if (count == 0)
        return;
    // The table is in ascending number order.
    const qint64 lowest = qim_mediadb_song_at(handle, 0)->num;
    const qint64 span = qint64(qim_mediadb_song_at(handle, count - 1)->num) - lowest + 1;
    // Catalogues number their songs up to six digits however many they hold: a table over
    // such a span is a few megabytes, and a lookup in it costs a fraction of a hash lookup.
    const bool dense = span <= 4 * qint64(count) + 65536 || span <= kDenseSpanLimit;
    if (dense) {
        m_lowest = static_cast<int>(lowest);
        m_dense.assign(static_cast<size_t>(span), 0);
    } else {
        m_sparse.reserve(count);
    }
    // Backwards, so that a repeated number ends on its first position.
    for (uint32_t i = count; i-- > 0;) {
        const int num = qim_mediadb_song_at(handle, i)->num;
        if (dense)
            m_dense[static_cast<size_t>(qint64(num) - lowest)] = static_cast<int>(i) + 1;
        else
            m_sparse[num] = static_cast<int>(i);
    }
}

void MediaDB::PositionIndex::clear()
{
    m_dense = std::vector<int>();
    m_sparse = std::unordered_map<int, int>();
}


// SQLite's result codes SQLITE_CORRUPT and SQLITE_NOTADB, fixed by its file format's interface.
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADatabase = 26;

QString MediaDB::problemText(const QString &path, int code)
{
    qWarning().noquote() << "not a usable song database:" << path << "-" << qim_mediadb_strerror(code);
    if (QFileInfo(path).size() == 0)
        return tr("the file is empty");
    switch (code) {
    case QIM_MEDIADB_ERROR_NOT_SONG_DB: return tr("the song tables are missing or incomplete");
    case QIM_MEDIADB_ERROR_NOT_TABLE: return tr("a song table in it is a view, not a table");
    case QIM_MEDIADB_ERROR_SQLITE(kSqliteNotADatabase): return tr("it is not a database file");
    case QIM_MEDIADB_ERROR_SQLITE(kSqliteCorrupt): return tr("the file is damaged");
    default: return tr("it cannot be read (%1)").arg(QString::fromUtf8(qim_mediadb_strerror(code)));
    }
}

MediaDB::DownloadCheck MediaDB::downloadCheck(const QString &cachePath, const QString &alternatesPath)
{
    std::shared_ptr<Prepared> prepared = m_prepared;
    return [prepared, cachePath, alternatesPath](const QString &path, const qim_mediadb_sum_t *sum,
                                                  const std::atomic<bool> &stop) {
        return readWhole(*prepared, path, cachePath, alternatesPath, sum, stop);
    };
}

// The same reading as open() and a whole index build: a file that passes has been read through,
// every row the program will ever ask of it included. The built index is what the open takes.
QString MediaDB::readWhole(Prepared &prepared, const QString &path, const QString &cachePath,
                           const QString &alternatesPath, const qim_mediadb_sum_t *sum,
                           const std::atomic<bool> &stop)
{
    {
        std::lock_guard<std::mutex> lock(prepared.mutex);
        prepared.handle.reset();
    }
    const QByteArray name = QFile::encodeName(path);
    const QByteArray cache = QFile::encodeName(cachePath);
    const QByteArray alternates = QFile::encodeName(alternatesPath);
    const FileId alternatesId = FileId::of(alternatesPath);
    int failedFile = QIM_MEDIADB_FILE_NONE;
    int code = 0;
    std::unique_ptr<qim_mediadb_t, HandleDeleter> handle(
        qim_mediadb_open_summed(name.constData(), cache.constData(), alternates.constData(), sum,
                                &failedFile, &code));
    // An alternates file that cannot be read is not the database's fault: the database is read
    // without it, and nothing is kept for the open, which will meet the same file.
    bool keep = true;
    if (!handle && failedFile == QIM_MEDIADB_FILE_ALTERNATES) {
        keep = false;
        handle.reset(qim_mediadb_open_summed(name.constData(), cache.constData(), nullptr, sum,
                                             &failedFile, &code));
    }
    if (!handle)
        return problemText(path, code != 0 ? code : QIM_MEDIADB_ERROR_NO_MEMORY);
    const bool build = qim_mediadb_needs_indexing(handle.get()) != 0;
    if (build) {
        code = qim_mediadb_begin_indexing(handle.get());
        if (code != 0)
            return problemText(path, code);
        int step = 0;
        while (step == 0 && !stop.load(std::memory_order_relaxed))
            step = qim_mediadb_index_next(handle.get(), nullptr, nullptr);
        if (step < 0)
            return problemText(path, qim_mediadb_index_error(handle.get()));
        if (step == 0)
            return QString(); // stopped: nothing kept, and the answer goes nowhere
    }
    if (keep && !stop.load()) {
        std::lock_guard<std::mutex> lock(prepared.mutex);
        prepared.handle = std::move(handle);
        prepared.database = FileId::of(path);
        prepared.alternates = alternatesId;
        prepared.built = build;
    }
    return QString();
}

// A prepared database is taken over once, by the open of the file it became; any other open lets
// it go.
bool MediaDB::takePrepared(const QString &databasePath, const QString &alternatesPath)
{
    std::lock_guard<std::mutex> lock(m_prepared->mutex);
    std::unique_ptr<qim_mediadb_t, HandleDeleter> handle = std::move(m_prepared->handle);
    if (!handle || !(FileId::of(databasePath) == m_prepared->database)
        || !(FileId::of(alternatesPath) == m_prepared->alternates))
        return false;
    m_handle = std::move(handle);
    m_indexUnsaved = m_prepared->built;
    return true;
}

QLocale MediaDB::sortLocaleFor(const QLocale &system, QLocale::Language uiLanguage)
{
    if (system.language() == QLocale::C)
        return QLocale(uiLanguage);
    return system;
}

void MediaDB::setSortLocale(const QLocale &locale)
{
    m_sortLocale = locale;
}

QLocale MediaDB::sortLocale() const
{
    return m_sortLocale;
}

namespace {

// Orders the songs by one of their texts; a song's rank is its place in that order. Each
// distinct text is collated once (artists repeat a lot), through a sort key, which compares much
// faster than collating each pair. Songs of equal texts go by a second order when one is given
// (an artist's songs by title), then by position, which is song-number order, so the ranks do
// not change from one open to the next.
class TextRanker
{
public:
    explicit TextRanker(const QCollator &collator) : m_collator(collator) {}

    // The songs come in position order, 0 first.
    void add(const char *text)
    {
        const QByteArray bytes = QByteArray::fromRawData(text, static_cast<int>(qstrlen(text)));
        auto found = m_textIds.constFind(bytes);
        int id = 0;
        if (found != m_textIds.constEnd()) {
            id = found.value();
        } else {
            id = static_cast<int>(m_keys.size());
            m_textIds.insert(QByteArray(text), id); // a deep copy: the record's bytes may go first
            m_keys.push_back(m_collator.sortKey(QString::fromUtf8(text)));
        }
        m_songs.push_back({id, 0, static_cast<int>(m_songs.size())});
    }

    // Per position its rank; returns the positions in rank order.
    std::vector<int> fill(std::vector<int> &ranks, const std::vector<int> *thenBy = nullptr)
    {
        std::vector<int> byText(m_keys.size());
        for (size_t i = 0; i < byText.size(); ++i)
            byText[i] = static_cast<int>(i);
        std::sort(byText.begin(), byText.end(),
                  [this](int a, int b) { return m_keys[size_t(a)].compare(m_keys[size_t(b)]) < 0; });
        // Texts that differ in bytes but collate equal (other normalisation) count as one.
        std::vector<int> group(m_keys.size());
        int current = -1;
        for (size_t i = 0; i < byText.size(); ++i) {
            if (i == 0 || m_keys[size_t(byText[i - 1])].compare(m_keys[size_t(byText[i])]) != 0)
                ++current;
            group[size_t(byText[i])] = current;
        }
        for (auto &song : m_songs) {
            song.text = group[size_t(song.text)];
            song.then = thenBy ? (*thenBy)[size_t(song.position)] : 0;
        }
        std::sort(m_songs.begin(), m_songs.end(), [](const Song &a, const Song &b) {
            return std::tie(a.text, a.then, a.position) < std::tie(b.text, b.then, b.position);
        });
        ranks.assign(m_songs.size(), 0);
        std::vector<int> order(m_songs.size());
        for (size_t i = 0; i < m_songs.size(); ++i) {
            ranks[size_t(m_songs[i].position)] = static_cast<int>(i);
            order[i] = m_songs[i].position;
        }
        return order;
    }

private:
    const QCollator &m_collator;
    QHash<QByteArray, int> m_textIds;
    std::vector<QCollatorSortKey> m_keys;
    struct Song {
        int text; // text id, then its group of equal texts
        int then; // rank in the second order
        int position;
    };
    std::vector<Song> m_songs;
};

} // namespace

void MediaDB::buildRanks()
{
    m_positions.build(m_handle.get());
    const qim_mediadb_t *handle = m_handle.get();
    const QLocale locale = m_sortLocale;
    try {
        m_ranksMaking = std::async(std::launch::async, [handle, locale] { return makeRanks(handle, locale); });
    } catch (const std::system_error &) {
        // No thread to be had: made here.
        m_ranks = makeRanks(handle, locale);
    }
}

MediaDB::Ranks MediaDB::makeRanks(const qim_mediadb_t *handle, const QLocale &locale)
{
    const QCollator collator(locale);
    TextRanker titles(collator);
    TextRanker artists(collator);
    const uint32_t count = qim_mediadb_song_count(handle);
    for (uint32_t i = 0; i < count; ++i) {
        const qim_song_t *song = qim_mediadb_song_at(handle, i);
        titles.add(song->title);
        artists.add(song->artist);
    }
    // Unique positions leave no tie for a second key to break: an artist's songs are put in
    // title order here, or "artist, then title" would list them by number.
    Ranks ranks;
    ranks.titleOrder = titles.fill(ranks.titleRanks);
    ranks.artistOrder = artists.fill(ranks.artistRanks, &ranks.titleRanks);
    return ranks;
}
