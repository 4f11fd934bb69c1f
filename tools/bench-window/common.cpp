#include "bench_window.h"

#include <QEventLoop>
#include <QFile>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace benchwindow {

namespace {

// The number after `key` in a /proc status file, or -1.
long statusField(const QString &path, const QByteArray &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // A /proc file has no size: read it whole rather than asking for its end.
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace

double msSinceParentStart()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    const double nowNs = double(t.tv_sec) * 1e9 + double(t.tv_nsec);
    return (nowNs - qgetenv("QIM_BENCH_T0").toDouble()) / 1e6;
}

long residentKb()
{
    return statusField(QStringLiteral("/proc/self/status"), "VmRSS:");
}

long guiThreadWakeups()
{
    // The main thread's id is the process id.
    return statusField(QStringLiteral("/proc/self/task/%1/status").arg(getpid()), "voluntary_ctxt_switches:");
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

} // namespace benchwindow
