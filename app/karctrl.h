// The controller between the karaoke machine, the local song database and the window: it follows
// the machine from discovery to "Ready", and offers search, player, reservations, black list and
// top list to the QML. One instance, GUI thread only.
#ifndef KARCTRL_H
#define KARCTRL_H

#include <QHostAddress>
#include <QLocale>
#include <QMessageBox>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <utility>
#include <vector>

#include "mediadb.h"
#include "qimdevicecontrol.h"
#include "retyping.h"

class FavoritesModel;
class KarSettings;
class ReserveListModel;
class SongModel;
class SongModelItem;

// The user error codes shown in the error-code line of a message.
enum UserErrorCode {
    StartupRuntimeError = 110,
    StartupOtherError = 111,
    DatabaseError = 112,
    FirmwareTooOld = 116
};

// text, a line break, the support sentence and, for a non-zero code, the error-code line.
QString formatErrorMessage(const QString &text, int code);

class KarCtrl : public QObject
{
    Q_OBJECT
    Q_PROPERTY(State state READ state WRITE setState NOTIFY stateChanged)
    Q_PROPERTY(QString karIp READ karIp WRITE setKarIp NOTIFY karIpChanged)
    Q_PROPERTY(int volume READ volume WRITE setVolume NOTIFY volumeChanged)
    Q_PROPERTY(bool capitalizeArtists READ capitalizeArtists WRITE setCapitalizeArtists
                   NOTIFY capitalizeArtistsChanged)
    Q_PROPERTY(PlayerState playerState READ playerState NOTIFY playerStateChanged)
    Q_PROPERTY(int songCounter READ songCounter NOTIFY songCounterChanged)
    Q_PROPERTY(QString lastSongDate READ lastSongDate NOTIFY lastSongDateChanged)
    Q_PROPERTY(int totalReserveListDuration READ totalReserveListDuration
                   NOTIFY totalReserveListDurationChanged)

public:
    enum State {
        discovering = 0,
        connecting = 1,
        online = 2,
        offline = 3,
        error = 4,
        databaseDownloading = 5,
        databaseIndexing = 6,
        ok = 7
    };
    Q_ENUM(State)

    enum PlayerState { Idle = 0, Playing = 1, Paused = 2 };
    Q_ENUM(PlayerState)

    // The machine's address when the settings hold none (or an unusable one).
    static const char *const BuiltInAddress;

    // defaultAddress replaces the built-in one; tests give a loopback address so that no
    // packet ever leaves the machine.
    explicit KarCtrl(const QString &defaultAddress = QString::fromLatin1(BuiltInAddress));
    ~KarCtrl() override;

    void setSettings(KarSettings *settings);
    // The language the window speaks (Russian unless told): it names the newest song's month,
    // and orders titles and artists when the system's locale is C/POSIX. Takes effect at the
    // next opening of the database.
    void setInterfaceLanguage(QLocale::Language language);
    // "DECEMBER 2016": the month's stand-alone name in the locale, upper case; empty for no date
    // or an impossible one.
    static QString newestSongDateText(int date, const QLocale &locale);
    // Reads the settings and schedules the first connection 50 ms later; false when no usable
    // address is known.
    bool loadSettings();

    QimDeviceControl *deviceControl() const { return m_deviceControl.get(); }
    MediaDB *mediaDb() const { return m_mediaDb.get(); }
    SongModel *fullModel() const { return m_fullModel; }
    ReserveListModel *reservModel() const { return m_reservModel; }
    SongModel *blacklistModel() const { return m_blacklistModel; }
    FavoritesModel *favoritesModel() const { return m_favoritesModel; }

    State state() const { return m_state; }
    void setState(State s);
    QString karIp() const;
    int volume() const { return m_volume; }
    bool capitalizeArtists() const { return m_capitalizeArtists; }
    PlayerState playerState() const { return m_playerState; }
    int songCounter() const { return m_songCounter; }
    QString lastSongDate() const { return m_lastSongDate; }
    int totalReserveListDuration() const;
    QString lastSearchText() const { return m_lastSearchText; }
    uint lastSearchFlags() const { return m_lastSearchFlags; }

