// The pieces of the program's start and end that main() strings together: constants, the
// command-line switch, the language setting, the window's placement, the failure box and the
// termination signals.
#ifndef STARTUP_H
#define STARTUP_H

#include <QRect>
#include <QRegion>
#include <QSize>
#include <QString>
#include <QVariant>

class KarSettings;
class QWindow;
class SingleApplication;

namespace startup {

constexpr int VersionMajor = 3;
constexpr int VersionMinor = 0;
constexpr int VersionBuild = 95;

extern const char *const ApplicationName;
extern const char *const InstanceKey;
extern const char *const HandOverMessage;
extern const char *const DesktopFileName;
extern const char *const ScenePath;

enum Language : uint { Russian = 96, English = 31 };

// An argument equal to "-debug", letter case ignored.
bool hasDebugSwitch(int argc, char **argv);

// "main/language" as a known language (anything else is Russian), written back every start.
uint readLanguage(KarSettings &settings);
// For Russian, installs the translation (also when it fails to load: the English texts show).
void installTranslation(uint language);

// The stored rectangle with its size limited to the available area and never below the
// minimum; moved onto the available area when it lies wholly outside every screen's (a window
// on a second screen stays there). False when nothing usable was stored.
bool restoredGeometry(const QVariant &stored, const QRect &available, const QRegion &screens,
                      const QSize &minimum, QRect *result);
// Applies the stored placement, or centres the window (and stores that) when there is none.
void restoreGeometry(QWindow &window, KarSettings &settings, SingleApplication &app);
// "main/window_state" limited to minimised, maximised and full screen; 0 when absent.
int storedWindowState(const KarSettings &settings);
// Stores the window state, and for a normal window its rectangle.
void storeWindowPlacement(const QWindow &window, KarSettings &settings);

// The critical box of a failed start (code 110 or 111); waits until it is closed.
QString failureText(int code);
void showStartupFailure(int code);

// SIGTERM, SIGINT and SIGHUP end the event loop, so that the program ends as when its window is
// closed. Call once, after the application object exists. Should the event loop not take the
// quit within a few seconds (a GUI thread held by a read that does not end), or the orderly end
// not finish within some seconds more, the process ends at once with ForcedExitCode.
bool quitOnTerminationSignals();
constexpr int ForcedExitCode = 1;

} // namespace startup

#endif
