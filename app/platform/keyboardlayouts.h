// Keyboard layouts: which ones the operator has, which keys type a character in one, and what
// those keys type in another. The search uses them to re-type a text that was typed with the
// wrong layout active ("ghbdtn" for "привет").
//
// Two layouts are built in, with the keys where a standard PC keyboard has them: US English
// (QWERTY) and Russian (ЙЦУКЕН). Installed are both, US first, unless the environment variable
// QIM_KEYBOARD_LAYOUTS names others as a comma-separated list of "us" and "ru"; an empty value
// means no layout at all, and an unknown name makes the list unreadable.
//
// A layout is a handle (its language and device identifier, as other systems number them; 0 is
// no layout). A key code is the key's virtual-key number in its low byte and the shift state in
// its high byte (1: shift); -1 means the layout has no key for the character.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

using KeyboardLayout = std::uintptr_t;

constexpr KeyboardLayout kLayoutUs = 0x04090409u;
constexpr KeyboardLayout kLayoutRussian = 0x04190419u;

// With count 0 (and no list): the number of installed layouts. Otherwise fills up to count
// handles into list and returns the number written. 0 is a failure in both uses.
int keyboardLayoutList(int count, KeyboardLayout *list);

// The layout that was active while the text was typed: the first installed layout that types
// all of it, else the one that types the most of it; 0 when none is installed.
KeyboardLayout keyboardLayoutOfText(const std::u16string &text);

// The key code of a character in a layout, or -1.
std::int16_t keyScan(char16_t c, KeyboardLayout layout);

// The characters one key types in a layout with no modifier held: the count written to out
// (at most size), 0 when the key types nothing.
int keyToText(std::int16_t keyCode, KeyboardLayout layout, char16_t *out, int size);

} // namespace platform
