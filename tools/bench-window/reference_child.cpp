// The lean reference: a bare ListView over a plain model of the same rows, in the song list's
// place in a window of the same size, and a bare text field in the search field's place with
// the same debounce, which resets the list to the program's result for the text typed. What the
// program takes beyond it is the program's own cost.
#include "bench_window.h"

#include <QAbstractListModel>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

#include <functional>
#include <map>
#include <unordered_map>

namespace benchwindow {

namespace {

// One song of the database: num is the number the results file uses for it, and title and artist
// are what each delegate row shows.
struct Row {
    int num;
    QString title;
    QString artist;
};

// Shows songs only through m_rows, a vector of positions into the song vector, so a search swaps a
// vector of ints and never copies a song; referenceChild fills it with every position before the
// view loads.
class Rows : public QAbstractListModel
{
    Q_OBJECT
public:
    // The roles start after Qt::UserRole, and roleNames gives them the names title and artist that
    // the delegate's Text items read.
    enum Role { TitleRole = Qt::UserRole + 1, ArtistRole };

    explicit Rows(const std::vector<Row> &songs) : m_songs(songs) {}

    // The debounced search: the program's result rows for the text, when it is one of the
    // queries; searchStarted and resultShown run on either side of the reset.
    Q_INVOKABLE void search(const QString &text)
    {
        // Text not among the queries gives index -1, and any index with no entry in results
        // returns here before either callback, so the list keeps its rows and nothing is timed.
        const int query = queries.indexOf(text);
        const auto found = results.find(query);
        if (found == results.end())
            return;
        // searchStarted runs before beginResetModel and resultShown after endResetModel returns,
        // so the span between them holds the whole reset and whatever the view does synchronously
        // in it.
        if (searchStarted)
            searchStarted();
        reset(found->second);
        if (resultShown)
            resultShown();
    }

    // The begin/end pair makes attached views drop every delegate and index they hold and rebuild
    // from rowCount; reset(all) with three songs shows positions 0, 1 and 2.
    void reset(std::vector<int> rows)
    {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        // A flat list has rows only under the invisible root, so a valid parent gets 0 and no row
        // has children.
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(m_rows.size()))
            return QVariant();
        // Each entry of m_rows must be below the song count; the vectors built in referenceChild
        // and loadResults hold only such positions. For example, m_rows {4, 0} shows songs[0] in
        // row 1.
        const Row &song = m_songs[size_t(m_rows[size_t(index.row())])];
        // Any other role, Qt::DisplayRole included, gives an empty QVariant.
        return role == TitleRole ? song.title : role == ArtistRole ? song.artist : QVariant();
    }
    QHash<int, QByteArray> roleNames() const override
    {
        return {{TitleRole, "title"}, {ArtistRole, "artist"}};
    }

    // A query's index in this list is its key in results; both stay empty until referenceChild
    // sets them after the first frame, so earlier searches do nothing.
    QStringList queries;
    std::map<int, std::vector<int>> results;
    // Empty functions are skipped by search, so the model also works with no sampler attached.
    std::function<void()> searchStarted;
    std::function<void()> resultShown;

private:
    // A reference, so the vector given to the constructor must outlive the model; in
    // referenceChild both live until it returns.
    const std::vector<Row> &m_songs;
    std::vector<int> m_rows;
};

// The scene reads two context properties: rows, and place with nine numbers (list x, y, width,
// height, row height, then field x, y, width, height). Each text change restarts the timer, so
// search runs once, 250 ms after the last change, with the field's text then; typing "a" and "b"
// 100 ms apart calls it once with "ab".
const char *const kScene = R"(import QtQuick 2.4
Rectangle {
    color: "white"
    ListView {
        objectName: "list"
        x: place[0]; y: place[1]; width: place[2]; height: place[3]
        clip: true
        model: rows
        delegate: Item {
            width: ListView.view.width
            height: place[4]
            Text {
                x: 6; width: parent.width / 2 - 12; anchors.verticalCenter: parent.verticalCenter
                text: title; textFormat: Text.PlainText; elide: Text.ElideRight
            }
            Text {
                x: parent.width / 2; width: parent.width / 2 - 6; anchors.verticalCenter: parent.verticalCenter
                text: artist; textFormat: Text.PlainText; elide: Text.ElideRight
            }
        }
    }
    TextInput {
        id: field
        objectName: "searchField"
        x: place[5]; y: place[6]; width: place[7]; height: place[8]
        verticalAlignment: TextInput.AlignVCenter
        clip: true
        focus: true
        onTextChanged: debounce.restart()
    }
    Timer {
        id: debounce
        interval: 250
        onTriggered: rows.search(field.text)
    }
}
)";

// Every song as the program's full list shows it: artist, then title.
bool loadSongs(const QString &database, std::vector<Row> &songs)
{
    sqlite3 *db = nullptr;
    // sqlite3_open_v2 can return a handle even when it fails, so the handle is closed on this path
    // too.
    if (sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_stmt *st = nullptr;
    // A failed prepare leaves st null, so the loop is skipped and finalize gets null. Sorting here
    // makes a song's position equal its row in the unfiltered list.
    sqlite3_prepare_v2(db, "SELECT num, title, artist FROM media_info ORDER BY artist, title", -1, &st, nullptr);
    while (st && sqlite3_step(st) == SQLITE_ROW)
        songs.push_back({sqlite3_column_int(st, 0), QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 1))),
                         QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 2)))});
    sqlite3_finalize(st);
    sqlite3_close(db);
    // An empty table fails the same way an unopened database does.
    return !songs.empty();
}

