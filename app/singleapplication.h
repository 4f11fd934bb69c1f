#ifndef SINGLEAPPLICATION_H
#define SINGLEAPPLICATION_H

#include <QApplication>
#include <QSharedMemory>
#include <QString>

class KarSettings;
class QTimer;
class QWindow;

// The application object, which also keeps a second start from running beside the first: the
// first instance owns a small shared-memory block and checks it once a second; a later one
// writes a message into it and exits, and the first raises its window.
class SingleApplication : public QApplication
{
    Q_OBJECT
public:
    // One page: the state byte, a message of a few hundred bytes and its NUL fit easily.
    static constexpr int BlockSize = 4096;

    // key is extended by the user id, so that users of one machine do not block each other.
    SingleApplication(int &argc, char **argv, const QString &key);
    ~SingleApplication() override;

    // Another instance held the block when this one started.
    bool isRunning() const;
    // False when no other instance runs.
    bool sendMessage(const QString &message);
    void setMainWindow(QWindow *window, bool activateOnMessage);
    void setSettings(KarSettings *settings);
    Q_INVOKABLE void setCursorShape(Qt::CursorShape value);

    // The native key of the block for a given key (the user id appended).
    static QString userKey(const QString &key);
    // A 1000 x 560 window centred on the given available area.
    static QRect centeredGeometry(const QRect &available);

signals:
    void messageAvailable(QString message);

public slots:
    void checkForMessage();
    void activateWindow();
    bool isMaximized();
    void centerWindow();

private:
    bool m_running = false;
    QSharedMemory m_sharedMemory;
    QWindow *m_window = nullptr;
    KarSettings *m_settings = nullptr;
    QTimer *m_timer = nullptr;

    bool attachOrCreate();
    bool attachOrCreateLocked();
    void writeBlock(const QByteArray &bytes);
};

#endif
