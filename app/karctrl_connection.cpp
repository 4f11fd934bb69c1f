// KarCtrl: the life with the machine, from discovery through download and index build to
// "Ready", device errors and the restart.
#include "karctrl.h"

#include <QCoreApplication>
#include <QDate>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#include "favoritesmodel.h"
#include "qim_api.h"
#include "reservelistmodel.h"
#include "songmodel.h"

namespace {

// 3.03.124, the oldest firmware that speaks the protocol this program needs.
constexpr qint64 kMinimumFirmware = 303124;
constexpr int kMinimumMajor = 3;
constexpr int kMinimumMinor = 3;
constexpr int kMinimumBuild = 124;

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString cachePath()
{
    return QDir(dataFolder()).filePath(QStringLiteral("search.index"));
}

// A discovery reply's version: the upper half is the major number, the lower the minor.
QString protocolVersionText(quint32 version)
{
    return QStringLiteral("%1.%2").arg(version >> 16).arg(version & 0xFFFFu);
}

QString newerProtocolText(quint32 machineVersion)
{
    return KarCtrl::tr("The karaoke device speaks protocol version %1, which is newer than this "
                       "program supports (version %2).\n\nPlease use a newer version of QIM Manager "
                       "with this device.")
        .arg(protocolVersionText(machineVersion),
             QString::number(QIM_API_PROTOCOL_VERSION_MAX >> 16));
}

QString localFileReason(int systemError)
{
    switch (systemError) {
    case ENOSPC:
    case EDQUOT: return KarCtrl::tr("there is no space left on the disk");
    case EROFS: return KarCtrl::tr("the disk is read-only");
    case EACCES:
    case EPERM: return KarCtrl::tr("the program has no permission to write there");
    case 0: return KarCtrl::tr("the system gave none");
    default: return QString::fromLocal8Bit(std::strerror(systemError));
    }
}

} // namespace

// --- connection state --------------------------------------------------------------------

void KarCtrl::onConnectionStateChanged()
{
    const int s = m_deviceControl->connectionState();
    qDebug() << "New connection state: " << s;
    switch (s) {
    case QIM_API_STATE_IDLE: setState(offline); break;
    case QIM_API_STATE_DISCOVERING: setState(discovering); break;
    case QIM_API_STATE_CONNECTING: setState(connecting); break;
    case QIM_API_STATE_CONNECTED: reachOnline(); break;
    default: break;
    }
}

void KarCtrl::reachOnline()
{
    setState(online);
    writePendingCache();
    if (!openDatabase())
        return;
    if (!m_refusedDatabase.isEmpty())
        tellRefusedDatabase(true);
    if (m_mediaDb->needsIndexing()) {
        m_mediaDb->rebuild();
        setState(databaseIndexing);
    } else {
        setState(ok);
        // built while the download was checked: saved as a build here would be
        if (m_mediaDb->indexUnsaved())
            m_cacheTimer.start();
    }
    clearModels();
    emit songListsCleared();
    askMachineForLists();
    updateLastSongDate();
    m_mediaDb->setBlackList({});
    if (m_state == ok)
        runIndexReadySearch();
    else if (!m_mediaDb->isIndexing())
        onMediaIndexBuildError();
}

bool KarCtrl::openDatabase()
{
    const QString databasePath = m_deviceControl->databasePath();
    clearModels();
    if (m_mediaDb->open(databasePath, cachePath(), m_deviceControl->alternatesPath(),
                        m_deviceControl->downloadedDatabaseSum()))
        return true;
    qDebug() << "Failed to open database file" << databasePath;
    clearModels();
    if (!m_refusedDatabase.isEmpty()) {
        m_cacheTimer.stop();
        setState(error);
        tellRefusedDatabase(false);
        return false;
    }
    failWithDatabaseError(
        tr("There was an error during attempt to open database.\n\nPlease restart application.\n"));
    return false;
}

