#ifndef MEDIADB_H
#define MEDIADB_H

#include <QByteArray>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <unordered_map>
#include <vector>

#include "qim_mediadb.h"

// The application's door to the song index library: one open song database with its search
// index, built a few milliseconds of songs per event-loop turn, its sort ranks by title and by
// artist, and placeholder records for numbers the database lacks. Every operation is safe while
// no database is open (it then finds nothing). GUI thread only.
class MediaDB : public QObject
{
    Q_OBJECT
public:
    struct ResultDeleter {
        void operator()(qim_mediadb_result_t *result) const;
    };
    // Element 0 is the count n, elements 1..n the song numbers in rank order.
    using SearchResult = std::unique_ptr<qim_mediadb_result_t, ResultDeleter>;
    // A record kept for as long as its holder wants it (a placeholder), or as long as the
    // database is open (a database record, which the reference does not own).
    using SongRef = std::shared_ptr<const qim_song_t>;

    explicit MediaDB(QObject *parent = nullptr);
    ~MediaDB() override;

    // Releases any open database (announced by songsAboutToBeReleased), then opens the new one
    // and builds the sort ranks. True when a database was opened.
    // A sum of the database taken as it was written (QimDeviceControl::downloadedDatabaseSum)
    // spares reading it for the index cache's checksum while it is still that file.
    bool open(const QString &databasePath, const QString &cachePath,
              const QString &alternatesPath, const qim_mediadb_sum_t *databaseSum = nullptr);
    // Stops a running build and releases the database (announced by songsAboutToBeReleased).
    void close();
    bool isOpen() const;

    int songCount() const;
    // The database's record, else a placeholder ("Unknown Title" by "Unknown Artist"), for use
    // at once: database records live until the next open or close, and a placeholder nobody
    // holds only until a few dozen more were asked for. Whoever keeps a record holds it.
    const qim_song_t *getSong(int num);
    // The same record, held: a placeholder lives until its last holder lets go, and while it
    // lives every request for its number gets it.
    SongRef holdSong(int num);
    // Placeholders alive now.
    int placeholderCount() const;
    bool hasSong(int num) const;
    bool needsIndexing() const;
    // Largest date (YYYYMM) of all songs; 0 when there are none.
    int newestSongDate() const;

    // Begins an index build, a slice of songs per event-loop turn; does nothing while one runs.
    void startIndexing();
    // How long one turn of the build may index songs before the window gets its turn; a turn
    // indexes at least one song whatever the length (0: one song per turn).
    void setIndexSlice(std::chrono::nanoseconds length);
    bool isIndexing() const;
    // A database is open and no build runs.
    bool isReady() const;
    bool saveCache();

    // Null when no database is open (or memory ran out); a result of count 0 when nothing matched.
    SearchResult search(const QByteArray &text, int flags);
    void setBlackList(const std::vector<int> &numbers);
    void setBlackListEnabled(bool enabled);
    // A search now would leave out other songs than the last one did: the black list or its
    // switch changed what it filters.
    bool blackListFilterChanged() const;

    // Position in title (artist) order, or the number itself for a song without one.
    int artistRank(int num) const;
    int titleRank(int num) const;
    // The song's position in the database (qim_mediadb_song_at), the first one when the number
    // repeats, or -1 when the database lacks it.
    int positionOf(int num) const { return m_positions.find(num); }
    // Every position, in title order and in artist-then-title order: the ranks' own orders.
    const std::vector<int> &titleOrder() const { return ranks().titleOrder; }
    const std::vector<int> &artistOrder() const { return ranks().artistOrder; }

    // The acceptance of a downloaded song database: it is read as open and the index build
    // read it (every song row, then the whole index with every song's lyrics), and the empty
    // text accepts it, else the text says why not (translated, to be shown). What was read is
    // kept, and the next open of the database path takes it over instead of reading the file
    // again, as long as that path is then this file (renamed) and the alternates file is the
    // one the index was built with. Runs on a thread of its own, one check at a time; `sum` is
    // the file's checksum taken as it was written, or null; `stop` ends a check early, which
    // then keeps nothing (its answer does not count).
    using DownloadCheck = std::function<QString(const QString &path, const qim_mediadb_sum_t *sum,
                                                const std::atomic<bool> &stop)>;
    DownloadCheck downloadCheck(const QString &cachePath, const QString &alternatesPath);
    // The open database's index was built, not read from the cache, and is not saved yet.
    bool indexUnsaved() const { return m_indexUnsaved; }
    // Why a song database could not be opened or indexed, from the library's code (translated,
    // to be shown).
    static QString problemText(const QString &path, int code);

