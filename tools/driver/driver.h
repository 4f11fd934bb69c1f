// The command-line driver over the protocol library: events out as text lines, commands in as
// words. Kept apart from main() so that tests can feed it lines and read what it prints.
#pragma once

#include <string>

#include "qim_api.h"

namespace driver {

// "NAME field field ..." with the event type's name without its QIM_API_EVENT_ prefix and the
// payload fields in record order; texts in double quotes.
std::string formatEvent(const qim_api_event &event);

struct CommandResult {
    bool known = false;     // the first word names a command
    bool argsOk = false;    // its arguments parsed
    int result = 0;         // the library's result, when called
    std::string error;      // why a line was refused
};

// Runs one command line ("reserve_add 12345 0 0 2 1", "player_play", "disconnect", ...).
// `host` is used by "connect".
CommandResult runCommand(const std::string &line, const std::string &host);

// True for an IPv4 address text inside 127.0.0.0/8.
bool isLoopbackAddress(const std::string &text);

} // namespace driver