void KarCtrl::askMachineForLists()
{
    sent("requestCounter", m_deviceControl->requestCounter());
    sent("requestTopList", m_deviceControl->requestTopList());
    sent("requestBlacklist", m_deviceControl->requestBlacklist());
    sent("requestBlacklistState", m_deviceControl->requestBlacklistState());
}

// The month stands alone, without a day: its nominative name ("ДЕКАБРЬ", not the genitive
// "ДЕКАБРЯ" of a full date), in the window's language whatever the system's.
QString KarCtrl::newestSongDateText(int date, const QLocale &locale)
{
    if (date <= 0 || !QDate(date / 100, date % 100, 1).isValid())
        return QString();
    return QStringLiteral("%1 %2")
        .arg(locale.standaloneMonthName(date % 100, QLocale::LongFormat))
        .arg(date / 100, 4, 10, QLatin1Char('0'))
        .toUpper();
}

void KarCtrl::updateLastSongDate()
{
    m_lastSongDate = newestSongDateText(m_mediaDb->newestSongDate(), m_interfaceLocale);
    emit lastSongDateChanged(m_lastSongDate);
}

void KarCtrl::clearModels()
{
    m_fullModel->clear();
    m_reservModel->clear();
    m_blacklistModel->clear();
    m_favoritesModel->clear();
}

// The models and every record pointer let go before the database frees its records.
void KarCtrl::closeDatabase()
{
    clearModels();
    m_mediaDb->close();
}

void KarCtrl::stopPendingTimers()
{
    m_restartTimer.stop();
    writePendingCache();
}

// A build that ended just before the database is let go is not thrown away. The cache names the
// files it was built from, so a copy replaced later only leaves it unused.
void KarCtrl::writePendingCache()
{
    if (!m_cacheTimer.isActive())
        return;
    m_cacheTimer.stop();
    saveFinishedIndex();
}

void KarCtrl::failWithDatabaseError(const QString &text)
{
    m_cacheTimer.stop();
    setState(error);
    emit errorOccurred(formatErrorMessage(text, DatabaseError), QMessageBox::Critical);
}

// A downloaded database that would not open never replaces the local copy; the link goes on
// as if that copy were current.
void KarCtrl::onDatabaseRefused(const QString &reason)
{
    qWarning().noquote() << "the machine's song database was refused:" << reason;
    m_refusedDatabase = reason;
}

void KarCtrl::tellRefusedDatabase(bool previousCopyInUse)
{
    const QString reason = m_refusedDatabase;
    m_refusedDatabase.clear();
    if (m_refusalTold)
        return;
    m_refusalTold = true;
    const QString text =
        previousCopyInUse
            ? tr("The song database received from the karaoke device cannot be read: %1.\n\n"
                 "The program goes on with its previous copy of the song database.")
            : tr("The song database received from the karaoke device cannot be read: %1.\n\n"
                 "There is no earlier copy of the song database to use.");
    emit errorOccurred(text.arg(reason),
                       previousCopyInUse ? QMessageBox::Warning : QMessageBox::Critical);
}

// --- download and index build ------------------------------------------------------------

// The download goes to a temporary file: the open database and the operator's lists stay
// usable until the machine is online again. Only a build still running has to stop.
void KarCtrl::onDatabaseDownloadStarted()
{
    m_refusedDatabase.clear();
    stopPendingTimers();
    if (m_mediaDb->isIndexing())
        closeDatabase();
    setState(databaseDownloading);
}

void KarCtrl::onMediaReady()
{
    qDebug() << "mediadb ready";
    runIndexReadySearch();
    m_cacheTimer.start();
}

void KarCtrl::rewriteCache()
{
    if (!m_mediaDb->isReady())
        return;
    saveFinishedIndex();
    if (m_state == databaseIndexing)
        setState(ok);
}