    // The locale whose collation orders titles and artists: the system locale, or the UI
    // language's locale when the system locale is C/POSIX (whose order is plain code points).
    static QLocale sortLocaleFor(const QLocale &system, QLocale::Language uiLanguage);
    // Takes effect at the next open.
    void setSortLocale(const QLocale &locale);
    QLocale sortLocale() const;

signals:
    void progress(int n, int total);
    void completed();
    void indexBuildError();
    // The database's records are about to be freed: drop every pointer obtained from getSong
    // for a number the database held.
    void songsAboutToBeReleased();

public slots:
    void rebuild();

private slots:
    void processNext();

private:
    struct HandleDeleter {
        void operator()(qim_mediadb_t *handle) const;
    };

    std::unique_ptr<qim_mediadb_t, HandleDeleter> m_handle;
    bool m_indexUnsaved = false;
    // A downloaded database read by its acceptance, waiting for the open that takes it over.
    struct Prepared;
    std::shared_ptr<Prepared> m_prepared;
    static QString readWhole(Prepared &prepared, const QString &path, const QString &cachePath,
                             const QString &alternatesPath, const qim_mediadb_sum_t *sum,
                             const std::atomic<bool> &stop);
    bool takePrepared(const QString &databasePath, const QString &alternatesPath);
    QTimer m_timer;
    std::chrono::nanoseconds m_indexSlice;
    quint64 m_openings = 0; // counts releases: a database let go is not the one a build began on
    QString m_cachePath;
    // Song number -> position, built at open: every row of every list looks its song up here.
    class PositionIndex
    {
    public:
        void build(const qim_mediadb_t *handle);
        void clear();
        int find(int num) const
        {
            if (!m_dense.empty()) {
                const qint64 offset = qint64(num) - m_lowest;
                if (offset < 0 || offset >= qint64(m_dense.size()))
                    return -1;
                return m_dense[static_cast<size_t>(offset)] - 1;
            }
            const auto found = m_sparse.find(num);
            return found != m_sparse.end() ? found->second : -1;
        }

    private:
        // A table from the lowest song number, where the numbers span up to a few million. A
        // catalogue whose numbers are spread thinner still gets a hash instead.
        int m_lowest = 0;
        std::vector<int> m_dense; // position + 1, or 0
        std::unordered_map<int, int> m_sparse;
    };
    PositionIndex m_positions;
    // Per position: its place in title order, and in artist-then-title order; and the orders.
    struct Ranks {
        std::vector<int> titleRanks;
        std::vector<int> artistRanks;
        std::vector<int> titleOrder;
        std::vector<int> artistOrder;
    };
    // Collating every title and artist of a large catalogue takes the better part of a second:
    // the ranks are made on a thread of their own while the index builds, and the first caller
    // that needs them waits for them. The thread reads the song records only, which stay as they
    // are until the database is released, and that waits for it too.
    mutable std::future<Ranks> m_ranksMaking;
    mutable Ranks m_ranks;
    const Ranks &ranks() const
    {
        if (m_ranksMaking.valid())
            m_ranks = m_ranksMaking.get();
        return m_ranks;
    }
    // Shared with every placeholder, which may outlive this object: their texts and the list of
    // the live ones, from which each takes itself out when freed.
    struct Placeholders;
    std::shared_ptr<Placeholders> m_placeholders;
    // The last placeholders handed out by getSong, kept for its callers' immediate use.
    std::deque<SongRef> m_recentPlaceholders;
    QLocale m_sortLocale;
    // As the open database's black list filters: the numbers (ascending, once each) and the
    // switch; and what the last search left out.
    std::vector<int> m_blackList;
    bool m_blackListEnabled = false;
    std::vector<int> m_searchedBlackList;

    std::vector<int> blackListFilter() const;

    void release();
    void buildRanks();
    static Ranks makeRanks(const qim_mediadb_t *handle, const QLocale &locale);
    SongRef placeholderFor(int num);
};

#endif
