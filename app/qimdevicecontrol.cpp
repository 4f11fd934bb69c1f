#include "qimdevicecontrol.h"

#include "qim_mediadb.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QStringList>
#include <QTimerEvent>

#include <stdexcept>
#include <thread>
#include <type_traits>

#include "qim_api.h"

namespace {

struct EventDeleter {
    void operator()(qim_api_event *event) const { qim_api_free_event(&event); }
};
// Owns one event from the moment the library hands it out, so that it is freed however the
// handlers leave (a nested event loop, a disconnect, an exception).
using EventPtr = std::unique_ptr<qim_api_event, EventDeleter>;

qim_api_lines linesCode(int lines)
{
    return (lines == QIM_API_LINES_2 || lines == QIM_API_LINES_4) ? static_cast<qim_api_lines>(lines)
                                                                   : QIM_API_LINES_DEFAULT;
}

qim_api_song_params songParams(int num, int key, int tempo, int melody, int lines)
{
    qim_api_song_params params{};
    params.num = static_cast<uint32_t>(num);
    params.key = key;
    params.tempo = tempo;
    params.melody = melody;
    params.lines = linesCode(lines);
    return params;
}

std::vector<int> numberList(const int32_t *numbers, uint32_t count)
{
    if (!numbers)
        return {};
    return std::vector<int>(numbers, numbers + count);
}

QString textOrEmpty(const char *text, QString (*decode)(const char *, int))
{
    return text ? decode(text, -1) : QString();
}

bool isDecimalPart(const QString &part)
{
    if (part.isEmpty() || part.size() > 3)
        return false;
    for (QChar c : part) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return part.toInt() <= 255;
}

} // namespace

struct QimDeviceControl::Private {
    QString ip;
    QString databasePath;
    QString databaseCrcPath;
    QString alternatesPath;
    QString alternatesCrcPath;
    int timerId = -1;
    QSocketNotifier *wake = nullptr;
    bool pumpedThisTurn = false;
    int errorCode = 0;
    int errorKind = NoError;
    int systemError = 0;
    quint32 machineProtocolVersion = 0;
    QimFirmwareVersion firmware;
    DatabaseCheck databaseCheck;
    QString refusal; // the reason of the last refused download
    struct SumDeleter {
        void operator()(qim_mediadb_sum *sum) const { qim_mediadb_sum_free(sum); }
    };
    // Taking the index cache's checksum as the bytes arrive spares the song database's first
    // open a reading of the whole file; the sum ends once the download is complete and on disk.
    // Shared with a running check, which reads it while a new download may begin a new one.
    std::shared_ptr<qim_mediadb_sum> downloadSum;
    // The check of the last complete download, while it runs.
    std::thread checker;
    std::atomic<bool> stopChecker{false};
    quint64 checkId = 0;
};

QimDeviceControl::QimDeviceControl()
    : d(new Private)
{
    const QDir dataDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    d->databasePath = dataDir.filePath(QStringLiteral("content.db"));
    d->databaseCrcPath = dataDir.filePath(QStringLiteral("db.crc"));
    d->alternatesPath = dataDir.filePath(QStringLiteral("alternate.txt"));
    d->alternatesCrcPath = dataDir.filePath(QStringLiteral("alternate.crc"));
    const int result = qim_api_init(QFile::encodeName(d->databasePath).constData(),
                                    QFile::encodeName(d->databaseCrcPath).constData(),
                                    QFile::encodeName(d->alternatesPath).constData(),
                                    QFile::encodeName(d->alternatesCrcPath).constData());
    if (result != 0)
        throw std::runtime_error("failed to initialize qim_api");
    qim_api_set_database_check(&QimDeviceControl::checkDownloadedDatabase, this);
    qim_api_set_download_observer(&QimDeviceControl::observeDownload, this);
}

QimDeviceControl::~QimDeviceControl()
{
    if (connectionState() != QIM_API_STATE_IDLE)
        disconnectFromDevice();
    stopPolling();
    stopDatabaseCheck();
    // the library outlives this object
    qim_api_set_database_check(nullptr, nullptr);
    qim_api_set_download_observer(nullptr, nullptr);
}

