#ifndef STREAMINGWORKER_H
#define STREAMINGWORKER_H

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

struct StreamingContext;

// Serves one MPEG audio file as an RTSP stream until it is destroyed. The RTSP requests are
// handled on the GUI thread: by Qt's event loop itself where it is GLib's, otherwise from a
// short timer. RTP pacing runs on GStreamer's own threads.
class StreamingWorker : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 StandardPort = 554;
    static constexpr quint16 FirstRtpPort = 8514;
    static constexpr quint16 LastRtpPort = 8523;

    explicit StreamingWorker(QObject *parent = nullptr);
    ~StreamingWorker() override;

    // Where the RTSP server listens (an IPv4 address; "0.0.0.0" for every interface, the
    // default). Takes effect at the next start.
    void setListenAddress(const QString &address);
    QString listenAddress() const;
    // The RTSP port tried first and the one tried when it cannot be bound (0: any free port).
    void setPorts(quint16 preferred, quint16 fallback);

    // Starts serving the file; throws std::runtime_error with a UTF-8 message on failure and
    // then keeps what it served before.
    void start(const QString &path);
    // "rtsp://host[:port]/name"; the port is left out when it is the standard one.
    QString streamUrl() const;
    QString streamName() const;
    quint16 port() const;
    // True while a stream is served from the worker's timer rather than by Qt's event loop.
    bool steppedByTimer() const;

    // The number of the last stream name handed out in this process (0 before the first).
    static int lastStreamNumber();

Q_SIGNALS:
    void started();

private Q_SLOTS:
    void step();

private:
    QTimer timer_;
    std::unique_ptr<StreamingContext> context_;
    QString listenAddress_;
    quint16 preferredPort_ = StandardPort;
    quint16 fallbackPort_ = 0;
};

#endif
