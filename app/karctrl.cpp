// KarCtrl: construction, settings, the machine's address, the two prompts and error texts.
#include "karctrl.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDialog>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

#include "favoritesmodel.h"
#include "karsettings.h"
#include "reservelistmodel.h"
#include "songmodel.h"

// This is the constructor's default; loadSettings falls back on the address this instance was
// given.
const char *const KarCtrl::BuiltInAddress = "192.168.1.101";

namespace {

// These are the keys in KarSettings; loadSettings writes each value back after reading it, so the
// file holds every one of them.
const char *const kIpKey = "net/ip";
const char *const kVolumeKey = "kar/volume";
const char *const kCapitalizeKey = "view/capitalizeArtists";

// The melody range is enforced by both loadSettings and setVolume.
constexpr int kMelodyMin = 0;
constexpr int kMelodyMax = 3;

} // namespace

// A code of 0 adds no code line. For example, ("Disk full", 112) gives "Disk full", a line break,
// the support sentence, a blank line and "Error code: 112.".
QString formatErrorMessage(const QString &text, int code)
{
    QString message =
        KarCtrl::tr("%1\nShould the error persist, please contact technical support.").arg(text);
    if (code != 0)
        message += KarCtrl::tr("\n\nError code: %1.").arg(code);
    return message;
}

KarCtrl::KarCtrl(const QString &defaultAddress)
    : m_deviceControl(new QimDeviceControl),
      m_mediaDb(new MediaDB),
      m_defaultAddress(defaultAddress)
{
    // connectDevice calls m_mediaDb->downloadCheck, so both owned objects must already exist; the
    // initialiser list creates them first.
    connectDevice();
    connectMediaDb();
    // The models take this object as parent and are destroyed with the QObject base.
    m_fullModel = new SongModel(this, m_mediaDb.get());
    m_reservModel = new ReserveListModel(this, m_mediaDb.get());
    m_blacklistModel = new SongModel(this, m_mediaDb.get());
    m_favoritesModel = new FavoritesModel(this, m_mediaDb.get());
    connect(m_reservModel, &ReserveListModel::totalDurationChanged, this,
            &KarCtrl::totalReserveListDurationChanged);

    // This is single shot: each scheduleRestart gives one restart, 5 s after the last call.
    m_restartTimer.setSingleShot(true);
    m_restartTimer.setInterval(5000);
    // A coarse timer may fire up to 5% early; the machine is promised 5 s of quiet.
    m_restartTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_restartTimer, &QTimer::timeout, this, &KarCtrl::restart);
    // After the index is ready, the search cache is written 100 ms later; writePendingCache writes
    // it at once if the timer is still running.
    m_cacheTimer.setSingleShot(true);
    m_cacheTimer.setInterval(100);
    connect(&m_cacheTimer, &QTimer::timeout, this, &KarCtrl::rewriteCache);

    loadKeyboardLayouts();
}

KarCtrl::~KarCtrl()
{
    // A cache write that is still pending is done now, while the database is still open.
    stopPendingTimers();
    // The models go with the QObject base, after the database: they must let go of its
    // records first.
    closeDatabase();
    m_mediaDb.reset();
    m_deviceControl.reset();
}