void QimDeviceControl::setDatabaseCheck(DatabaseCheck check)
{
    d->databaseCheck = std::move(check);
}

const qim_mediadb_sum *QimDeviceControl::downloadedDatabaseSum() const
{
    return d->downloadSum.get();
}

void QimDeviceControl::observeDownload(const void *bytes, size_t n, void *context)
{
    Private &d = *static_cast<QimDeviceControl *>(context)->d;
    if (n == 0)
        d.downloadSum.reset(qim_mediadb_sum_begin(), Private::SumDeleter());
    else if (d.downloadSum && qim_mediadb_sum_add(d.downloadSum.get(), bytes, n) != 0)
        d.downloadSum.reset(); // the open reads the file instead
}

int QimDeviceControl::checkDownloadedDatabase(const char *path, void *context)
{
    auto *self = static_cast<QimDeviceControl *>(context);
    if (self->d->downloadSum && qim_mediadb_sum_end(self->d->downloadSum.get(), path) != 0)
        self->d->downloadSum.reset();
    if (!self->d->databaseCheck)
        return 0;
    // One check at a time: an earlier one whose download was given up meanwhile goes first.
    self->stopDatabaseCheck();
    self->d->stopChecker = false;
    const quint64 id = ++self->d->checkId;
    self->d->checker = std::thread(
        [self, id, check = self->d->databaseCheck, file = QFile::decodeName(path),
         sum = self->d->downloadSum, stop = &self->d->stopChecker] {
            const QString reason = check(file, sum.get(), *stop);
            // The object waits for this thread before it goes, so it is there to be posted to;
            // the posted call goes with it if it goes before the call runs.
            QMetaObject::invokeMethod(self, [self, id, reason] { self->finishDatabaseCheck(id, reason); },
                                      Qt::QueuedConnection);
        });
    return QIM_API_CHECK_PENDING;
}

void QimDeviceControl::finishDatabaseCheck(quint64 id, const QString &reason)
{
    // The answer of a check that was stopped, or overtaken by a newer one, is nobody's.
    if (id != d->checkId || !d->checker.joinable())
        return;
    d->checker.join();
    if (!reason.isEmpty())
        d->refusal = reason;
    // The library has dropped the question when the link went meanwhile: nothing to answer.
    qim_api_database_checked(reason.isEmpty() ? 0 : 1);
}

void QimDeviceControl::stopDatabaseCheck()
{
    d->stopChecker = true;
    if (d->checker.joinable())
        d->checker.join();
    ++d->checkId;
}

void QimDeviceControl::setIp(const QString &ip)
{
    d->ip = ip;
}

QString QimDeviceControl::ip() const
{
    return d->ip;
}

QString QimDeviceControl::canonicalIpv4(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return QString();
    QStringList canonical;
    for (const QString &part : parts) {
        if (!isDecimalPart(part))
            return QString();
        canonical << QString::number(part.toInt());
    }
    return canonical.join(QLatin1Char('.'));
}

void QimDeviceControl::connectToDevice()
{
    const QString address = canonicalIpv4(d->ip);
    if (address.isEmpty()) {
        qDebug().noquote() << QStringLiteral("invalid IP address: ") + d->ip;
        return;
    }
    const int result = qim_api_connect(address.toLatin1().constData());
    if (result != 0)
        qWarning() << "qim_api_connect failed:" << qim_api_strerror(result);
    // A second connect replaces the running poll timer: two timers would poll twice per tick.
    stopPolling();
    d->timerId = startTimer(50, Qt::CoarseTimer);
    wakeOnInput();
}

// Between ticks, input the library has for a pass (a reply, a finished file job) is handed out at
// once: connecting is a chain of requests and replies, and each of them waited for the next tick.
// The tick stays for the library's timers and for events still queued after a bounded pump.
void QimDeviceControl::wakeOnInput()
{
    const int fd = qim_api_fd();
    if (fd < 0)
        return;
    d->wake = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(d->wake, &QSocketNotifier::activated, this, &QimDeviceControl::pumpEvents);
}