    // The canonical text of a usable machine address, else an empty text: a dotted IPv4
    // address of four decimal parts that names one host (not 0.0.0.0, not the broadcast
    // address, not multicast).
    static QString machineAddress(const QString &text);

signals:
    void stateChanged(KarCtrl::State ks);
    void errorOccurred(QString message, QMessageBox::Icon icon);
    void progress(int n, int total);
    void karIpChanged(QString ip);
    void playerStateChanged(KarCtrl::PlayerState ps);
    void volumeChanged(int volume);
    void capitalizeArtistsChanged(bool capitalize);
    void blackListStateChanged(bool enabled);
    void playerSongChanged(int number, QString artist, QString title);
    void playerPositionChanged(int pos, int duration);
    void playerOptionChanged(QVariantMap options);
    void importComments(QVariantMap comments);
    void searchResultChanged(int available, int total);
    void reservChanged();
    void topSongsListChanged(QVariantList items);
    void songCounterChanged(int value);
    void lastSongDateChanged(QString value);
    void totalReserveListDurationChanged(int value);
    // The song lists were emptied for the database just opened: a view that fills a list itself
    // (the favourites page) fills it again now.
    void songListsCleared();

public slots:
    void setKarIp(const QString &ip);
    void setVolume(int v);
    void setCapitalizeArtists(bool v);
    void play(int num, int key, int tempo, int melody, int lineCount);
    void playOrReserv(int num, uint songopts, int lineCount);
    void playLast();
    void next();
    void rewind();
    void pause();
    void stop();
    void reserv(int num, int key, int tempo, int melody, int lineCount, bool priority);
    void reserv(int num, int key, int tempo, int melody, int lineCount);
    void priorityReserv(int num, int key, int tempo, int melody, int lineCount);
    void modifyReserveTempo(int pos, int tempo);
    void modifyReserveKey(int pos, int key);
    void modifyReserveMelody(int pos, int melody);
    void modifyReserveLineCount(int pos, int lc);
    void reservMoveUp(int pos);
    void reservMoveDown(int pos);
    void reservRemove(int pos);
    void reservClear();
    int reservCount();
    void toneUp();
    void toneDown();
    void tempUp();
    void tempDown();
    void melodyUp();
    void melodyDown();
    void blacklistAdd(int num);
    void blacklistRemove(int num);
    void blacklistClear();
    void blacklistAddSearchResult();
    void blacklistSort(uint flags);
    void blacklistSort();
    bool confirm(const QString &question);

private slots:
    void restart();
    void onMediaReady();
    void onMediaIndexBuildError();
    void rewriteCache();
    void onConnectionStateChanged();
    void onErrorOccurred();
    void onFwInfoAvailable();
    void onDatabaseDownloadStarted();
    void onReserveListChanged(ReserveSongParametersContainer reserve);
    void onPlayerStateChanged(bool running, int position, int duration, int num, int key,
                              int tempo, int melody);
    void onTopListChanged(std::vector<int> numbers);
    void onBlackListChanged(std::vector<int> numbers);
    void onBlackListStateChanged(bool enabled);
    void repeatSearch();

public:
    Q_INVOKABLE QString stateName();
    Q_INVOKABLE bool blackListState();
    Q_INVOKABLE void setBlackListState(bool enabled);
    // Before the song index is ready the search is kept (the latest wins) and runs once it is.
    Q_INVOKABLE void search(const QString &text, uint flags);
    Q_INVOKABLE QVariantMap askForUserName(const QString &question);

private:
    struct DeviceBox {
        int kind;
        QMessageBox::Icon icon;
        QString text;
        bool restartAfter;
        quint64 generation;
    };
    struct PendingSearch {
        QString text;
        uint flags;
    };

    void connectDevice();
    void connectMediaDb();
    void loadKeyboardLayouts();

    void reachOnline();
    bool openDatabase();
    void askMachineForLists();
    void updateLastSongDate();
    void clearModels();
    void closeDatabase();
    void stopPendingTimers();
    void writePendingCache();
    void saveFinishedIndex();
    void failWithDatabaseError(const QString &text);
    void onDatabaseRefused(const QString &reason);
    void tellRefusedDatabase(bool previousCopyInUse);
    void reportLinkError(int kind, int code, const QString &errorText);
    void reportLocalFileError(int systemError);
    void queueDeviceBox(const DeviceBox &box);
    void showDeviceBox(const DeviceBox &box);
    void scheduleRestart();
    void logDataFolder(const char *what, const QString &resultText) const;

    const qim_song_t *currentSong();
    void stepPlayingSong(void (SongModelItem::*step)(), int (QimDeviceControl::*send)(int),
                         int (SongModelItem::*value)() const);
    bool canAdjustPlayingSong() const;
    void leavePlayer();

    bool beginBlackListEdit(const char *edit);
    // Logs a command that did not go out (no link, or refused); true when it went out.
    bool sent(const char *command, int result) const;
    void commitBlackList();
    void runSearch(const QString &text, uint flags);
    void runIndexReadySearch();
    void fullSearch();
    void repeatSearchForBlackList();
    std::vector<std::pair<QString, platform::KeyboardLayout>> retypedSearchTexts(const QString &text) const;

    State m_state = offline;
    PlayerState m_playerState = Idle;
    int m_currentNum = 0;
    int m_currentKey = 0;
    int m_currentTempo = 0;
    int m_currentMelody = 0;
    int m_currentLines = 0;
    bool m_blackListState = false;
    int m_volume = 0;
    bool m_capitalizeArtists = false;
    int m_songCounter = 0;
    QHostAddress m_karIp;
    QString m_lastSearchText;
    uint m_lastSearchFlags = QIM_SEARCH_ALL;
    std::unique_ptr<PendingSearch> m_pendingSearch;
    bool m_filterCheckQueued = false; // a look at the black list's effect on the list is due
    std::unique_ptr<QimDeviceControl> m_deviceControl;
    std::unique_ptr<MediaDB> m_mediaDb;
    SongModel *m_fullModel = nullptr;
    ReserveListModel *m_reservModel = nullptr;
    SongModel *m_blacklistModel = nullptr;
    FavoritesModel *m_favoritesModel = nullptr;
    KarSettings *m_settings = nullptr;
    QString m_lastSongDate;
    QLocale m_interfaceLocale{QLocale::Russian};
    // Title and artist from the machine's long player state, for a song the database lacks:
    // they name the song of that reply's number only.
    struct PlayerSongTexts {
        int num;
        QString title;
        QString artist;
    };
    std::unique_ptr<PlayerSongTexts> m_playerSongTexts;
    KeyboardLayoutList m_keyboardLayouts;
    QString m_defaultAddress;

    QTimer m_restartTimer;
    QTimer m_cacheTimer;
    // Counts restarts, so that a box closed after a newer connection began restarts nothing.
    quint64 m_generation = 0;
    QSet<int> m_openBoxKinds;
    // Why the machine's database was refused on this connection; empty when it was not.
    QString m_refusedDatabase;
    bool m_refusalTold = false; // the operator hears of a refused database once per run
    QSet<int> m_localFileCausesTold; // system error numbers of local write failures shown
};

#endif