// Whatever became of the link meanwhile: a finished build on an open database is kept, or it
// would be built again after the reconnection, or at the next start.
void KarCtrl::saveFinishedIndex()
{
    if (!m_mediaDb->isReady())
        return;
    if (!m_mediaDb->saveCache()) {
        qWarning() << "Failed to save search cache to disk";
        logDataFolder("search cache", QStringLiteral("the index could not be written to ") + cachePath());
    }
}

void KarCtrl::onMediaIndexBuildError()
{
    qWarning() << "Search index build error";
    failWithDatabaseError(
        tr("There was an error during building search index.\n\nPlease restart application.\n"));
}

// --- device errors -----------------------------------------------------------------------

void KarCtrl::onErrorOccurred()
{
    const int kind = m_deviceControl->errorKind();
    const int code = m_deviceControl->errorCode();
    switch (kind) {
    case QimDeviceControl::ConnectionError:
        setState(error);
        // Whatever plays, the machine can no longer say so, nor take a command for it. The
        // background music has its own stream, which survives the control link: left alone.
        leavePlayer();
        break;
    case QimDeviceControl::IncompatibleFirmware:
        setState(error);
        if (m_deviceControl->machineProtocolVersion() > QIM_API_PROTOCOL_VERSION_MAX) {
            queueDeviceBox({kind, QMessageBox::Warning,
                            newerProtocolText(m_deviceControl->machineProtocolVersion()), false,
                            m_generation});
            break;
        }
        queueDeviceBox({kind, QMessageBox::Warning,
                        tr("Karaoke device you are trying to connect to has obsolete firmware version "
                           "(2.xx). You can use QIM Manager 2 to connect to that device.\n\n"
                           "In order to update device firmware and use QIM Manager 3 you will need "
                           "to replace hard drive in karaoke device.\nFor more details please "
                           "consult with Velmora regional representative."),
                        false, m_generation});
        break;
    case QimDeviceControl::FirmwareInfoFailed:
    case QimDeviceControl::DatabaseRequestFailed:
    case QimDeviceControl::DatabaseSyncFailed:
    case QimDeviceControl::DatabaseDownloadFailed:
    case QimDeviceControl::DiscoverySocketFailed:
        reportLinkError(kind, code, m_deviceControl->errorText());
        break;
    case QimDeviceControl::LocalFileFailed:
        reportLocalFileError(m_deviceControl->systemError());
        break;
    case QimDeviceControl::NotKaraokeMode:
        queueDeviceBox({kind, QMessageBox::Information,
                        tr("Please switch device to the Karaoke mode"), false, m_generation});
        break;
    default:
        break;
    }
}

void KarCtrl::reportLinkError(int kind, int code, const QString &errorText)
{
    setState(error);
    if (kind == QimDeviceControl::DatabaseDownloadFailed)
        logDataFolder("database download", QString::fromUtf8(qim_api_strerror(code)));
    const QString text = QObject::tr("There was an error connecting to device:\n\n%1\n\n"
                                     "There will be an automatic attempt to reconnect.\n")
                             .arg(errorText);
    queueDeviceBox({kind, QMessageBox::Warning, formatErrorMessage(text, code), true, m_generation});
}

// The machine is not at fault when its files cannot be saved here: the text names the folder
// and the system's reason. Each reason is shown once a run; the retry after it stays.
void KarCtrl::reportLocalFileError(int systemError)
{
    setState(error);
    logDataFolder("saving the machine's files",
                  QString::fromLocal8Bit(std::strerror(systemError)));
    if (m_localFileCausesTold.contains(systemError)) {
        scheduleRestart();
        return;
    }
    m_localFileCausesTold.insert(systemError);
    const QString text = tr("The song database could not be saved in the data folder\n%1\n\n"
                            "Reason: %2.\n\nThere will be another attempt after this message "
                            "is closed.")
                             .arg(QDir::toNativeSeparators(dataFolder()), localFileReason(systemError));
    queueDeviceBox({QimDeviceControl::LocalFileFailed, QMessageBox::Warning, text, true, m_generation});
}

