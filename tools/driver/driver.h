// The command-line driver over the protocol library: events out as text lines, commands in as
// words. Kept apart from main() so that tests can feed it lines and read what it prints.
#pragma once

#include <string>
#include <vector>

#include "qim_api.h"

namespace driver {

// "NAME field field ..." with the event type's name without its QIM_API_EVENT_ prefix and the
// payload fields in record order; texts in double quotes. An ERROR line adds the code's text
// after the number ('ERROR -102 "control connection failed or lost"').
std::string formatEvent(const qim_api_event &event);

struct CommandResult {
    bool known = false;     // the first word names a command
    bool argsOk = false;    // its arguments parsed
    int result = 0;         // the library's result, when called
    std::string error;      // why a line was refused
    std::string text;       // what the line prints instead of its result ("help")
};

// Runs one command line ("reserve_add 12345 0 0 2 1", "player_play", "disconnect", "help",
// ...). `host` is used by "connect".
CommandResult runCommand(const std::string &line, const std::string &host);

// Every command a line may name, "help" included, and the listing "help" prints: one row per
// command with its arguments.
std::vector<std::string> commandNames();
std::string helpText();

// True for an IPv4 address text inside 127.0.0.0/8.
bool isLoopbackAddress(const std::string &text);

// What the command line asked for.
struct Options {
    std::string host = "127.0.0.1";
    std::string data;
    double seconds = 0;     // 0: no limit
    int lingerMs = 1000;
    bool anyAddress = false;
};

enum class ParseOutcome { Run, Help, Refused };

// Reads the arguments (without the program name). Refused: *message says why. Checks the
// values, the host text and that the data folder exists, so that nothing starts on a typing
// error.
ParseOutcome parseOptions(const std::vector<std::string> &args, Options &options, std::string &message);
std::string usageText();

// Follows the connection through the events, for the exit status: a run succeeds when the
// connection reached CONNECTED and its last connection did not end in a failure.
class SessionOutcome {
public:
    void note(const qim_api_event &event);
    bool succeeded() const { return reachedConnected_ && failure_ == 0; }
    // Empty when the run succeeded; otherwise why not, for standard error.
    std::string problem() const;

private:
    bool reachedConnected_ = false;
    int failure_ = 0;  // the link-ending error after the last CONNECTED
};

} // namespace driver
