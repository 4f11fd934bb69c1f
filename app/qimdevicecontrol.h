#ifndef QIMDEVICECONTROL_H
#define QIMDEVICECONTROL_H

#include <QMetaType>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

struct qim_api_event;
struct qim_mediadb_sum;

// The machine's background-music player as it reports it.
enum QimBgaState {
    QimBgaNone = 0,
    QimBgaIdle = 1,
    QimBgaPlaying = 2,
    QimBgaPaused = 3
};

struct ReserveSongParameters {
    int num = 0;
    int key = 0;
    int tempo = 0;
    int melody = 0;
    int lines = 0; // 0 the song's default, 1 two lines, 2 four lines
};

using ReserveSongParametersContainer = std::vector<ReserveSongParameters>;

Q_DECLARE_METATYPE(QimBgaState)
Q_DECLARE_METATYPE(ReserveSongParametersContainer)
Q_DECLARE_METATYPE(std::vector<int>)

struct QimFirmwareVersion {
    int major = 0;
    int minor = 0;
    int build = 0;
};

// The application's door to the device protocol library: starts and stops the connection,
// forwards each command, and turns the library's queued events into signals on a 50 ms poll.
// GUI thread only.
class QimDeviceControl : public QObject
{
    Q_OBJECT
public:
    enum ErrorKind {
        NoError = 0,
        ConnectionError = 1,
        IncompatibleFirmware = 2,
        FirmwareInfoFailed = 3,
        DatabaseRequestFailed = 4,
        DatabaseSyncFailed = 5,
        DatabaseDownloadFailed = 6,
        NotKaraokeMode = 8,
        OtherError = 9,
        DiscoverySocketFailed = 10,
        LocalFileFailed = 11 // a local copy could not be written (systemError says why)
    };
    Q_ENUM(ErrorKind)

    // Events handed out in one tick at most; the rest wait for the next tick.
    static constexpr int MaxEventsPerTick = 1000;

    // Throws std::runtime_error when the protocol library cannot be initialised.
    QimDeviceControl();
    ~QimDeviceControl() override;

    // Asked about every downloaded song database before it replaces the local copy: the
    // empty text accepts it, any other text is the reason it is refused (databaseRefused).
    // It runs on a thread of its own, so that reading the whole file leaves the window and the
    // poll running; the synchronisation waits for its answer. `sum` is the checksum taken as
    // the file was written (or null); `stop` is raised when the answer is no longer wanted.
    using DatabaseCheck = std::function<QString(const QString &path, const qim_mediadb_sum *sum,
                                                const std::atomic<bool> &stop)>;
    void setDatabaseCheck(DatabaseCheck check);
    // The index cache's checksum of the last song database downloaded in full, taken as its
    // bytes arrived and bound to the file they were written to; null when there is none.
    const qim_mediadb_sum *downloadedDatabaseSum() const;

    void setIp(const QString &ip);
    QString ip() const;
    void connectToDevice();
    void disconnectFromDevice();
    int connectionState() const;
    QString localIp() const;
    QString databasePath() const;
    QString alternatesPath() const;

    int errorKind() const;
    int errorCode() const;
    // The system's error number of a LocalFileFailed error; 0 otherwise.
    int systemError() const;
    // The protocol version the machine announced with an IncompatibleFirmware error; 0 otherwise.
    quint32 machineProtocolVersion() const;
    QString errorText() const;
    QimFirmwareVersion firmwareVersion() const;

    // The canonical dotted-quad text of an IPv4 address of four decimal parts 0-255, or an
    // empty string when the text is not one.
    static QString canonicalIpv4(const QString &text);
    static int errorKindOf(int code);
    static QString errorTextOf(int kind);

    // Forwarders: one library call each, returning its result (0: the line went out).
    int play(int num, int key, int tempo, int melody, int lines);
    int playLast();
    int pause();
    int stop();
    int next();
    int setKey(int key);
    int setTempo(int tempo);
    int setMelody(int melody);
    int requestPlayerStateLong();
    int requestCounter();
    int requestTopList();
    int reserve(int num, int key, int tempo, int melody, int lines, bool priority);
    int reserveClear();
    int reserveDelete(int pos);
    int reserveMove(int from, int to);
    int reserveModifyKey(int pos, int key);
    int reserveModifyTempo(int pos, int tempo);
    int reserveModifyMelody(int pos, int melody);
    int reserveModifyLineCount(int pos, int lines);
    int blacklistAdd(const std::vector<int> &numbers);
    int blacklistClear();
    int blacklistEnable(bool enable);
    int requestBlacklist();
    int requestBlacklistState();
    int bgaPlayUrl(const QString &url);
    int bgaPause();
    int bgaResume();
    int bgaStop();
    int bgaVolume(int volume);

signals:
    void connectionStateChanged();
    void errorOccurred();
    void fwInfoAvailable();
    void databaseDownloadStarted();
    void databaseDownloadProgress(int current, int total);
    // A download was refused by the check: the previous local copy stays.
    void databaseRefused(QString reason);
    void reserveListChanged(ReserveSongParametersContainer reserve);
    void playerStateChanged(bool running, int position, int duration, int num, int key, int tempo,
                            int melody);
    void playerStateLongChanged(int num, QString title, QString artist);
    void songCounterChanged(int value);
    void topListChanged(std::vector<int> numbers);
    void blackListStateChanged(bool enabled);
    void blackListChanged(std::vector<int> numbers);
    void bgaStateChanged(QimBgaState state, QString url, int position, int duration);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    struct Private;
    std::unique_ptr<Private> d;

    static int checkDownloadedDatabase(const char *path, void *context);
    void finishDatabaseCheck(quint64 id, const QString &reason);
    void stopDatabaseCheck();
    static void observeDownload(const void *bytes, size_t n, void *context);
    void pumpEvents();
    void dispatch(const qim_api_event &event);
    void stopPolling();
    void wakeOnInput();
};

#endif