void QimDeviceControl::disconnectFromDevice()
{
    stopDatabaseCheck();
    qim_api_disconnect();
    d->errorCode = 0;
    d->errorKind = NoError;
    d->systemError = 0;
    d->machineProtocolVersion = 0;
    stopPolling();
}

void QimDeviceControl::stopPolling()
{
    if (d->timerId != -1)
        killTimer(d->timerId);
    d->timerId = -1;
    // A handler of an event pumped on the notifier's signal may get here: it goes once that
    // signal has returned.
    if (d->wake) {
        d->wake->setEnabled(false);
        d->wake->deleteLater();
        d->wake = nullptr;
    }
}

int QimDeviceControl::connectionState() const
{
    const int state = qim_api_get_state();
    if (state < QIM_API_STATE_IDLE || state > QIM_API_STATE_ERROR) {
        qWarning() << "Unknown state: " << state;
        return QIM_API_STATE_IDLE;
    }
    return state;
}

QString QimDeviceControl::localIp() const
{
    return textOrEmpty(qim_api_local_ip(), &QString::fromLatin1);
}

QString QimDeviceControl::databasePath() const
{
    return d->databasePath;
}

QString QimDeviceControl::alternatesPath() const
{
    return d->alternatesPath;
}

int QimDeviceControl::errorKind() const
{
    return d->errorKind;
}

int QimDeviceControl::errorCode() const
{
    return d->errorCode;
}

int QimDeviceControl::systemError() const
{
    return d->systemError;
}

quint32 QimDeviceControl::machineProtocolVersion() const
{
    return d->machineProtocolVersion;
}

QString QimDeviceControl::errorText() const
{
    return errorTextOf(d->errorKind);
}

QimFirmwareVersion QimDeviceControl::firmwareVersion() const
{
    return d->firmware;
}

int QimDeviceControl::errorKindOf(int code)
{
    switch (code) {
    case QIM_API_ERROR_CONNECTION: return ConnectionError;
    case QIM_API_ERROR_INCOMPATIBLE_VERSION: return IncompatibleFirmware;
    case QIM_API_ERROR_FWINFO: return FirmwareInfoFailed;
    case QIM_API_ERROR_BAD_INFO_REPLY: return DatabaseRequestFailed;
    case QIM_API_ERROR_SYNC_REQUEST: return DatabaseSyncFailed;
    case QIM_API_ERROR_SYNC_TRANSFER: return DatabaseDownloadFailed;
    case QIM_API_ERROR_LOCAL_FILE: return LocalFileFailed;
    case QIM_API_ERROR_NOT_KARAOKE_MODE: return NotKaraokeMode;
    case QIM_API_ERROR_UDP_BIND: return DiscoverySocketFailed;
    default: return OtherError;
    }
}

QString QimDeviceControl::errorTextOf(int kind)
{
    switch (kind) {
    case ConnectionError: return QObject::tr("Connection error");
    case IncompatibleFirmware: return QObject::tr("Incompatible device firmware version");
    case FirmwareInfoFailed: return QObject::tr("Failed to request firmware version information");
    case DatabaseRequestFailed: return QObject::tr("Failed to request database");
    case DatabaseSyncFailed: return QObject::tr("Failed to synchronize database");
    case DatabaseDownloadFailed: return QObject::tr("Failed to download database");
    case NotKaraokeMode: return QObject::tr("Please switch device to the Karaoke mode");
    case DiscoverySocketFailed: return QObject::tr("Failed to open discovery socket");
    default: return QString();
    }
}

void QimDeviceControl::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == d->timerId && d->timerId != -1)
        pumpEvents();
    else
        QObject::timerEvent(event);
}

