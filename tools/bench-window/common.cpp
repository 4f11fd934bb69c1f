// The typing here serves the reference too, whose application is a QGuiApplication: QtTest's
// widget path would take any application for a QApplication.
#undef QT_WIDGETS_LIB

#include "bench_window.h"

#include "bench_proc.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace benchwindow {

namespace {

// Qt's key codes of letters and digits, Latin and Cyrillic alike, are their capitals' code points.
Qt::Key keyFor(QChar c)
{
    return c == QLatin1Char(' ') ? Qt::Key_Space : Qt::Key(c.toUpper().unicode());
}

// Replaces the field's text as an operator does: select all, delete, type. Returns the time of
// the last key.
double typeQuery(QQuickView &view, const QString &text)
{
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_Backspace);
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, &view, keyFor(c), QString(c), Qt::NoModifier);
    return monotonicMs();
}

} // namespace

double monotonicMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double msSinceParentStart()
{
    return monotonicMs() - qgetenv("QIM_BENCH_T0").toDouble() / 1e6;
}

long residentKb()
{
    return benchproc::statusField(QStringLiteral("/proc/self/status"), "VmRSS:");
}

long guiThreadWakeups()
{
    // The main thread's id is the process id.
    return benchproc::statusField(QStringLiteral("/proc/self/task/%1/status").arg(getpid()), "voluntary_ctxt_switches:");
}

void report(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void reportQuiet(QQuickWindow &window, int seconds, const char *what)
{
    int frames = 0;
    const auto counting = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { ++frames; });
    const long before = guiThreadWakeups();
    pause(seconds * 1000);
    const long wakeups = guiThreadWakeups() - before;
    QObject::disconnect(counting);
    report(QStringLiteral("%1 %2 %3 %4").arg(QLatin1String(what)).arg(seconds).arg(double(wakeups) / seconds).arg(double(frames) / seconds));
}

std::unique_ptr<QWindow> lookAway(QQuickWindow &window)
{
    // A window that was never active (no one gave it the focus) has nothing to lose.
    window.requestActivate();
    runUntil([&] { return window.isActive(); }, 2000);
    auto other = std::make_unique<QWindow>();
    other->setGeometry(window.x() + window.width() - 2, window.y() + window.height() - 2, 1, 1);
    other->show();
    other->requestActivate();
    runUntil([&] { return !window.isActive(); }, 2000);
    return other;
}

Sampler::Sampler(QQuickView &view, QQuickItem &field, const ChildArgs &args)
    : m_view(view), m_field(field), m_args(args)
{
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [this] {
        if (m_resultSeen && m_frameAt == 0)
            m_frameAt = monotonicMs();
    });
}

void Sampler::searchStarted(double atMs)
{
    m_loggedStart = atMs;
}

void Sampler::resultShown()
{
    m_start = m_loggedStart >= 0 ? m_loggedStart : monotonicMs();
    m_loggedStart = -1;
    m_resultSeen = true;
}

// The window and where in it, on the screen, the parent types.
void Sampler::reportWindow()
{
    const QPointF middle = m_field.mapToGlobal(QPointF(m_field.width() / 2, m_field.height() / 2));
    report(QStringLiteral("xwindow %1 %2 %3").arg(m_view.winId()).arg(middle.x()).arg(middle.y()));
    // The focus arrives as an X event of its own.
    runUntil([&] { return m_view.isActive(); }, 2000);
    m_field.forceActiveFocus();
    pause(100);
    m_windowReported = true;
}

bool Sampler::sampleOne(const Turn &turn)
{
    const QString &text = m_args.queries.at(turn.query);
    m_resultSeen = false;
    m_frameAt = 0;
    double lastKey = 0;
    if (!turn.fromOutside) {
        lastKey = typeQuery(m_view, text);
    } else {
        if (!m_windowReported)
            reportWindow();
        report(QStringLiteral("type %1").arg(turn.query));
        // The keys come as X events: the last one has arrived when the field shows the text.
        runUntil([&] { return m_field.property("text").toString() == text; }, 10000);
        lastKey = monotonicMs();
    }
    if (m_field.property("text").toString() != text) {
        report(QStringLiteral("error the search field shows \"%1\" after typing \"%2\"%3")
                   .arg(m_field.property("text").toString(), text,
                        turn.fromOutside ? QStringLiteral(" from outside") : QString()));
        return false;
    }
    // A search from a pause in the typing (a loaded machine) does not count: only the one the
    // last key started.
    const bool shown = runUntil([&] {
        if (m_resultSeen && m_start < lastKey) {
            m_resultSeen = false;
            m_frameAt = 0;
        }
        return m_frameAt > 0;
    }, 30000);
    if (!shown) {
        report(QStringLiteral("error no new list shown for query %1").arg(turn.query));
        return true;
    }
    if (turn.fromOutside)
        report(QStringLiteral("xsample %1 %2 %3").arg(turn.query).arg(m_frameAt - m_start).arg(m_frameAt, 0, 'f', 3));
    else
        report(QStringLiteral("sample %1 %2 %3").arg(turn.query).arg(m_frameAt - m_start).arg(m_frameAt - lastKey - kDebounceMs));
    return true;
}

bool Sampler::run(const std::function<void(const Turn &, int)> &sampled)
{
    m_field.forceActiveFocus();
    int searches = 0;
    for (const Turn &turn : sampleOrder(m_args.queries.size(), m_args.samples, m_args.fromOutside)) {
        if (!sampleOne(turn))
            return false;
        sampled(turn, ++searches);
        pause(150); // rows built after the frame settle before the next query
    }
    return true;
}

} // namespace benchwindow
