// bench-window's parts: the measuring parent and the two kinds of child process it starts, the
// program's real window and the lean reference. A child reports on its standard output, one
// fact a line, which the parent reads:
//   ready MS             the first figure: ms from the parent's start of the process
//   place X Y W H ROW    where the song list lies in the window, and a row's height
//   rss-ready KB         resident memory a second after ready
//   sample Q MS [KEY]    one search of query Q: the search call (or the reference's reset) to
//                        the frame with its result; the window adds the last key to the frame,
//                        less the debounce
//   rss-searches N KB    resident memory after N searches
//   idle S WAKEUPS FRAMES  per second, over S seconds where nothing changes
//   streaming S WAKEUPS FRAMES  the same while background music streams to the machine
//   error TEXT
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class QQuickWindow;

namespace benchwindow {

// What the parent hands a child on its command line (after "--child window|reference").
struct ChildArgs {
    QString kind;             // "window" or "reference"
    bool startOnly = false;   // report "ready" and leave
    int samples = 0;          // per query
    int searchesForMemory = 150;
    QString results;          // the file of each query's result rows (written by the window, read by the reference)
    QString database;         // the reference's content.db
    QStringList queries;      // the texts, in order
    QList<double> place;      // x y w h row, for the reference
    QString music;            // a tone the window writes and streams as background music
};

int windowChild(int argc, char **argv, const ChildArgs &args);
int referenceChild(int argc, char **argv, const ChildArgs &args);

// Milliseconds since the parent's time stamp of the process start (QIM_BENCH_T0, ns of the
// monotonic clock).
double msSinceParentStart();
// VmRSS of this process, in kB.
long residentKb();
// Voluntary context switches of the GUI (main) thread so far.
long guiThreadWakeups();
// One line to the parent, flushed at once.
void report(const QString &line);
// Runs the event loop for ms.
void pause(int ms);
// Reports, as "<what> S WAKEUPS FRAMES", the GUI thread's wake-ups and the window's frames per
// second over `seconds` where the benchmark changes nothing.
void reportQuiet(QQuickWindow &window, int seconds, const char *what);

// The order in which the queries are typed: each differs from the one before it, so every
// search changes the list.
inline std::vector<int> sampleOrder(int queries, int samples)
{
    std::vector<int> order;
    for (int s = 0; s < samples; ++s)
        for (int q = 0; q < queries; ++q)
            order.push_back(q);
    return order;
}

} // namespace benchwindow
