/*
 * Builds the two layout tables once and answers lookups against them. Each Key pairs a virtual-key
 * number with the character it types unshifted and shifted. keyScan searches a layout for a
 * character, and keyToText goes from a key back to its unshifted character, so scanning in one
 * layout and reading in another re-types a text. The installed list is read from the environment
 * again on every call, while the tables are built once on first use.
 */
#include "keyboardlayouts.h"

#include <cstdlib>
#include <vector>

namespace platform {

namespace {

// Virtual-key numbers of the keys that type characters.
enum : std::uint8_t {
    VkSpace = 0x20,
    VkOem1 = 0xBA,      // ; :
    VkOemPlus = 0xBB,   // = +
    VkOemComma = 0xBC,  // , <
    VkOemMinus = 0xBD,  // - _
    VkOemPeriod = 0xBE, // . >
    VkOem2 = 0xBF,      // / ?
    VkOem3 = 0xC0,      // ` ~
    VkOem4 = 0xDB,      // [ {
    VkOem5 = 0xDC,      // \ |
    VkOem6 = 0xDD,      // ] }
    VkOem7 = 0xDE,      // ' "
};

// One key; space lists the same character for both states.
struct Key {
    std::uint8_t vk;
    char16_t plain, shifted;
};

struct Layout {
    KeyboardLayout handle;
    const char *name;
    std::vector<Key> keys;
};

// Letter keys take their virtual-key numbers from the Latin capitals they carry on a US board.
std::vector<Key> letterRow(const char *latin, const char16_t *plain, const char16_t *shifted)
{
    // latin, plain and shifted are parallel strings: latin's terminator sets the count, so the
    // other two need at least as many characters. Example: 'Q' (0x51) types q/Q in us and й/Й in
    // ru.
    std::vector<Key> keys;
    for (int i = 0; latin[i]; i++)
        keys.push_back({static_cast<std::uint8_t>(latin[i]), plain[i], shifted[i]});
    return keys;
}

std::vector<Key> join(std::initializer_list<std::vector<Key>> parts)
{
    // Parts are kept in order, which matters because keyScan returns the first matching key.
    std::vector<Key> all;
    for (const auto &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

const std::vector<Layout> &builtInLayouts()
{
    // A function-local static, built once on first call; findLayout hands out pointers into it
    // that stay valid for the program's life.
    static const std::vector<Layout> layouts = {
        {kLayoutUs, "us",
         join({letterRow("1234567890", u"1234567890", u"!@#$%^&*()"),
               letterRow("QWERTYUIOPASDFGHJKLZXCVBNM", u"qwertyuiopasdfghjklzxcvbnm",
                         u"QWERTYUIOPASDFGHJKLZXCVBNM"),
               {{VkOem3, u'`', u'~'}, {VkOemMinus, u'-', u'_'}, {VkOemPlus, u'=', u'+'},
                {VkOem4, u'[', u'{'}, {VkOem6, u']', u'}'}, {VkOem5, u'\\', u'|'},
                {VkOem1, u';', u':'}, {VkOem7, u'\'', u'"'}, {VkOemComma, u',', u'<'},
                {VkOemPeriod, u'.', u'>'}, {VkOem2, u'/', u'?'}, {VkSpace, u' ', u' '}}})},
        {kLayoutRussian, "ru",
         join({letterRow("1234567890", u"1234567890", u"!\"№;%:?*()"),
               letterRow("QWERTYUIOPASDFGHJKLZXCVBNM", u"йцукенгшщзфывапролдячсмить",
                         u"ЙЦУКЕНГШЩЗФЫВАПРОЛДЯЧСМИТЬ"),
               {{VkOem3, u'ё', u'Ё'}, {VkOemMinus, u'-', u'_'}, {VkOemPlus, u'=', u'+'},
                {VkOem4, u'х', u'Х'}, {VkOem6, u'ъ', u'Ъ'}, {VkOem5, u'\\', u'/'},
                {VkOem1, u'ж', u'Ж'}, {VkOem7, u'э', u'Э'}, {VkOemComma, u'б', u'Б'},
                {VkOemPeriod, u'ю', u'Ю'}, {VkOem2, u'.', u','}, {VkSpace, u' ', u' '}}})},
    };
    return layouts;
}

const Layout *findLayout(KeyboardLayout handle)
{
    for (const Layout &layout : builtInLayouts())
        if (layout.handle == handle)
            return &layout;
    return nullptr;
}

const Layout *findLayout(const std::string &name)
{
    for (const Layout &layout : builtInLayouts())
        if (name == layout.name)
            return &layout;
    return nullptr;
}

// The installed layouts by name, in order; an unknown name stays in the list as a null.
std::vector<const Layout *> installedLayouts()
{
    const char *names = std::getenv("QIM_KEYBOARD_LAYOUTS");
    if (!names)
        return {findLayout(kLayoutUs), findLayout(kLayoutRussian)};
    std::vector<const Layout *> out;
    std::string list = names;
    size_t start = 0;
    while (start < list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos)
            comma = list.size();
        std::string name = list.substr(start, comma - start);
        // Empty names between commas are skipped: "us,,ru" gives two entries, and "us,xx" gives US
        // and a null.
        if (!name.empty())
            out.push_back(findLayout(name));
        start = comma + 1;
    }
    return out;
}

size_t typableCount(const std::u16string &text, KeyboardLayout layout)
{
    size_t n = 0;
    for (char16_t c : text)
        n += keyScan(c, layout) != -1;
    return n;
}

} // namespace

int keyboardLayoutList(int count, KeyboardLayout *list)
{
    std::vector<const Layout *> installed = installedLayouts();
    if (count == 0)
        return static_cast<int>(installed.size());
    if (!list || count < 0)
        return 0;
    int written = 0;
    for (const Layout *layout : installed) {
        // Nulls are checked before the count stop, so a null at any index up to count fails the
        // call even after handles were written to list.
        if (!layout)
            return 0; // a name we have no table for: the list cannot be read
        if (written == count)
            break;
        list[written++] = layout->handle;
    }
    return written;
}

KeyboardLayout keyboardLayoutOfText(const std::u16string &text)
{
    KeyboardLayout best = 0;
    size_t bestCount = 0;
    for (const Layout *layout : installedLayouts()) {
        if (!layout)
            continue;
        size_t n = typableCount(text, layout->handle);
        // Example: "ghbdtn" is fully typable in US, so US returns at once. Empty text matches the
        // first installed layout.
        if (n == text.size())
            return layout->handle;
        // best == 0 takes the first layout even at count 0, and the strict > keeps the earlier
        // layout on ties.
        if (best == 0 || n > bestCount) {
            best = layout->handle;
            bestCount = n;
        }
    }
    return best;
}

std::int16_t keyScan(char16_t c, KeyboardLayout handle)
{
    const Layout *layout = findLayout(handle);
    if (!layout)
        return -1;
    // Plain characters are searched across the whole table before shifted ones, so a character
    // found plain anywhere never gets the shift bit.
    for (const Key &key : layout->keys)
        if (key.plain == c)
            return key.vk;
    for (const Key &key : layout->keys)
        if (key.shifted == c)
            return static_cast<std::int16_t>(0x100 | key.vk);
    return -1;
}

int keyToText(std::int16_t keyCode, KeyboardLayout handle, char16_t *out, int size)
{
    const Layout *layout = findLayout(handle);
    if (!layout || !out || size < 1)
        return 0;
    // the shift state is not applied: keys type what they type with no modifier held
    const std::uint8_t vk = static_cast<std::uint8_t>(keyCode & 0xFF);
    for (const Key &key : layout->keys)
        if (key.vk == vk) {
            // Only one character is written, which size >= 1 above allows.
            out[0] = key.plain;
            return 1;
        }
    return 0;
}

} // namespace platform
