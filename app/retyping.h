// Re-typing a search text as if its keys had been pressed with another keyboard layout active:
// the operator who typed "ghbdtn" with the US layout on meant "привет".
#pragma once

#include "platform/keyboardlayouts.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using KeyboardLayoutList = std::vector<platform::KeyboardLayout>;
using RetypedText = std::pair<std::u16string, platform::KeyboardLayout>;

// The installed layouts in the platform's order. Throws std::runtime_error when the platform
// cannot tell ("failed to get number of layouts", "failed to get input layouts").
KeyboardLayoutList inputLayouts();

// The key codes that type the text in the layout; characters it has no key for are dropped.
std::vector<std::int16_t> keyCodesInLayout(const std::u16string &text, platform::KeyboardLayout layout);

// What the keys type in the layout, with no modifier held; keys that type nothing are dropped.
std::u16string typeKeysInLayout(const std::vector<std::int16_t> &keyCodes, platform::KeyboardLayout layout);

// The text typed again in every layout of the list other than the current one, in list order;
// texts that come out empty are left out.
std::vector<RetypedText> retypeInLayout(const std::u16string &text, platform::KeyboardLayout current,
                                        const KeyboardLayoutList &layouts);
