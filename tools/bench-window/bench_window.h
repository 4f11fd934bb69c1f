// bench-window's parts: the measuring parent and the two kinds of child process it starts, the
// program's real window and the lean reference. A child reports on its standard output, one
// fact a line, which the parent reads:
//   ready MS             the first figure: ms from the parent's start of the process
//   place X Y W H ROW FX FY FW FH  where the song list lies in the window, a row's height, and
//                        where the search field lies
//   rss-ready KB         resident memory a second after ready
//   sample Q SEARCH KEY  one search of query Q typed with key events inside the child: the
//                        search call (the reference's debounced reset) to the frame with its
//                        result, and the last key to that frame less the debounce
//   xwindow ID X Y       the window to type into from outside, and the search field's middle on
//                        the screen; the parent gives it the keyboard focus
//   type Q               asks the parent to type query Q from outside (XTest)
//   xsample Q SEARCH FRAME  one search the parent typed: the search call to the frame, and the
//                        frame's time on the monotonic clock, in ms, which the parent sets
//                        against its own time of the last key
//   rss-searches N KB    resident memory after N searches
//   bar W S              the background music's progress bar is W pixels wide for S seconds
//   idle S WAKEUPS FRAMES  per second, over S seconds where nothing changes
//   streaming S WAKEUPS FRAMES  the same while background music streams to the machine
//   timeline MS WHAT     with --timeline: one step of the start, ms from the parent's start
//   error TEXT
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QQuickItem;
class QQuickView;
class QQuickWindow;
class QWindow;

namespace benchwindow {

// What the parent hands a child on its command line (after "--child window|reference").
struct ChildArgs {
    QString kind;             // "window" or "reference"
    bool startOnly = false;   // report "ready" and leave
    bool timeline = false;    // report the steps of the start and the frames drawn meanwhile
    bool fromOutside = false; // the parent types too, through XTest
    int samples = 0;          // per query and way of typing
    int searchesForMemory = 150;
    QString results;          // the file of each query's result rows (written by the window, read by the reference)
    QString database;         // the reference's content.db
    QStringList queries;      // the texts, in order
    QList<double> place;      // as the "place" line, for the reference
    QString music;            // a tone the window writes and streams as background music
};

int windowChild(int argc, char **argv, const ChildArgs &args);
int referenceChild(int argc, char **argv, const ChildArgs &args);

// The search field's pause after the last key before it searches.
constexpr double kDebounceMs = 250;

// Milliseconds of the monotonic clock, the one time base of the parent and its children.
double monotonicMs();
// Milliseconds since the parent's time stamp of the process start (QIM_BENCH_T0, ns of the
// monotonic clock).
double msSinceParentStart();
// VmRSS of this process, in kB.
long residentKb();
// Voluntary context switches of the GUI (main) thread so far.
long guiThreadWakeups();
// One line to the parent, flushed at once.
void report(const QString &line);
// Runs the event loop until the condition holds; false when it did not within the time. It
// sleeps between events, as the program does: processEvents with a time limit never waits, and
// a sampler spinning on one of the program's CPUs kept its X event reader (and the X server)
// waiting for a CPU, a few milliseconds a key from outside.
template <class Condition>
bool runUntil(Condition condition, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    QTimer tick; // wakes the wait to look at the time limit
    tick.start(20);
    while (!condition()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}
// Runs the event loop for ms.
void pause(int ms);
// Reports, as "<what> S WAKEUPS FRAMES", the GUI thread's wake-ups and the window's frames per
// second over `seconds` where the benchmark changes nothing.
void reportQuiet(QQuickWindow &window, int seconds, const char *what);
// The operator turns to another window: this one is no longer active, so the search field's
// cursor stops blinking, and the quiet figures count what redraws when nothing visible changes.
// The other window lives as long as the pointer.
std::unique_ptr<QWindow> lookAway(QQuickWindow &window);

// One sample: a query, typed inside the child (key events) or from outside (XTest).
struct Turn {
    int query;
    bool fromOutside;
};

// The order in which the queries are typed: each differs from the one before it, so every
// search changes the list; the typing from outside, when there is one, follows each round of
// key events.
inline std::vector<Turn> sampleOrder(int queries, int samples, bool fromOutside)
{
    std::vector<Turn> order;
    for (int s = 0; s < samples; ++s)
        for (const bool outside : {false, true})
            if (!outside || fromOutside)
                for (int q = 0; q < queries; ++q)
                    order.push_back({q, outside});
    return order;
}

// Types every turn of the order into a window's search field and reports each sample. The
// child tells it when a debounced search began and when its result reached the list; the
// first frame after that is the one with the new list.
class Sampler
{
public:
    Sampler(QQuickView &view, QQuickItem &field, const ChildArgs &args);

    // A search began at `atMs` (monotonic), before its result.
    void searchStarted(double atMs);
    // The list has the latest search's result.
    void resultShown();

    // False, after an "error" line, when a query did not reach the field or showed no list.
    // `sampled` runs after each turn with the number of searches so far.
    bool run(const std::function<void(const Turn &, int searches)> &sampled);

private:
    bool sampleOne(const Turn &turn);
    void reportWindow();

    QQuickView &m_view;
    QQuickItem &m_field;
    const ChildArgs &m_args;
    double m_loggedStart = -1;
    double m_start = -1;
    bool m_resultSeen = false;
    double m_frameAt = 0;
    bool m_windowReported = false;
};

} // namespace benchwindow