void KarCtrl::connectDevice()
{
    QimDeviceControl *device = m_deviceControl.get();
    connect(device, &QimDeviceControl::connectionStateChanged, this, &KarCtrl::onConnectionStateChanged);
    connect(device, &QimDeviceControl::errorOccurred, this, &KarCtrl::onErrorOccurred);
    connect(device, &QimDeviceControl::fwInfoAvailable, this, &KarCtrl::onFwInfoAvailable);
    connect(device, &QimDeviceControl::databaseDownloadStarted, this, &KarCtrl::onDatabaseDownloadStarted);
    connect(device, &QimDeviceControl::databaseDownloadProgress, this, &KarCtrl::progress);
    // The check is given the same search.index path in the data folder that the connection code
    // uses when it opens the database.
    device->setDatabaseCheck(m_mediaDb->downloadCheck(
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
            .filePath(QStringLiteral("search.index")),
        device->alternatesPath()));
    connect(device, &QimDeviceControl::databaseRefused, this, &KarCtrl::onDatabaseRefused);
    connect(device, &QimDeviceControl::reserveListChanged, this, &KarCtrl::onReserveListChanged);
    connect(device, &QimDeviceControl::playerStateChanged, this, &KarCtrl::onPlayerStateChanged);
    connect(device, &QimDeviceControl::playerStateLongChanged, this,
            [this](int num, const QString &title, const QString &artist) {
                // Each long player state reply replaces the texts kept from the previous one.
                m_playerSongTexts = std::make_unique<PlayerSongTexts>(PlayerSongTexts{num, title, artist});
            });
    // The value is stored first, so that a slot reading songCounter() sees the new value.
    connect(device, &QimDeviceControl::songCounterChanged, this, [this](int value) {
        m_songCounter = value;
        emit songCounterChanged(value);
    });
    connect(device, &QimDeviceControl::topListChanged, this, &KarCtrl::onTopListChanged);
    connect(device, &QimDeviceControl::blackListChanged, this, &KarCtrl::onBlackListChanged);
    connect(device, &QimDeviceControl::blackListStateChanged, this, &KarCtrl::onBlackListStateChanged);
}

void KarCtrl::connectMediaDb()
{
    MediaDB *db = m_mediaDb.get();
    connect(db, &MediaDB::completed, this, &KarCtrl::onMediaReady);
    connect(db, &MediaDB::indexBuildError, this, &KarCtrl::onMediaIndexBuildError);
    connect(db, &MediaDB::progress, this, &KarCtrl::progress);
}

void KarCtrl::loadKeyboardLayouts()
{
    // Only a runtime_error is caught, and it leaves the layout list empty; any other exception
    // reaches the constructor's caller.
    try {
        m_keyboardLayouts = inputLayouts();
    } catch (const std::runtime_error &e) {
        qDebug() << "Failed to get available keyboard layouts:" << e.what();
        m_keyboardLayouts.clear();
    }
}

void KarCtrl::setState(State s)
{
    // Setting the same state again emits nothing.
    if (s == m_state)
        return;
    m_state = s;
    emit stateChanged(s);
}

QString KarCtrl::stateName()
{
    switch (m_state) {
    case discovering: return tr("Discovering");
    case connecting: return tr("Connecting");
    case online: return tr("Connected");
    case offline: return tr("Disconnected");
    case error: return tr("Error");
    case databaseDownloading: return tr("Database downloading");
    case databaseIndexing: return tr("Database indexing");
    case ok: return tr("Ready");
    }
    // This is reached only for a value outside the enum; it gives an empty name.
    return QString();
}

int KarCtrl::totalReserveListDuration() const
{
    return m_reservModel->totalDuration();
}

// --- settings and address ----------------------------------------------------------------

void KarCtrl::setSettings(KarSettings *settings)
{
    m_settings = settings;
}

void KarCtrl::setInterfaceLanguage(QLocale::Language language)
{
    m_interfaceLocale = QLocale(language);
    m_mediaDb->setSortLocale(MediaDB::sortLocaleFor(QLocale::system(), language));
}

QString KarCtrl::machineAddress(const QString &text)
{
    // An empty result from canonicalIpv4 means the text is not a dotted IPv4 address.
    const QString canonical = QimDeviceControl::canonicalIpv4(text);
    if (canonical.isEmpty())
        return QString();
    const quint32 value = QHostAddress(canonical).toIPv4Address();
    const bool multicast = (value & 0xF0000000u) == 0xE0000000u;
    if (value == 0 || value == 0xFFFFFFFFu || multicast)
        return QString();
    return canonical;
}

bool KarCtrl::loadSettings()
{
    // The stored address is tried first, then the default. An unusable stored value is overwritten
    // only once setKarIp saves the address it accepts.
    QString ip = machineAddress(m_settings->value(kIpKey, m_defaultAddress).toString());
    if (ip.isEmpty()) {
        ip = machineAddress(m_defaultAddress);
        if (ip.isEmpty()) {
            qWarning() << "invalid default ip address, please check source code constant";
            return false;
        }
    }

    // Melody levels outside 0-3 mean nothing to the machine; a hand-edited file must not
    // offer them.
    m_volume = std::clamp(m_settings->value(kVolumeKey, 0).toInt(), kMelodyMin, kMelodyMax);
    // Writing back stores the clamped value, so an out-of-range number in the file is replaced.
    m_settings->setValue(kVolumeKey, m_volume);
    emit volumeChanged(m_volume);

    m_capitalizeArtists = m_settings->value(kCapitalizeKey, true).toBool();
    m_settings->setValue(kCapitalizeKey, m_capitalizeArtists);
    emit capitalizeArtistsChanged(m_capitalizeArtists);

    qDebug() << "settings ip:" << ip << " volume:" << m_volume;
    // The first connection is deferred by 50 ms, with the address captured by value; setKarIp then
    // saves it and calls restart.
    QTimer::singleShot(50, Qt::PreciseTimer, this, [this, ip] { setKarIp(ip); });
    return true;
}

