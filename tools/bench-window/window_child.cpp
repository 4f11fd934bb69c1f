// The program's real window, built by the same assembly main() uses, timed from inside: its
// start to Ready, then the query mix typed into the search field with key events, each timed
// from the debounced search call to the first presented frame with its result.

// GLib before Qt: its headers use "signals" as a name.
#include <gst/gst.h>

#include "bench_window.h"

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFont>
#include <QMetaEnum>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

#include <map>
#include <stdexcept>

#include "abstractsongmodel.h"
#include "bgaserver.h"
#include "karctrl.h"
#include "karsettings.h"
#include "mediadb.h"
#include "qimdevicecontrol.h"
#include "metatypes.h"
#include "program.h"
#include "singleapplication.h"
#include "songmodel.h"
#include "startup.h"

namespace benchwindow {

namespace {

// The controller logs each search's own time right after the index answers; the debounced call
// began that long before the line. Without the line, a search counts from its result signal.
Sampler *s_sampler = nullptr;
bool s_timeline = false;

// Writes a line with the time since the parent started, in ms with one decimal, and the step's
// name.
void timeline(const QString &what)
{
    report(QStringLiteral("timeline %1 %2").arg(msSinceParentStart(), 0, 'f', 1).arg(what));
}

// Installed as Qt's message handler, this sees every qDebug and qWarning line of the program.
void messages(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    // With the timeline on, every message is logged, cut to 100 characters and with its whitespace
    // collapsed.
    if (s_timeline)
        timeline(QStringLiteral("log: ") + text.left(100).simplified());
    static const QRegularExpression searchTime(QStringLiteral("^Search time: (\\d+) ms"));
    const QRegularExpressionMatch m = searchTime.match(text);
    // A line "Search time: 12 ms" logged at monotonic time 1000 counts the search as started at
    // 988; with no sampler set, the line only passes through.
    if (m.hasMatch() && s_sampler)
        s_sampler->searchStarted(monotonicMs() - m.captured(1).toDouble());
    // Debug and info messages are dropped; warnings and worse go to stderr.
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

// The num of every row in model order, joined with spaces, which is the form loadResults in the
// reference reads after the query index.
QString resultRows(QAbstractItemModel &model)
{
    QStringList numbers;
    const int rows = model.rowCount();
    numbers.reserve(rows);
    for (int row = 0; row < rows; ++row)
        numbers << QString::number(model.data(model.index(row, 0), AbstractSongModel::NumRole).toInt());
    return numbers.join(QLatin1Char(' '));
}

// The tone's length in seconds, also reported with the progress bar's width.
const int kToneSeconds = 60;

// A sine tone as an MP3, for background music.
QString writeTone(const QString &path, int seconds)
{
    GError *error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
        const QString why = QString::fromUtf8(error ? error->message : "no GStreamer");
        g_clear_error(&error);
        return why;
    }
    // 60 seconds give 60 × 44100 / 1024 = 2583 buffers of 1024 samples, 2644992 samples, about
    // 59.98 s at 44100 Hz, since the integer division drops the rest.
    const QByteArray description = QStringLiteral("audiotestsrc num-buffers=%1 samplesperbuffer=1024 ! "
                                                  "audio/x-raw,rate=44100,channels=2 ! audioconvert ! "
                                                  "lamemp3enc ! filesink name=out")
                                       .arg(seconds * 44100 / 1024)
                                       .toLatin1();
    GstElement *pipeline = gst_parse_launch(description.constData(), &error);
    if (!pipeline) {
        const QString why = QString::fromUtf8(error ? error->message : "no pipeline");
        g_clear_error(&error);
        return why;
    }
    // gst_bin_get_by_name returns a new reference, released once the location is set.
    GstElement *out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    g_object_set(out, "location", QFile::encodeName(path).constData(), nullptr);
    gst_object_unref(out);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(pipeline);
    // Waits at most 60 s for the end of the stream or an error; only the end of the stream means
    // the file was written in full, and a timeout returns null.
    GstMessage *end = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool written = end && GST_MESSAGE_TYPE(end) == GST_MESSAGE_EOS;
    if (end)
        gst_message_unref(end);
    gst_object_unref(bus);
    // The pipeline is set to NULL before its last reference goes, so GStreamer can release its
    // elements.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    // An empty string means success; otherwise the reason, which measureStreaming reports.
    return written ? QString() : QStringLiteral("the tone was not written");
}

// Background music streams to the machine while the window shows nothing new but its position.
void measureStreaming(BGAServer &music, QQuickView &view, const QString &path)
{
    const QString failure = writeTone(path, kToneSeconds);
    if (!failure.isEmpty()) {
        report(QStringLiteral("error no background music: %1").arg(failure));
        return;
    }
    music.start(QVariantMap{{QStringLiteral("filepath"), path}, {QStringLiteral("title"), QStringLiteral("Tone")},
                            {QStringLiteral("artist"), QStringLiteral("bench-window")}});
    // Gives the player at most 15 s to reach the playing state, with the state reported when it
    // does not.
    if (!runUntil([&] { return music.state() == QimBgaPlaying; }, 15000)) {
        report(QStringLiteral("error the background music did not start (state %1)").arg(music.state()));
        return;
    }
    pause(2000);
    // The bar line is written only when the scene has an item named progressBar.
    if (auto *bar = view.rootObject() ? view.rootObject()->findChild<QQuickItem *>(QStringLiteral("progressBar")) : nullptr)
        report(QStringLiteral("bar %1 %2").arg(bar->width()).arg(kToneSeconds));
    reportQuiet(view, 5, "streaming");
    music.stop();
}

// The steps of the start as the controller and the window see them, and what the window spent on
// its frames meanwhile (from the scene's polish to the swap, all on the GUI thread with the
// software renderer).
class StartTimeline
{
public:
    // The connections have no context object, so they stay connected after a StartTimeline is
    // destroyed; the object must outlive every emission of these signals, as it does in
    // windowChild, where it lives until return.
    StartTimeline(KarCtrl &ctrl, QQuickView &view)
    {
        timeline(QStringLiteral("window built"));
        QObject::connect(&ctrl, &KarCtrl::stateChanged, [this](KarCtrl::State s) {
            timeline(QStringLiteral("state %1 (frames so far %2, %3 ms drawing)")
                         .arg(QLatin1String(QMetaEnum::fromType<KarCtrl::State>().valueToKey(s)))
                         .arg(m_frames)
                         .arg(m_frameMs, 0, 'f', 1));
        });
        QObject::connect(ctrl.deviceControl(), &QimDeviceControl::databaseDownloadStarted,
                         [] { timeline(QStringLiteral("download started")); });
        QObject::connect(ctrl.deviceControl(), &QimDeviceControl::databaseDownloadProgress, [](int n, int total) {
            // Only the last progress signal, where n equals total, is logged.
            if (n == total)
                timeline(QStringLiteral("download finished (%1 bytes)").arg(total));
        });
        QObject::connect(ctrl.mediaDb(), &MediaDB::progress, [this](int n, int total) {
            // Every progress signal counts as one slice of the index build; only the first one is
            // logged.
            if (m_slices++ == 0)
                timeline(QStringLiteral("first index slice done (song %1 of %2)").arg(n).arg(total));
        });
        QObject::connect(ctrl.mediaDb(), &MediaDB::completed, [this] {
            timeline(QStringLiteral("index built in %1 slices").arg(m_slices));
        });
        // afterAnimating marks a frame's start and frameSwapped adds the time since then to
        // m_frameMs, so a swap with no start before it counts as a frame and adds no time.
        QObject::connect(&view, &QQuickWindow::afterAnimating, [this] {
            m_frameStart = monotonicMs();
        });
        QObject::connect(&view, &QQuickWindow::frameSwapped, [this] {
            ++m_frames;
            if (m_frameStart > 0)
                m_frameMs += monotonicMs() - m_frameStart;
            m_frameStart = 0;
        });
    }

private:
    int m_frames = 0;
    int m_slices = 0;
    double m_frameStart = 0;
    double m_frameMs = 0;
};

} // namespace

int windowChild(int argc, char **argv, const ChildArgs &args)
{
    // Set before the handler is installed, so messages know whether to log from the very first
    // one.
    s_timeline = args.timeline;
    if (s_timeline)
        timeline(QStringLiteral("main"));
    // Installed before the application object, so the messages of the program's start also go
    // through it.
    qInstallMessageHandler(messages);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    SingleApplication app(argc, argv, QStringLiteral("qim bench-window %1").arg(qgetenv("QIM_BENCH_T0").constData()));
    QCoreApplication::setApplicationName(QLatin1String(startup::ApplicationName));
    registerMetaTypes();
    QFont font = QGuiApplication::font();
    font.setPointSize(10);
    QGuiApplication::setFont(font);

    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    KarSettings settings(dataFolder + QLatin1String("/ip.ini"));
    program::Objects objects;
    program::prepare(objects);
    bool ready = false;
    try {
        // start may throw; the window then never existed and the run ends with an error line.
        program::start(app, settings, objects, dataFolder,
                       QStandardPaths::writableLocation(QStandardPaths::DataLocation), program::shippedScene());
    } catch (const std::exception &e) {
        report(QStringLiteral("error the window did not start: %1").arg(QString::fromLocal8Bit(e.what())));
        return 1;
    }
    KarCtrl &ctrl = *objects.karctrl;
    std::unique_ptr<StartTimeline> steps;
    if (args.timeline)
        steps = std::make_unique<StartTimeline>(ctrl, *objects.view);
    // ready is reported once, the first time the state becomes ok.
    QObject::connect(&ctrl, &KarCtrl::stateChanged, [&](KarCtrl::State s) {
        if (s == KarCtrl::ok && !ready) {
            ready = true;
            report(QStringLiteral("ready %1").arg(msSinceParentStart()));
        }
    });
    // Waits at most 600 s; the error state ends the wait early and still fails the run.
    if (!runUntil([&] { return ready || ctrl.state() == KarCtrl::error; }, 600000) || !ready) {
        report(QStringLiteral("error the controller did not reach Ready (state %1)").arg(ctrl.state()));
        return 1;
    }
    if (args.startOnly) {
        // Rows still being built at the scene's end would be left half made.
        pause(500);
        objects.destroy();
        return 0;
    }
    QQuickView &view = *objects.view;
    pause(1000);
    report(QStringLiteral("rss-ready %1").arg(residentKb()));

    QQuickItem *root = view.rootObject();
    auto *field = root ? root->findChild<QQuickItem *>(QStringLiteral("searchField")) : nullptr;
    auto *list = root ? root->findChild<QQuickItem *>(QStringLiteral("songList")) : nullptr;
    if (!field || !list) {
        report(QStringLiteral("error no search field or song list in the window"));
        return 1;
    }
    QQuickItem *firstRow = nullptr;
    // itemAtIndex gives null when no row exists; the row height then falls back to 24, as in the
    // reference's defaults.
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, firstRow), Q_ARG(int, 0));
    const QRectF place = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
    const QRectF fieldPlace = field->mapRectToScene(QRectF(0, 0, field->width(), field->height()));
    // The nine numbers, in the order the reference reads them as place, so its list and field sit
    // where the program's do.
    report(QStringLiteral("place %1 %2 %3 %4 %5 %6 %7 %8 %9").arg(place.x()).arg(place.y()).arg(place.width())
               .arg(place.height()).arg(firstRow ? firstRow->height() : 24).arg(fieldPlace.x()).arg(fieldPlace.y())
               .arg(fieldPlace.width()).arg(fieldPlace.height()));
    // A click 20 px into the field, halfway down, gives it focus before any key is typed.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, field->mapToScene(QPointF(20, field->height() / 2)).toPoint());

    QAbstractItemModel &model = *ctrl.fullModel();
    Sampler sampler(view, *field, args);
    // Set so the message handler can turn "Search time" lines into search starts; cleared after
    // run, before sampler leaves scope.
    s_sampler = &sampler;
    QObject::connect(&ctrl, &KarCtrl::searchResultChanged, [&] { sampler.resultShown(); });
    std::map<int, QString> results;
    bool memoryTaken = false;
    const bool sampled = sampler.run([&](const Turn &turn, int searches) {
        // Only the first turn of each query records its rows, read from the model as the turn
        // ends.
        if (!results.count(turn.query))
            results[turn.query] = resultRows(model);
        if (searches == args.searchesForMemory) {
            report(QStringLiteral("rss-searches %1 %2").arg(searches).arg(residentKb()));
            memoryTaken = true;
        }
    });
    s_sampler = nullptr;
    if (!sampled)
        return 1;
    if (!memoryTaken)
        report(QStringLiteral("rss-searches %1 %2").arg(sampleOrder(args.queries.size(), args.samples, args.fromOutside).size()).arg(residentKb()));

    // One line per query, in ascending query order, in the form loadResults reads; when the file
    // cannot be opened, nothing is written and the run still succeeds.
    QFile out(args.results);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        for (const auto &r : results)
            out.write(QStringLiteral("%1 %2\n").arg(r.first).arg(r.second).toUtf8());
    }
    const auto elsewhere = lookAway(view);
    pause(500);
    reportQuiet(view, 3, "idle");
    // Streaming is measured only when a path for the tone was given.
    if (!args.music.isEmpty())
        measureStreaming(*objects.bgaServer, view, args.music);
    objects.destroy();
    return 0;
}

} // namespace benchwindow