// Hands out the queued events in order, a bounded number per tick so that a flood cannot hold
// the GUI thread. A handler may disconnect, reconnect or even destroy this object: the pump
// stops as soon as its timer is no longer the one that started it.
void QimDeviceControl::pumpEvents()
{
    // The tick and the input notifier may both be due in one turn of the event loop: still one
    // bounded batch per turn. The flag is cleared by the turn's posted events, so a nested loop
    // (a modal box in a handler) may pump again.
    if (d->pumpedThisTurn)
        return;
    d->pumpedThisTurn = true;
    QMetaObject::invokeMethod(this, [this] { d->pumpedThisTurn = false; }, Qt::QueuedConnection);
    QPointer<QimDeviceControl> self(this);
    const int timerId = d->timerId;
    for (int i = 0; i < MaxEventsPerTick; ++i) {
        qim_api_event *raw = nullptr;
        if (qim_api_poll(&raw) != 1 || !raw)
            return;
        EventPtr event(raw);
        dispatch(*event);
        if (!self || d->timerId != timerId)
            return;
    }
}

void QimDeviceControl::dispatch(const qim_api_event &event)
{
    switch (event.type) {
    case QIM_API_EVENT_DISCONNECTED:
    case QIM_API_EVENT_CONNECTED:
        emit connectionStateChanged();
        break;
    case QIM_API_EVENT_DB_SYNC_STARTED:
        emit databaseDownloadStarted();
        break;
    case QIM_API_EVENT_DB_REFUSED:
        emit databaseRefused(d->refusal);
        break;
    case QIM_API_EVENT_DB_SYNC_PROGRESS:
        emit databaseDownloadProgress(static_cast<int>(event.u.progress.received),
                                      static_cast<int>(event.u.progress.expected));
        break;
    case QIM_API_EVENT_ERROR:
        d->errorCode = event.u.error.code;
        d->errorKind = errorKindOf(event.u.error.code);
        d->systemError = event.u.error.system_error;
        d->machineProtocolVersion = event.u.error.protocol_version;
        emit errorOccurred();
        break;
    case QIM_API_EVENT_BLACKLIST:
        emit blackListChanged(numberList(event.u.list.numbers, event.u.list.count));
        break;
    case QIM_API_EVENT_BLACKLIST_STATE:
        emit blackListStateChanged(event.u.blacklist_state.enabled != 0);
        break;
    case QIM_API_EVENT_RESERVE_LIST: {
        ReserveSongParametersContainer reserve;
        reserve.reserve(event.u.reserve.count);
        for (uint32_t i = 0; event.u.reserve.items && i < event.u.reserve.count; ++i) {
            const qim_api_song_params &item = event.u.reserve.items[i];
            reserve.push_back({static_cast<int>(item.num), item.key, item.tempo, item.melody,
                               static_cast<int>(linesCode(item.lines))});
        }
        emit reserveListChanged(reserve);
        break;
    }
    case QIM_API_EVENT_TOP_LIST:
        emit topListChanged(numberList(event.u.list.numbers, event.u.list.count));
        break;
    case QIM_API_EVENT_COUNTER:
        emit songCounterChanged(event.u.counter.counter);
        break;
    case QIM_API_EVENT_PLAYER_STATE: {
        const auto &p = event.u.player;
        emit playerStateChanged(p.running != 0, p.position, p.duration, p.num, p.key, p.tempo,
                                p.melody);
        break;
    }
    case QIM_API_EVENT_PLAYER_STATE_LONG:
        emit playerStateLongChanged(event.u.player_long.num,
                                    textOrEmpty(event.u.player_long.title, &QString::fromUtf8),
                                    textOrEmpty(event.u.player_long.artist, &QString::fromUtf8));
        break;
    case QIM_API_EVENT_BGA_STATE: {
        const int state = event.u.bga.state;
        const QimBgaState known = (state >= QimBgaNone && state <= QimBgaPaused)
                                      ? static_cast<QimBgaState>(state)
                                      : QimBgaNone;
        emit bgaStateChanged(known, textOrEmpty(event.u.bga.url, &QString::fromLatin1),
                             event.u.bga.position, event.u.bga.duration);
        break;
    }
    case QIM_API_EVENT_FW_INFO:
        d->firmware = {event.u.fw_info.major, event.u.fw_info.minor, event.u.fw_info.build};
        emit fwInfoAvailable();
        break;
    default:
        break;
    }
}

// --- forwarders -------------------------------------------------------------------------

int QimDeviceControl::play(int num, int key, int tempo, int melody, int lines)
{
    const qim_api_song_params params = songParams(num, key, tempo, melody, lines);
    return qim_api_player_play(&params);
}