QString KarCtrl::karIp() const
{
    // The address is null until the first accepted setKarIp, and an empty text stands for that.
    return m_karIp.isNull() ? QString() : m_karIp.toString();
}

void KarCtrl::setKarIp(const QString &ip)
{
    const QString canonical = machineAddress(ip);
    if (canonical.isEmpty()) {
        qDebug() << "ignoring unusable machine address:" << ip;
        return;
    }
    const QHostAddress address(canonical);
    // When the address is the same, nothing is saved and no restart happens, so a repeated write
    // from QML does not drop the link.
    if (address == m_karIp)
        return;
    m_karIp = address;
    // m_settings is null before setSettings; the address still applies but is not stored.
    if (m_settings)
        m_settings->setValue(kIpKey, canonical);
    m_deviceControl->setIp(canonical);
    emit karIpChanged(canonical);
    // restart raises the generation, so a box still open for the old address will not restart the
    // new connection.
    restart();
}

void KarCtrl::setVolume(int v)
{
    // For example, 7 becomes 3 and -1 becomes 0. The signal is emitted even when the value has not
    // changed.
    m_volume = std::clamp(v, kMelodyMin, kMelodyMax);
    if (m_settings)
        m_settings->setValue(kVolumeKey, m_volume);
    emit volumeChanged(m_volume);
}

void KarCtrl::setCapitalizeArtists(bool v)
{
    m_capitalizeArtists = v;
    if (m_settings)
        m_settings->setValue(kCapitalizeKey, v);
    emit capitalizeArtistsChanged(v);
}

// --- prompts -----------------------------------------------------------------------------

QVariantMap KarCtrl::askForUserName(const QString &question)
{
    // The dialog has no parent and lives on the stack; every widget is parented to it and goes
    // with it.
    QDialog dialog(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                                | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    dialog.setModal(true);
    auto *layout = new QVBoxLayout(&dialog);
    // The question may carry a singer's name: shown as typed, never as markup.
    auto *label = new QLabel(question, &dialog);
    label->setTextFormat(Qt::PlainText);
    auto *edit = new QLineEdit(&dialog);
    label->setBuddy(edit);
    layout->addWidget(label);
    layout->addWidget(edit);

    // The button row has no parent until addLayout takes it into the dialog's layout.
    auto *buttons = new QHBoxLayout;
    buttons->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto *okButton = new QPushButton(tr("&OK"), &dialog);
    okButton->setDefault(true);
    auto *cancelButton = new QPushButton(tr("&Cancel"), &dialog);
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);
    connect(okButton, &QPushButton::clicked, &dialog, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, &dialog, &QDialog::reject);

    edit->setFocus(Qt::OtherFocusReason);
    // exec runs a nested event loop, so device signals are still delivered while the dialog waits.
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // The typed text is returned even when the dialog is cancelled; callers must check "accepted".
    return QVariantMap{{QStringLiteral("accepted"), accepted}, {QStringLiteral("text"), edit->text()}};
}

bool KarCtrl::confirm(const QString &question)
{
    QMessageBox box;
    // The question names a singer: shown as typed, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(question);
    box.setWindowTitle(QStringLiteral("QIM Manager"));
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // Yes is the default button, so Enter confirms.
    box.setDefaultButton(QMessageBox::Yes);
    // The standard buttons are relabelled with this program's own translations.
    box.button(QMessageBox::Yes)->setText(QObject::tr("Yes"));
    box.button(QMessageBox::No)->setText(QObject::tr("No"));
    return box.exec() == QMessageBox::Yes;
}
