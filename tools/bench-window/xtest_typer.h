// Typing from outside the window, as a keyboard does: key presses through the X server's XTEST
// extension, on the benchmark's own display. Each character of the texts gets a spare keycode of
// its own, with its keysym on both levels, before any window connects, so that Latin capitals and
// Cyrillic letters alike are one key press without a modifier and no input method is involved.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace benchwindow {

class XTyper
{
public:
    // Null, with the reason in `why`, when the build or the display has no XTest, or the
    // display has too few spare keycodes for the texts' characters.
    static std::unique_ptr<XTyper> open(const QString &display, const QStringList &texts, QString *why);
    ~XTyper();

    // Gives the window the keyboard focus, with the pointer at x, y on the screen.
    void focus(unsigned long window, int x, int y);
    // Replaces the focused field's text: Ctrl+A, BackSpace, then the characters. Returns the
    // monotonic time, in ms, at which the last key press left for the server.
    double type(const QString &text);

    struct State;

private:
    explicit XTyper(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

} // namespace benchwindow
