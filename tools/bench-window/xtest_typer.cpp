/*
 * Types text into another window through the X server's XTEST extension. open connects to the
 * display, checks for XTEST, looks up the Control, A and BackSpace keycodes, and gives each
 * distinct character of the texts a keycode of its own, remapped so that it yields that character.
 * After focus, type replaces the field's text with Ctrl+A, BackSpace and one key press per
 * character. Built without QIM_BENCH_XTEST, open fails with its reason, focus does nothing and
 * type only returns the time.
 */
#include "xtest_typer.h"

#include "bench_window.h"

#ifdef QIM_BENCH_XTEST
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#endif

#include <map>
#include <set>
#include <vector>

namespace benchwindow {

#ifdef QIM_BENCH_XTEST

struct XTyper::State {
    Display *display = nullptr;
    KeyCode control = 0;
    KeyCode letterA = 0;
    KeyCode backspace = 0;
    std::map<char16_t, KeyCode> keys;
};

namespace {

// Latin-1's printable characters are their own keysyms; every other character has the Unicode
// keysym range.
KeySym keysymFor(char16_t c)
{
    // Example: 'a' (0x61) is its own keysym, and U+042F becomes 0x0100042F.
    if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff))
        return KeySym(c);
    return KeySym(0x01000000 | c);
}

void press(Display *display, KeyCode key, bool down)
{
    XTestFakeKeyEvent(display, key, down ? True : False, CurrentTime);
}

void click(Display *display, KeyCode key)
{
    press(display, key, true);
    press(display, key, false);
}

} // namespace

// The typer takes the state before the checks, so every early return after this closes the display
// through the destructor.
std::unique_ptr<XTyper> XTyper::open(const QString &displayName, const QStringList &texts, QString *why)
{
    auto state = std::make_unique<State>();
    state->display = XOpenDisplay(displayName.toLocal8Bit().constData());
    if (!state->display) {
        *why = QStringLiteral("the display %1 could not be opened").arg(displayName);
        return nullptr;
    }
    std::unique_ptr<XTyper> typer(new XTyper(std::move(state)));
    Display *display = typer->m_state->display;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        *why = QStringLiteral("the display has no XTEST extension");
        return nullptr;
    }
    typer->m_state->control = XKeysymToKeycode(display, XK_Control_L);
    typer->m_state->letterA = XKeysymToKeycode(display, XK_a);
    typer->m_state->backspace = XKeysymToKeycode(display, XK_BackSpace);
    if (!typer->m_state->control || !typer->m_state->letterA || !typer->m_state->backspace) {
        *why = QStringLiteral("the display's keyboard has no Control, A or BackSpace key");
        return nullptr;
    }

    std::set<char16_t> characters;
    for (const QString &text : texts)
        for (const QChar c : text) {
            // Keys are char16_t, so a character needing a surrogate pair cannot get a key.
            if (c.isSurrogate()) {
                *why = QStringLiteral("a query has a character outside the Basic Multilingual Plane");
                return nullptr;
            }
            // The set removes duplicates, so each distinct character needs exactly one keycode.
            characters.insert(c.unicode());
        }
    // Empty keycodes first; then, on this display of the benchmark's own, any key it does not
    // press itself and no modifier is on.
    int first = 0, last = 0;
    XDisplayKeycodes(display, &first, &last);
    std::set<KeyCode> kept{typer->m_state->control, typer->m_state->letterA, typer->m_state->backspace};
    // The map has 8 × max_keypermod entries, one row per modifier; unused entries are 0, which
    // adds a harmless 0 to kept.
    if (XModifierKeymap *modifiers = XGetModifierMapping(display)) {
        for (int i = 0; i < 8 * modifiers->max_keypermod; ++i)
            kept.insert(modifiers->modifiermap[i]);
        XFreeModifiermap(modifiers);
    }
    int perKey = 0;
    KeySym *map = XGetKeyboardMapping(display, KeyCode(first), last - first + 1, &perKey);
    std::vector<KeyCode> spare;
    std::vector<KeyCode> reusable;
    // Scanned from the highest keycode down, so the highest ones are used first; a key is empty
    // when every one of its perKey keysyms is NoSymbol.
    for (int code = last; code >= first && map; --code) {
        bool empty = true;
        for (int i = 0; i < perKey; ++i)
            empty = empty && map[(code - first) * perKey + i] == NoSymbol;
        if (empty)
            spare.push_back(KeyCode(code));
        else if (!kept.count(KeyCode(code)))
            reusable.push_back(KeyCode(code));
    }
    if (map)
        XFree(map);
    // Empty keycodes are used before reusable ones. With 40 characters, 30 empty and 5 reusable
    // keycodes, open fails.
    spare.insert(spare.end(), reusable.begin(), reusable.end());
    if (spare.size() < characters.size()) {
        *why = QStringLiteral("the display has %1 keycodes to spare for %2 characters").arg(spare.size()).arg(characters.size());
        return nullptr;
    }
    size_t next = 0;
    for (const char16_t c : characters) {
        // The same keysym on both levels makes the key give that character whether Shift is up or
        // down.
        KeySym both[2] = {keysymFor(c), keysymFor(c)};
        XChangeKeyboardMapping(display, spare[next], 2, both, 1);
        typer->m_state->keys[c] = spare[next++];
    }
    // XSync makes the server apply every remapping before open returns.
    XSync(display, False);
    return typer;
}

XTyper::XTyper(std::unique_ptr<State> state) : m_state(std::move(state)) {}

XTyper::~XTyper()
{
    if (m_state->display)
        XCloseDisplay(m_state->display);
}

// Moves the pointer to x, y on the current screen (-1) and focuses the window, then syncs, so both
// take effect before any key is typed.
void XTyper::focus(unsigned long window, int x, int y)
{
    Display *display = m_state->display;
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XSetInputFocus(display, Window(window), RevertToPointerRoot, CurrentTime);
    XSync(display, False);
}

double XTyper::type(const QString &text)
{
    Display *display = m_state->display;
    press(display, m_state->control, true);
    click(display, m_state->letterA);
    press(display, m_state->control, false);
    std::vector<KeyCode> keys{m_state->backspace};
    for (const QChar c : text)
        keys.push_back(m_state->keys.at(c.unicode()));
    // Every key but the last is sent and flushed first, and the time is taken just before the last
    // one, so the returned time marks the key that completes the text. For "ab", BackSpace and a
    // go first and b is the timed key; for an empty text, BackSpace is the timed key.
    for (size_t i = 0; i + 1 < keys.size(); ++i)
        click(display, keys[i]);
    XFlush(display);
    const double lastKey = monotonicMs();
    click(display, keys.back());
    XFlush(display);
    return lastKey;
}

#else

struct XTyper::State {
};

std::unique_ptr<XTyper> XTyper::open(const QString &, const QStringList &, QString *why)
{
    *why = QStringLiteral("built without libXtst");
    return nullptr;
}

XTyper::XTyper(std::unique_ptr<State> state) : m_state(std::move(state)) {}

XTyper::~XTyper() = default;

void XTyper::focus(unsigned long, int, int) {}

double XTyper::type(const QString &)
{
    return monotonicMs();
}

#endif

} // namespace benchwindow
