// The program as main() runs it: the process-wide objects built in a fixed order around one
// application object and one settings file, the window shown, the event loop run, then the
// window's placement stored and the objects taken down in order. Tests build the same window
// through start().
#ifndef PROGRAM_H
#define PROGRAM_H

#include <QString>
#include <QUrl>

#include <memory>

class BGAServer;
class KarCtrl;
class KarSettings;
class QMessageBox;
class QQuickView;
class SettingsDialog;
class SingleApplication;

namespace program {

// The objects the program owns besides the application and the settings, in the order of their
// destruction: the view first, since the scene's destruction handlers still read the settings
// dialog, the server and the controller; the server before the controller, since it tells the
// machine to stop background music through the controller's device control.
struct Objects {
    Objects();
    ~Objects();
    Objects(const Objects &) = delete;
    Objects &operator=(const Objects &) = delete;

    std::unique_ptr<QQuickView> view;
    std::unique_ptr<QMessageBox> errorBox;
    std::unique_ptr<BGAServer> bgaServer;
    std::unique_ptr<SettingsDialog> settingsDialog;
    std::unique_ptr<KarCtrl> karctrl;

    void destroy();
};

// The window the program loads.
QUrl shippedScene();

// Makes the background-music server and the shared error box.
void prepare(Objects &objects);

// Creates the folders, installs the translation, builds the controller, the dialog and the window
// on them, loads `scene`, starts connecting and shows the window. Throws std::runtime_error with
// the reason when any step fails.
void start(SingleApplication &app, KarSettings &settings, Objects &objects, const QString &dataFolder,
           const QString &offlineStorage, const QUrl &scene);

// The whole program, from the command line to its exit code, with `scene` as its window.
int run(int argc, char **argv, const QUrl &scene = shippedScene());

} // namespace program

#endif