// The program's result rows of each query, as positions in `songs`.
std::map<int, std::vector<int>> loadResults(const QString &path, const std::vector<Row> &songs)
{
    // Song number to position; if a number repeats, emplace keeps its first position.
    std::unordered_map<int, int> at;
    for (size_t i = 0; i < songs.size(); ++i)
        at.emplace(songs[i].num, int(i));
    std::map<int, std::vector<int>> results;
    QFile file(path);
    // An unreadable file gives an empty map, so every search returns without resetting the list.
    if (!file.open(QIODevice::ReadOnly))
        return results;
    while (!file.atEnd()) {
        // A line is a query index followed by song numbers, each separated by one space: "3 17 42"
        // makes results[3] the positions of songs 17 and 42, in that order.
        const QList<QByteArray> words = file.readLine().trimmed().split(' ');
        bool ok = false;
        const int query = words.value(0).toInt(&ok);
        // Lines whose first word is not an integer, blank lines among them, are skipped.
        if (!ok)
            continue;
        // The entry is created before any number is matched, so a query whose numbers all go
        // unmatched resets the list to empty; a repeated query line appends to its rows.
        std::vector<int> &rows = results[query];
        for (int i = 1; i < words.size(); ++i) {
            // Numbers that name no song are dropped, and so are words that are not numbers, since
            // they parse as 0, unless some song has number 0.
            const auto found = at.find(words[i].toInt());
            if (found != at.end())
                rows.push_back(found->second);
        }
    }
    return results;
}

} // namespace

int referenceChild(int argc, char **argv, const ChildArgs &args)
{
    // High-DPI scaling must be set before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QGuiApplication app(argc, argv);
    QFont font = QGuiApplication::font();
    font.setPointSize(10);
    QGuiApplication::setFont(font);
    // The scene file lives in the temporary directory, which is removed when dir goes out of scope
    // at return.
    QTemporaryDir dir;
    QFile scene(dir.filePath(QStringLiteral("reference.qml")));
    if (!dir.isValid() || !scene.open(QIODevice::WriteOnly) || scene.write(kScene) < 0) {
        report(QStringLiteral("error the reference scene could not be written"));
        return 1;
    }
    scene.close();

    std::vector<Row> songs;
    if (!loadSongs(args.database, songs)) {
        report(QStringLiteral("error no songs in %1").arg(args.database));
        return 1;
    }
    Rows rows(songs);
    std::vector<int> all(songs.size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = int(i);
    // The list starts with every song, as the unfiltered list does.
    rows.reset(all);

    QQuickView view;
    QVariantList place;
    for (double v : args.place)
        place << v;
    const QList<double> defaults{0, 0, 400, 400, 24, 0, 0, 240, 26};
    // Missing place values come from defaults by index: with only four values given, the row
    // height is 24 and the field sits at 0, 0 with size 240 by 26.
    while (place.size() < defaults.size())
        place << defaults.at(place.size());
    // Both context properties are set before setSource, because the scene's bindings read them
    // while it loads.
    view.rootContext()->setContextProperty(QStringLiteral("place"), place);
    view.rootContext()->setContextProperty(QStringLiteral("rows"), &rows);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(QUrl::fromLocalFile(scene.fileName()));
    if (view.status() != QQuickView::Ready) {
        report(QStringLiteral("error the reference scene did not load"));
        return 1;
    }
    view.setGeometry(0, 0, 1280, 800);
    bool shown = false;
    QEventLoop first;
    // Only the first swapped frame counts; the loop ends there, or after 60 s through the
    // single-shot timer, and shown tells which one happened.
    QObject::connect(&view, &QQuickWindow::frameSwapped, &first, [&] {
        if (!shown) {
            shown = true;
            report(QStringLiteral("ready %1").arg(msSinceParentStart()));
            first.quit();
        }
    });
    view.show();
    QTimer::singleShot(60000, &first, &QEventLoop::quit);
    if (!shown)
        first.exec();
    if (!shown) {
        report(QStringLiteral("error the reference window was never drawn"));
        return 1;
    }
    if (args.startOnly)
        return 0;
    // A second's settling before memory is read, as in the program's window.
    pause(1000);
    report(QStringLiteral("rss-ready %1").arg(residentKb()));

    // Queries and results are set only now, so nothing the sampler types before this point is
    // needed.
    rows.queries = args.queries;
    rows.results = loadResults(args.results, songs);
    auto *field = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("searchField"));
    if (!field) {
        report(QStringLiteral("error no search field in the reference"));
        return 1;
    }
    Sampler sampler(view, *field, args);
    // Both lambdas capture sampler by reference; it lives on this stack until return, past every
    // search.
    rows.searchStarted = [&] { sampler.searchStarted(monotonicMs()); };
    rows.resultShown = [&] { sampler.resultShown(); };
    bool memoryTaken = false;
    const bool sampled = sampler.run([&](const Turn &, int searches) {
        if (searches == args.searchesForMemory) {
            report(QStringLiteral("rss-searches %1 %2").arg(searches).arg(residentKb()));
            memoryTaken = true;
        }
    });
    if (!sampled)
        return 1;
    // If the memory point was never reached, memory is reported with the total number of searches
    // sampleOrder plans.
    if (!memoryTaken)
        report(QStringLiteral("rss-searches %1 %2").arg(sampleOrder(args.queries.size(), args.samples, args.fromOutside).size()).arg(residentKb()));
    // The value lookAway returns is kept in a local, so it lives through the pause and the idle
    // report.
    const auto elsewhere = lookAway(view);
    pause(500);
    reportQuiet(view, 3, "idle");
    return 0;
}

} // namespace benchwindow

#include "reference_child.moc"
