/*
 * Retypes text as if its keys had been pressed in other layouts. keyCodesInLayout maps each
 * character to a key code in the current layout, typeKeysInLayout turns those codes back into text
 * in a target layout, and retypeInLayout runs both for each other layout in the list.
 */
#include "retyping.h"

#include <stdexcept>

KeyboardLayoutList inputLayouts()
{
    // With no buffer, the call only reports how many layouts to make room for.
    int count = platform::keyboardLayoutList(0, nullptr);
    if (count == 0)
        throw std::runtime_error("failed to get number of layouts");
    KeyboardLayoutList layouts(static_cast<size_t>(count));
    int written = platform::keyboardLayoutList(count, layouts.data());
    if (written == 0)
        throw std::runtime_error("failed to get input layouts");
    // The second call may write fewer than counted, so the list is cut to what was written.
    layouts.resize(static_cast<size_t>(written));
    return layouts;
}

std::vector<std::int16_t> keyCodesInLayout(const std::u16string &text, platform::KeyboardLayout layout)
{
    std::vector<std::int16_t> codes;
    for (char16_t c : text) {
        std::int16_t code = platform::keyScan(c, layout);
        // A code of -1 means the layout has no key for the character, so it is skipped.
        if (code != -1)
            codes.push_back(code);
    }
    return codes;
}

std::u16string typeKeysInLayout(const std::vector<std::int16_t> &keyCodes, platform::KeyboardLayout layout)
{
    std::u16string out;
    for (std::int16_t code : keyCodes) {
        char16_t typed[10] = {};
        int n = platform::keyToText(code, layout, typed, 10);
        // Only the n characters the platform wrote are kept; a key that types nothing adds none.
        if (n > 0)
            out.append(typed, static_cast<size_t>(n));
    }
    return out;
}

std::vector<RetypedText> retypeInLayout(const std::u16string &text, platform::KeyboardLayout current,
                                        const KeyboardLayoutList &layouts)
{
    std::vector<RetypedText> candidates;
    std::vector<std::int16_t> codes = keyCodesInLayout(text, current);
    // If no character had a key, every other layout would come out empty, so none are tried.
    if (codes.empty())
        return candidates;
    for (platform::KeyboardLayout layout : layouts) {
        if (layout == current)
            continue;
        std::u16string retyped = typeKeysInLayout(codes, layout);
        if (!retyped.empty())
            candidates.emplace_back(std::move(retyped), layout);
    }
    return candidates;
}
