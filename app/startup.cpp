#include "startup.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QTranslator>
#include <QWindow>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "karctrl.h"
#include "karsettings.h"
#include "singleapplication.h"

namespace startup {

const char *const ApplicationName = "QIM Manager";
const char *const InstanceKey = "the only qimmanager instance";
const char *const HandOverMessage = "message from other instance.";
const char *const DesktopFileName = "qimmanager";
const char *const ScenePath = "qrc:///qml/qimmanager/Main.qml";

namespace {

const char *const kLanguageKey = "main/language";
const char *const kGeometryKey = "main/geometry";
const char *const kWindowStateKey = "main/window_state";
constexpr int kPlacementStates = Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;

int signalPipe[2] = {-1, -1};
// Wakes the watchdog: a signal came.
int watchdogPipe[2] = {-1, -1};
// Set by the event loop once it has taken the quit in hand.
std::atomic<bool> quitTaken{false};

// The event loop may not get to the quit at all: the GUI thread can be held for good by a
// database read or a blocked call. The watchdog, a thread of its own, ends the process then; it
// also bounds the orderly end, which may wait for such a read on another thread.
constexpr int kLoopGraceMs = 3000;
constexpr int kShutdownGraceMs = 10000;

void onTerminationSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    // Nothing to do when a pipe is full: a quit is already on its way.
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
    n = ::write(watchdogPipe[1], &byte, 1);
    errno = saved;
}

void sleepMs(int ms)
{
    struct timespec left { ms / 1000, (ms % 1000) * 1000000L };
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// Waits for the first signal, then gives the loop and the orderly end their time. Whatever is
// stored is written whole or not at all (settings, caches and the window's databases replace
// or journal their files), so ending here loses at most what the orderly end would have added.
void watchdog()
{
    char byte;
    for (;;) {
        const ssize_t n = ::read(watchdogPipe[0], &byte, 1);
        if (n > 0)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        return;
    }
    sleepMs(kLoopGraceMs);
    if (!quitTaken.load()) {
        static const char text[] = "termination signal: the event loop did not respond, ending now\n";
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, sizeof text - 1);
        ::_exit(startup::ForcedExitCode);
    }
    sleepMs(kShutdownGraceMs);
    static const char text[] = "termination signal: the program did not end in time, ending now\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, sizeof text - 1);
    ::_exit(startup::ForcedExitCode);
}

} // namespace

bool hasDebugSwitch(int argc, char **argv)
{
    for (int i = 0; i < argc; ++i) {
        if (QString::fromLocal8Bit(argv[i]).compare(QLatin1String("-debug"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

uint readLanguage(KarSettings &settings)
{
    uint language = settings.value(QLatin1String(kLanguageKey), uint(Russian)).toUInt();
    if (language != Russian && language != English)
        language = Russian;
    settings.setValue(QLatin1String(kLanguageKey), language);
    return language;
}

void installTranslation(uint language)
{
    if (language != Russian)
        return;
    // The application keeps only a pointer: the translator lives as long as the application.
    auto *translator = new QTranslator(QCoreApplication::instance());
    const bool loaded = translator->load(QStringLiteral(":/lang_ru"));
    qDebug("load translations... %s", loaded ? "OK" : "FAIL");
    QCoreApplication::installTranslator(translator);
}

bool restoredGeometry(const QVariant &stored, const QRect &available, const QRegion &screens,
                      const QSize &minimum, QRect *result)
{
    if (!stored.canConvert<QRect>())
        return false;
    const QRect rect = stored.toRect();
    // A window smaller than its minimum cannot be, and one of no size cannot be seen.
    const QSize size(std::max(std::clamp(rect.width(), 0, available.width()), minimum.width()),
                     std::max(std::clamp(rect.height(), 0, available.height()), minimum.height()));
    QRect placed(rect.topLeft(), size);
    // Wholly off every screen (a screen gone, a hand-edited file): brought to the nearest place
    // on the available area.
    if (!screens.intersects(placed)) {
        placed.moveLeft(std::clamp(placed.left(), available.left(),
                                   std::max(available.left(), available.right() + 1 - size.width())));
        placed.moveTop(std::clamp(placed.top(), available.top(),
                                  std::max(available.top(), available.bottom() + 1 - size.height())));
    }
    *result = placed;
    return true;
}

void restoreGeometry(QWindow &window, KarSettings &settings, SingleApplication &app)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) {
        app.centerWindow();
        return;
    }
    QRegion screens;
    for (const QScreen *each : QGuiApplication::screens())
        screens += each->availableGeometry();
    QRect rect;
    if (restoredGeometry(settings.value(QLatin1String(kGeometryKey)), screen->availableGeometry(), screens,
                         window.minimumSize(), &rect))
        window.setGeometry(rect);
    else
        app.centerWindow();
}

int storedWindowState(const KarSettings &settings)
{
    bool ok = false;
    const int state = settings.value(QLatin1String(kWindowStateKey)).toInt(&ok);
    return ok ? state & kPlacementStates : 0;
}

void storeWindowPlacement(const QWindow &window, KarSettings &settings)
{
    const int state = int(window.windowStates()) & kPlacementStates;
    settings.setValue(QLatin1String(kWindowStateKey), state);
    if (state == 0)
        settings.setValue(QLatin1String(kGeometryKey), window.geometry());
}

QString failureText(int code)
{
    const char *text = code == StartupRuntimeError
        ? QT_TRANSLATE_NOOP("QObject", "The was an error during application initialization and startup.\n\nPlease try again.\n")
        : QT_TRANSLATE_NOOP("QObject", "There was an unknown error during application and startup.\n\nPlease try again.\n");
    return formatErrorMessage(QObject::tr(text), code);
}

void showStartupFailure(int code)
{
    QMessageBox box(QMessageBox::Critical, QObject::tr("Failed to launch application"),
                    failureText(code), QMessageBox::Ok);
    box.setDefaultButton(static_cast<QPushButton *>(nullptr));
    box.exec();
}

bool quitOnTerminationSignals()
{
    if (signalPipe[0] >= 0)
        return true;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) {
        qWarning("cannot watch termination signals: %s", std::strerror(errno));
        return false;
    }
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char bytes[16];
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        qDebug("termination signal: closing");
        quitTaken = true;
        QCoreApplication::quit();
    });
    if (::pipe2(watchdogPipe, O_CLOEXEC) != 0) {
        qWarning("cannot watch the end after termination signals: %s", std::strerror(errno));
    } else {
        // Signals go to the other threads: this one only sleeps and reads.
        sigset_t all, previous;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &previous);
        std::thread(watchdog).detach();
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
    return true;
}

} // namespace startup