int QimDeviceControl::playLast() { return qim_api_player_play(nullptr); }
int QimDeviceControl::pause() { return qim_api_player_pause(); }
int QimDeviceControl::stop() { return qim_api_player_stop(); }
int QimDeviceControl::next() { return qim_api_player_next(); }
int QimDeviceControl::setKey(int key) { return qim_api_set_parameter(QIM_API_PARAM_KEY, key); }
int QimDeviceControl::setTempo(int tempo) { return qim_api_set_parameter(QIM_API_PARAM_TEMPO, tempo); }
int QimDeviceControl::setMelody(int melody) { return qim_api_set_parameter(QIM_API_PARAM_MELODY, melody); }
int QimDeviceControl::requestPlayerStateLong() { return qim_api_request_player_state_long(); }
int QimDeviceControl::requestCounter() { return qim_api_request_counter(); }
int QimDeviceControl::requestTopList() { return qim_api_request_top_list(); }

int QimDeviceControl::reserve(int num, int key, int tempo, int melody, int lines, bool priority)
{
    const qim_api_song_params params = songParams(num, key, tempo, melody, lines);
    return priority ? qim_api_reserve_priority(&params) : qim_api_reserve_add(&params);
}

int QimDeviceControl::reserveClear() { return qim_api_reserve_clear(); }

// Queue positions go out unsigned: a negative one would reach the machine as 4294967295.
int QimDeviceControl::reserveDelete(int pos)
{
    return pos < 0 ? QIM_API_ERROR_BAD_VALUE : qim_api_reserve_delete(pos);
}

int QimDeviceControl::reserveMove(int from, int to)
{
    return (from < 0 || to < 0) ? QIM_API_ERROR_BAD_VALUE : qim_api_reserve_move(from, to);
}

namespace {

int reserveModify(int pos, qim_api_reserve_field field, const qim_api_song_params &params)
{
    if (pos < 0)
        return QIM_API_ERROR_BAD_VALUE;
    return qim_api_reserve_modify(&params, static_cast<uint32_t>(pos), field);
}

} // namespace

int QimDeviceControl::reserveModifyKey(int pos, int key)
{
    return reserveModify(pos, QIM_API_RESERVE_KEY, songParams(0, key, 0, 0, 0));
}

int QimDeviceControl::reserveModifyTempo(int pos, int tempo)
{
    return reserveModify(pos, QIM_API_RESERVE_TEMPO, songParams(0, 0, tempo, 0, 0));
}

int QimDeviceControl::reserveModifyMelody(int pos, int melody)
{
    return reserveModify(pos, QIM_API_RESERVE_MELODY, songParams(0, 0, 0, melody, 0));
}

int QimDeviceControl::reserveModifyLineCount(int pos, int lines)
{
    return reserveModify(pos, QIM_API_RESERVE_LINES, songParams(0, 0, 0, 0, lines));
}

int QimDeviceControl::blacklistAdd(const std::vector<int> &numbers)
{
    static_assert(std::is_same<int, int32_t>::value, "song numbers are 32-bit");
    if (numbers.empty())
        return 0;
    return qim_api_blacklist_add(numbers.data(), numbers.size());
}

int QimDeviceControl::blacklistClear() { return qim_api_blacklist_clear(); }
int QimDeviceControl::blacklistEnable(bool enable) { return qim_api_blacklist_enable(enable ? 1 : 0); }
int QimDeviceControl::requestBlacklist() { return qim_api_request_blacklist(); }
int QimDeviceControl::requestBlacklistState() { return qim_api_request_blacklist_state(); }

int QimDeviceControl::bgaPlayUrl(const QString &url)
{
    return qim_api_bga_play_url(url.toUtf8().constData());
}

int QimDeviceControl::bgaPause() { return qim_api_bga_pause(); }
int QimDeviceControl::bgaResume() { return qim_api_bga_resume(); }
int QimDeviceControl::bgaStop() { return qim_api_bga_stop(); }
int QimDeviceControl::bgaVolume(int volume) { return qim_api_bga_set_volume(volume); }
