/*
 * Builds the QML main window and links it to the controller. create() registers the QML types and
 * makes the view. It then connects the controller's player-state, connection-state and progress
 * signals to the window title, and its errors to the optional message box. Finally it creates the
 * native window, sets the offline storage path, publishes the context properties and applies the
 * minimum size. The title and scaling helpers are plain functions of their arguments, so they can
 * be used apart from the window.
 */
#include "mainwindow.h"
#include "songline.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickView>
#include <QScreen>
#include <qqml.h>

#include <cmath>

#include "bgaserver.h"
#include "favoritesmodel.h"
#include "karctrl.h"
#include "karsettings.h"
#include "qim_mediadb.h"
#include "reservelistmodel.h"
#include "settingsdialog.h"
#include "singleapplication.h"
#include "songmodel.h"
#include "startup.h"

namespace mainwindow {

namespace {

// The minimum size in pixels, applied after the context properties are set.
constexpr int kMinimumWidth = 1000;
constexpr int kMinimumHeight = 560;
// Published to QML as SORTBY_*. blacklistSort tests the bits 4 and 8 the same way; any other
// value, 2 included, sorts by number.
constexpr int kSortByNumber = 2;
constexpr int kSortByArtist = 4;
constexpr int kSortByTitle = 8;

// The title changes with every progress step: under X each change costs a round trip, so an
// unchanged text is not set again.
void setTitle(QWindow *window, const QString &title)
{
    if (window && window->title() != title)
        window->setTitle(title);
}

void connectTitleAndErrors(QQuickView *view, KarCtrl *ctrl, QMessageBox *errorBox)
{
    const QString base = baseTitle();
    // The lambdas hold a QPointer, so a signal that arrives after the view is gone passes null,
    // and setTitle then does nothing.
    QPointer<QQuickView> window(view);
    QObject::connect(ctrl, &KarCtrl::playerStateChanged, view, [window, base](KarCtrl::PlayerState ps) {
        setTitle(window, playerStateTitle(base, ps));
    });
    // stateName() is read when the signal arrives, so the title shows the controller's current
    // name for its state.
    QObject::connect(ctrl, &KarCtrl::stateChanged, view, [window, ctrl, base](KarCtrl::State ks) {
        setTitle(window, connectionStateTitle(base, ks, ctrl->stateName()));
    });
    // The error box is optional; without one, errorOccurred is not connected here.
    if (errorBox) {
        QObject::connect(ctrl, &KarCtrl::errorOccurred, errorBox,
                         [errorBox](const QString &message, QMessageBox::Icon icon) {
                             showError(*errorBox, message, icon);
                         });
    }
    // With n 3 and total 8 the title ends in "(38%)".
    QObject::connect(ctrl, &KarCtrl::progress, view, [window, ctrl, base](int n, int total) {
        setTitle(window, progressTitle(base, ctrl->stateName(), n, total));
    });
}

} // namespace

// These names are the ones QML looks up. The four models belong to the controller and are only
// published here.
void setContextProperties(QQmlContext *context, QWindow *view, const Parts &parts)
{
    KarCtrl *ctrl = parts.karctrl;
    context->setContextProperty(QStringLiteral("karsettings"), parts.settings);
    context->setContextProperty(QStringLiteral("karctrl"), ctrl);
    context->setContextProperty(QStringLiteral("app"), parts.app);
    context->setContextProperty(QStringLiteral("mainwindow"), view);
    context->setContextProperty(QStringLiteral("settings"), parts.settingsDialog);
    context->setContextProperty(QStringLiteral("scalingFactor"), scalingFactor(*view));
    context->setContextProperty(QStringLiteral("bgaServer"), parts.bgaServer);
    context->setContextProperty(QStringLiteral("fullModel"), ctrl->fullModel());
    context->setContextProperty(QStringLiteral("reservModel"), ctrl->reservModel());
    context->setContextProperty(QStringLiteral("blacklistModel"), ctrl->blacklistModel());
    context->setContextProperty(QStringLiteral("favoritesModel"), ctrl->favoritesModel());
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Falls back to 96 dpi when no primary screen exists.
    context->setContextProperty(QStringLiteral("logicalDpi"), screen ? screen->logicalDotsPerInch() : 96.0);
    context->setContextProperty(QStringLiteral("MEDIA_TYPE_MIDI"), MEDIA_TYPE_MIDI);
    context->setContextProperty(QStringLiteral("MEDIA_TYPE_LIVE"), MEDIA_TYPE_LIVE);
    context->setContextProperty(QStringLiteral("MEDIA_TYPE_LOSSLESS"), MEDIA_TYPE_LOSSLESS);
    context->setContextProperty(QStringLiteral("QIM_SEARCH_MIDI"), QIM_SEARCH_MIDI);
    context->setContextProperty(QStringLiteral("QIM_SEARCH_LIVE"), QIM_SEARCH_LIVE);
    context->setContextProperty(QStringLiteral("QIM_SEARCH_ARTIST"), QIM_SEARCH_ARTIST);
    context->setContextProperty(QStringLiteral("QIM_SEARCH_TITLE"), QIM_SEARCH_TITLE);
    context->setContextProperty(QStringLiteral("QIM_SEARCH_TEXT"), QIM_SEARCH_TEXT);
    context->setContextProperty(QStringLiteral("QIM_SEARCH_MOVIE"), QIM_SEARCH_MOVIE);
    context->setContextProperty(QStringLiteral("QIM_SEARCH_GENRE_ALL_MASK"), QIM_SEARCH_GENRE_ALL_MASK);
    context->setContextProperty(QStringLiteral("QIM_SEARCH_ALL"), QIM_SEARCH_ALL);
    context->setContextProperty(QStringLiteral("SORTBY_NUMBER"), kSortByNumber);
    context->setContextProperty(QStringLiteral("SORTBY_ARTIST"), kSortByArtist);
    context->setContextProperty(QStringLiteral("SORTBY_TITLE"), kSortByTitle);
    context->setContextProperty(QStringLiteral("appTitle"), baseTitle());
    context->setContextProperty(QStringLiteral("hotReloadEnabled"), false);
}

QString baseTitle()
{
    return QString::asprintf("QIM Manager v.%d.%d.%d", startup::VersionMajor, startup::VersionMinor,
                             startup::VersionBuild);
}

// Idle gives the plain base. Playing adds "Playing", and any other value, not only Paused, adds
// "Paused".
QString playerStateTitle(const QString &base, int playerState)
{
    if (playerState == KarCtrl::Idle)
        return base;
    const QString word = playerState == KarCtrl::Playing ? QObject::tr("Playing") : QObject::tr("Paused");
    return QStringLiteral("%1 (%2)").arg(base, word);
}

// Any state other than ok appends the controller's name for that state in parentheses.
QString connectionStateTitle(const QString &base, int state, const QString &stateName)
{
    if (state == KarCtrl::ok)
        return base;
    return QStringLiteral("%1 (%2)").arg(base, stateName);
}

// The result is rounded half up: 1 of 8 is 12.5 and gives 13, while 1 of 3 is 33.33 and gives 33.
// A total of 0 gives 0 instead of dividing by zero.
int progressPercent(int n, int total)
{
    if (total == 0)
        return 0;
    return int(std::floor(double(n) / double(total) * 100.0 + 0.5));
}

QString progressTitle(const QString &base, const QString &stateName, int n, int total)
{
    return QStringLiteral("%1 %2 (%3%)").arg(base, stateName).arg(progressPercent(n, total));
}

// QML can refer to KarCtrl and BGAPlayerServer, for example to their enums, but cannot create
// them; it uses the context properties instead. SongLine can be instantiated in QML.
void registerQmlTypes()
{
    qmlRegisterUncreatableType<KarCtrl>("Velmora", 1, 0, "KarCtrl",
                                        QStringLiteral("the controller is the context property karctrl"));
    qmlRegisterUncreatableType<BGAServer>("Velmora", 1, 0, "BGAPlayerServer",
                                          QStringLiteral("the server is the context property bgaServer"));
    qmlRegisterType<SongLine>("Velmora", 1, 0, "SongLine");
}

// The window's own screen is preferred, then the primary screen, then 96 dpi. The dpi is rounded
// to a whole number first: 144 gives 1.5, and 120.4 becomes 120 and gives 1.25.
double scalingFactor(const QWindow &window)
{
    const QScreen *screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    const float dpi = screen ? float(std::lround(screen->logicalDotsPerInchY())) : 96.0f;
    return double(dpi / 96.0f);
}

// The same box is reused and shown without blocking, so a later error replaces the text and icon
// of one still on screen.
void showError(QMessageBox &box, const QString &text, QMessageBox::Icon icon)
{
    box.setIcon(icon);
    box.setText(text);
    box.show();
}

// Signals are connected and the main window is handed to the single-application object before the
// native window exists. The offline storage path and context properties need the engine, so they
// come after create(). The caller owns the returned view.
std::unique_ptr<QQuickView> create(const Parts &parts)
{
    registerQmlTypes();
    auto view = std::make_unique<QQuickView>();
    view->setTitle(baseTitle());
    view->setIcon(QIcon(QStringLiteral(":/app.ico")));
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    connectTitleAndErrors(view.get(), parts.karctrl, parts.errorBox);
    if (parts.app)
        parts.app->setMainWindow(view.get(), true);
    view->create();
    view->engine()->setOfflineStoragePath(parts.offlineStoragePath);
    setContextProperties(view->rootContext(), view.get(), parts);
    view->setMinimumHeight(kMinimumHeight);
    view->setMinimumWidth(kMinimumWidth);
    return view;
}

} // namespace mainwindow
