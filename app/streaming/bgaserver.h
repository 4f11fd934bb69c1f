#ifndef BGASERVER_H
#define BGASERVER_H

#include "qimdevicecontrol.h"

#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

class StreamingWorker;

// The background-music control behind the view: lists playable files, serves one file at a
// time as an RTSP stream, tells the machine its URL, forwards the transport commands and
// turns the machine's background-music reports into state and progress signals.
class BGAServer : public QObject
{
    Q_OBJECT
public:
    explicit BGAServer(QObject *parent = nullptr);
    // Tells the machine to stop background music; the device control must still be alive.
    ~BGAServer() override;

    void setDeviceControl(QimDeviceControl *control);
    // Where the stream servers listen (see StreamingWorker::setListenAddress).
    void setStreamListenAddress(const QString &address);
    // The language the window speaks (Russian unless told): 8-bit tag text that is not UTF-8
    // reads as Cyrillic under Russian where the system has no 8-bit code page of its own.
    void setInterfaceLanguage(QLocale::Language language);

    Q_INVOKABLE QVariantList buildFileList(QList<QUrl> urls);
    Q_INVOKABLE void start(QVariantMap item);
    Q_INVOKABLE void pause();
    Q_INVOKABLE void resume();
    Q_INVOKABLE void stop();
    Q_INVOKABLE int state();
    Q_INVOKABLE void setVolume(int value);
    Q_INVOKABLE void resetState();

    // The stream URL as the machine must see it: with the PC's address on the control
    // connection as its host when that differs from the server's own.
    static QString urlForMachine(const QString &serverUrl, const QString &localIp);
    // True when one path segment of the URL is the stream name.
    static bool urlNamesStream(const QString &url, const QString &streamName);

signals:
    void progress(qlonglong current, qlonglong total);
    // The stream started last ended on the machine by itself: it was reported playing or
    // paused since its start, then idle. Emitted once per start; canContinue is always true
    // (the machine is free for the next file).
    void finished(bool canContinue);
    void error(QString message);
    void stateChanged(int state);

private slots:
    void onBgaStateChanged(QimBgaState state, QString url, int position, int duration);

private:
    void startStreaming(const QString &path);

    QimDeviceControl *device_ = nullptr;
    StreamingWorker *worker_ = nullptr;
    int state_ = QimBgaNone;
    // The machine reported the current worker's stream playing or paused since its start.
    bool streamSeen_ = false;
    QString listenAddress_;
    QLocale::Language interfaceLanguage_ = QLocale::Russian;
};

#endif
