// The main window: the QML types, the view with its title, icon and sizing, the title's
// updates from the controller, the shared error box and the scene's root context properties.
#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QMessageBox>
#include <QString>

#include <memory>

class BGAServer;
class KarCtrl;
class KarSettings;
class QQmlContext;
class QQuickView;
class QWindow;
class SettingsDialog;
class SingleApplication;

namespace mainwindow {

// What the window binds together; nothing here is owned by the window.
struct Parts {
    SingleApplication *app = nullptr;
    KarSettings *settings = nullptr;
    KarCtrl *karctrl = nullptr;
    SettingsDialog *settingsDialog = nullptr;
    BGAServer *bgaServer = nullptr;
    QMessageBox *errorBox = nullptr;
    QString offlineStoragePath;
};

// "QIM Manager v.3.0.95".
QString baseTitle();
QString playerStateTitle(const QString &base, int playerState);
QString connectionStateTitle(const QString &base, int state, const QString &stateName);
QString progressTitle(const QString &base, const QString &stateName, int n, int total);
// n of total in whole per cent, halves upward; 0 for an empty total.
int progressPercent(int n, int total);

// "Velmora" 1.0: the scene reads the controller's and the server's enumerations only (the one
// controller and server are context properties, never created by the scene) and makes its song
// lines (SongLine).
void registerQmlTypes();

// The vertical logical resolution of the window's screen, rounded, divided by 96.
double scalingFactor(const QWindow &window);

// The error box takes the icon and the text and shows without waiting.
void showError(QMessageBox &box, const QString &text, QMessageBox::Icon icon);

// The objects, models and constants every part of the scene reads, on the given context.
void setContextProperties(QQmlContext *context, QWindow *view, const Parts &parts);

// Registers the QML types and builds the view, wired and with its context properties, before
// the scene is loaded.
std::unique_ptr<QQuickView> create(const Parts &parts);

} // namespace mainwindow

#endif
