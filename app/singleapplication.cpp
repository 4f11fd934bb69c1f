#include "singleapplication.h"

#include <QCursor>
#include <QDebug>
#include <QScreen>
#include <QSystemSemaphore>
#include <QTimer>
#include <QWindow>

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "karsettings.h"

namespace {

const char NoMessage = '0';
const char MessageWaiting = '1';

// A block that a crashed instance left behind is attached by no living process. Attaching and
// detaching a throw-away handle removes such a block (the last detach destroys it) and leaves
// a living instance's block alone.
void clearAbandonedBlock(const QString &key)
{
    QSharedMemory probe(key);
    if (probe.attach(QSharedMemory::ReadOnly))
        probe.detach();
}

} // namespace

SingleApplication::SingleApplication(int &argc, char **argv, const QString &key)
    : QApplication(argc, argv)
{
    m_sharedMemory.setKey(userKey(key));
    if (!attachOrCreate())
        return;
    if (m_running)
        return;
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &SingleApplication::checkForMessage);
    m_timer->start(1000);
}

// Sets m_running when another instance holds the block. False when the block could be neither
// attached nor created: the program then runs without the guard.
bool SingleApplication::attachOrCreate()
{
    // Starts are taken one at a time: a block is created and attached in two steps, and a
    // start that cleared abandoned blocks in between would remove a living instance's new block.
    // The semaphore is released by the system if its holder dies.
    QSystemSemaphore startGuard(m_sharedMemory.key() + QStringLiteral(" start"), 1,
                                QSystemSemaphore::Open);
    startGuard.acquire();
    const bool result = attachOrCreateLocked();
    startGuard.release();
    return result;
}

bool SingleApplication::attachOrCreateLocked()
{
    clearAbandonedBlock(m_sharedMemory.key());
    if (m_sharedMemory.attach()) {
        m_running = true;
        return true;
    }
    // Marked empty before the next start may attach: marked later, it could wipe the message
    // that start has already left.
    if (m_sharedMemory.create(BlockSize)) {
        writeBlock(QByteArray(1, NoMessage));
        return true;
    }
    // Another instance created the block between our attach and create: it won, hand over.
    if (m_sharedMemory.error() == QSharedMemory::AlreadyExists && m_sharedMemory.attach()) {
        m_running = true;
        return true;
    }
    qDebug() << "Unable to create single instance.";
    return false;
}

SingleApplication::~SingleApplication()
{
    if (m_sharedMemory.isAttached())
        m_sharedMemory.detach();
}

QString SingleApplication::userKey(const QString &key)
{
    return key + QLatin1Char(' ') + QString::number(getuid());
}

bool SingleApplication::isRunning() const
{
    return m_running;
}

void SingleApplication::writeBlock(const QByteArray &bytes)
{
    m_sharedMemory.lock();
    const int size = std::min(m_sharedMemory.size(), bytes.size());
    std::memcpy(m_sharedMemory.data(), bytes.constData(), static_cast<size_t>(size));
    m_sharedMemory.unlock();
}

bool SingleApplication::sendMessage(const QString &message)
{
    if (!m_running)
        return false;
    QByteArray bytes(1, MessageWaiting);
    bytes += message.toUtf8();
    bytes += '\0';
    writeBlock(bytes);
    return true;
}

// The message is marked as read before it is handed out: a handler that runs a nested event
// loop lets this slot run again, which must not deliver the same message twice.
void SingleApplication::checkForMessage()
{
    if (!m_sharedMemory.isAttached())
        return;
    m_sharedMemory.lock();
    const char *block = static_cast<const char *>(m_sharedMemory.constData());
    const int size = m_sharedMemory.size();
    const bool waiting = size > 0 && block[0] != NoMessage;
    QByteArray text;
    if (waiting) {
        const char *begin = block + 1;
        const char *end = std::find(begin, block + size, '\0');
        text = QByteArray(begin, static_cast<int>(end - begin));
        static_cast<char *>(m_sharedMemory.data())[0] = NoMessage;
    }
    m_sharedMemory.unlock();
    if (waiting)
        emit messageAvailable(QString::fromUtf8(text));
}

void SingleApplication::setMainWindow(QWindow *window, bool activateOnMessage)
{
    m_window = window;
    if (activateOnMessage)
        connect(this, &SingleApplication::messageAvailable, this, &SingleApplication::activateWindow);
    else
        disconnect(this, &SingleApplication::messageAvailable, this, &SingleApplication::activateWindow);
}

void SingleApplication::setSettings(KarSettings *settings)
{
    m_settings = settings;
}

void SingleApplication::activateWindow()
{
    if (!m_window)
        return;
    m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    m_window->raise();
    m_window->requestActivate();
}

bool SingleApplication::isMaximized()
{
    if (!m_window)
        return false;
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen && m_window->geometry() == screen->availableGeometry();
}

QRect SingleApplication::centeredGeometry(const QRect &available)
{
    const QPoint c = available.center();
    return QRect(c.x() - 500, c.y() - 280, 1000, 560);
}

void SingleApplication::centerWindow()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!m_window || !screen)
        return;
    m_window->setGeometry(centeredGeometry(screen->availableGeometry()));
    if (m_settings)
        m_settings->setValue(QStringLiteral("main/geometry"), m_window->geometry());
}

void SingleApplication::setCursorShape(Qt::CursorShape value)
{
    if (m_window)
        m_window->setCursor(QCursor(value));
}