bool KarCtrl::sent(const char *command, int result) const
{
    if (result == 0)
        return true;
    qWarning().noquote() << QStringLiteral("%1 not sent to the machine: %2 (%3)")
                                .arg(QString::fromLatin1(command),
                                     QString::fromUtf8(qim_api_strerror(result)))
                                .arg(result);
    return false;
}

void KarCtrl::logDataFolder(const char *what, const QString &resultText) const
{
    const QString folder = dataFolder();
    const QFileInfo info(folder);
    qWarning().noquote() << QStringLiteral("%1 failed: data folder %2 (%3): %4")
                                .arg(QString::fromLatin1(what), folder,
                                     info.isDir() && info.isWritable()
                                         ? QStringLiteral("writable")
                                         : QStringLiteral("not writable"),
                                     resultText);
}

// A box opened inside the device pump would stop every later tick of its timer (a Qt timer
// does not fire while its handler runs) and a box left open 20 s would drop the link: the box
// opens once the pump has returned. One box per kind at a time.
void KarCtrl::queueDeviceBox(const DeviceBox &box)
{
    if (m_openBoxKinds.contains(box.kind)) {
        qDebug() << "device error of kind" << box.kind << "while its box is open:"
                 << m_deviceControl->errorCode();
        return;
    }
    m_openBoxKinds.insert(box.kind);
    QMetaObject::invokeMethod(this, [this, box] { showDeviceBox(box); }, Qt::QueuedConnection);
}

void KarCtrl::showDeviceBox(const DeviceBox &box)
{
    QPointer<KarCtrl> self(this);
    const QString title = QCoreApplication::applicationName();
    if (box.icon == QMessageBox::Information)
        QMessageBox::information(nullptr, title, box.text, QMessageBox::Ok, QMessageBox::NoButton);
    else
        QMessageBox::warning(nullptr, title, box.text, QMessageBox::Ok, QMessageBox::NoButton);
    if (!self)
        return;
    m_openBoxKinds.remove(box.kind);
    // A restart or a new address while the box was open began a newer connection; a restart
    // for the old one would tear it down.
    if (box.restartAfter && box.generation == m_generation)
        scheduleRestart();
}

void KarCtrl::scheduleRestart()
{
    m_restartTimer.start();
}

// --- firmware ----------------------------------------------------------------------------

void KarCtrl::onFwInfoAvailable()
{
    const QimFirmwareVersion fw = m_deviceControl->firmwareVersion();
    const qint64 version = (qint64(fw.major) * 100 + fw.minor) * 1000 + fw.build;
    if (version >= kMinimumFirmware)
        return;
    m_deviceControl->disconnectFromDevice();
    qWarning() << "device firmware is of too old version:" << version;
    setState(error);
    const QString text =
        tr("Karaoke device you are trying to connect to has obsolete firmware version %1.%2.%3.\n"
           "In order to connect to that device please consider firmware upgrade to version "
           "%4.%5.%6 or higher (%7).")
            .arg(fw.major, 0, 10)
            .arg(fw.minor, 2, 10, QLatin1Char('0'))
            .arg(fw.build, 3, 10, QLatin1Char('0'))
            .arg(kMinimumMajor, 0, 10)
            .arg(kMinimumMinor, 2, 10, QLatin1Char('0'))
            .arg(kMinimumBuild, 3, 10, QLatin1Char('0'))
            .arg(int(FirmwareTooOld), 0, 10);
    emit errorOccurred(text, QMessageBox::Critical);
}

// --- restart -----------------------------------------------------------------------------

void KarCtrl::restart()
{
    ++m_generation;
    m_refusedDatabase.clear();
    stopPendingTimers();
    if (m_deviceControl->connectionState() != QIM_API_STATE_IDLE)
        m_deviceControl->disconnectFromDevice();
    closeDatabase();
    setState(discovering);
    if (m_playerState == Playing)
        sent("requestCounter", m_deviceControl->requestCounter());
    leavePlayer();
    m_deviceControl->connectToDevice();
}
