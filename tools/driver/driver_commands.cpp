/*
 * Turns one command line into a call of the protocol library. runCommand splits the line at
 * whitespace and answers "help" itself. Any other first word is looked up in one static table,
 * where each entry pairs the help listing's usage text with a Command: a range of argument counts
 * and a closure that parses the words and makes the call. commandNames and helpText walk the same
 * table, so the listing and what a line can run stay in step. The host for "connect" reaches its
 * closure through a function-local static that runCommand sets before every table command.
 */
#include "driver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <vector>

namespace driver {
namespace {

using Words = std::vector<std::string>;

// Whole base-10 words in [lo, hi]; out changes only on success. "12x" stops at the x and
// "99999999999999999999" sets ERANGE, so both are refused.
bool parseInt(const std::string &word, long long lo, long long hi, long long &out)
{
    if (word.empty())
        return false;
    errno = 0;
    char *end = nullptr;
    long long v = std::strtoll(word.c_str(), &end, 10);
    if (errno || *end != '\0' || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

// Appends to out rather than replacing it, so callers start from an empty vector; words past from
// + n are not looked at here, as runCommand's count check bounds them.
bool parseInts(const Words &args, size_t from, size_t n, std::vector<int> &out)
{
    if (args.size() < from + n)
        return false;
    for (size_t i = from; i < from + n; ++i) {
        long long v;
        if (!parseInt(args[i], INT_MIN, INT_MAX, v))
            return false;
        out.push_back(static_cast<int>(v));
    }
    return true;
}

// The five words num, key, tempo, melody, line-count code.
bool parseParams(const Words &args, size_t from, qim_api_song_params &p)
{
    std::vector<int> v;
    long long num;
    if (args.size() < from + 5 || !parseInt(args[from], 0, UINT32_MAX, num) || !parseInts(args, from + 1, 4, v))
        return false;
    // Reset first so every field of the record beyond these five starts zeroed; the lines code is
    // cast to the enum as given.
    p = qim_api_song_params{};
    p.num = static_cast<uint32_t>(num);
    p.key = v[0];
    p.tempo = v[1];
    p.melody = v[2];
    p.lines = static_cast<qim_api_lines>(v[3]);
    return true;
}

// runCommand checks minArgs and maxArgs before calling run, so a closure may index its words up to
// minArgs - 1 without a check of its own.
struct Command {
    size_t minArgs, maxArgs;
    // Returns false when the arguments do not parse; otherwise stores the library's result.
    std::function<bool(const Words &, int &)> run;
};

// One row of the table: what the help listing shows, and what the line runs.
struct Entry {
    const char *name;
    const char *args;
    const char *what;
    Command command;
};

// The adapters wrap a library function of each common shape, fixing the argument count and parsing
// every word as an int.
Command noArgs(int (*fn)())
{
    return {0, 0, [fn](const Words &, int &r) { r = fn(); return true; }};
}

Command oneInt(int (*fn)(int))
{
    return {1, 1, [fn](const Words &a, int &r) {
        std::vector<int> v;
        if (!parseInts(a, 0, 1, v))
            return false;
        r = fn(v[0]);
        return true;
    }};
}

Command twoInts(int (*fn)(int, int))
{
    return {2, 2, [fn](const Words &a, int &r) {
        std::vector<int> v;
        if (!parseInts(a, 0, 2, v))
            return false;
        r = fn(v[0], v[1]);
        return true;
    }};
}

Command withParams(int (*fn)(const qim_api_song_params *))
{
    return {5, 5, [fn](const Words &a, int &r) {
        qim_api_song_params p;
        if (!parseParams(a, 0, p))
            return false;
        r = fn(&p);
        return true;
    }};
}

// Casts the parameter number to qim_api_parameter so that set_parameter fits the twoInts adapter.
int setParameter(int parameter, int value)
{
    return qim_api_set_parameter(static_cast<qim_api_parameter>(parameter), value);
}

// runCommand stores the driver's host here before each table command, and only the connect closure
// reads it.
std::string &connectHost()
{
    static std::string host;
    return host;
}

#define SONG "NUM KEY TEMPO MELODY LINES"

const std::vector<Entry> &commandTable()
{
    static const std::vector<Entry> table = {
        {"connect", "", "connect again to the --host address",
         {0, 0, [](const Words &, int &r) { r = qim_api_connect(connectHost().c_str()); return true; }}},
        {"disconnect", "", "close the connection", noArgs(qim_api_disconnect)},
        {"player_play", "[" SONG "]", "resume or start the queue; with a song, play that song",
         {0, 5, [](const Words &a, int &r) {
              // Allowed 0 to 5 words: none plays the queue, five name a song; 1 to 4 words pass
              // the count check but fail parseParams, so they are refused as bad arguments.
              if (a.empty()) {
                  r = qim_api_player_play(nullptr);
                  return true;
              }
              qim_api_song_params p;
              if (!parseParams(a, 0, p))
                  return false;
              r = qim_api_player_play(&p);
              return true;
          }}},
        {"player_pause", "", "pause or resume the song", noArgs(qim_api_player_pause)},
        {"player_stop", "", "stop the song", noArgs(qim_api_player_stop)},
        {"player_next", "", "skip to the next queued song", noArgs(qim_api_player_next)},
        {"set_parameter", "PARAMETER VALUE",
         "PARAMETER 0 mic volume, 1 mic effect, 2 mic effect level, 3 volume, 4 tempo, 5 key, 6 melody",
         twoInts(setParameter)},
        {"request_player_state_long", "", "ask for the song's title and artist",
         noArgs(qim_api_request_player_state_long)},
        {"reserve_add", SONG, "add a song at the end of the queue", withParams(qim_api_reserve_add)},
        {"reserve_priority", SONG, "add a song at the front of the queue", withParams(qim_api_reserve_priority)},
        {"reserve_delete", "POS", "remove the queue's song at POS (from 0)", oneInt(qim_api_reserve_delete)},
        {"reserve_move", "FROM TO", "move a queued song", twoInts(qim_api_reserve_move)},
        {"reserve_modify", SONG " POS FIELD", "change a queued song; FIELD 0 key, 1 tempo, 2 melody, 3 lines",
         {7, 7, [](const Words &a, int &r) {
              qim_api_song_params p;
              long long pos, field;
              // Words 0 to 4 are the song, word 5 the position (0 to UINT32_MAX) and word 6 the
              // field code, e.g. "reserve_modify 12345 0 0 0 0 3 1" names position 3 and field 1,
              // the tempo.
              if (!parseParams(a, 0, p) || !parseInt(a[5], 0, UINT32_MAX, pos) ||
                  !parseInt(a[6], INT_MIN, INT_MAX, field))
                  return false;
              r = qim_api_reserve_modify(&p, static_cast<uint32_t>(pos), static_cast<qim_api_reserve_field>(field));
              return true;
          }}},
        {"reserve_clear", "", "empty the queue", noArgs(qim_api_reserve_clear)},
        {"request_counter", "", "ask for the song counter", noArgs(qim_api_request_counter)},
        {"request_top_list", "", "ask for the top list", noArgs(qim_api_request_top_list)},
        {"blacklist_add", "NUM...", "add songs to the black list",
         {1, SIZE_MAX, [](const Words &a, int &r) {
              std::vector<int> v;
              if (!parseInts(a, 0, a.size(), v))
                  return false;
              // The library takes int32_t numbers, so the parsed ints are copied into a vector of
              // that type; the entry's minimum of 1 means there is always at least one.
              std::vector<int32_t> numbers(v.begin(), v.end());
              r = qim_api_blacklist_add(numbers.data(), numbers.size());
              return true;
          }}},
        {"blacklist_clear", "", "empty the black list", noArgs(qim_api_blacklist_clear)},
        {"blacklist_enable", "0|1", "switch the black list off or on", oneInt(qim_api_blacklist_enable)},
        {"request_blacklist", "", "ask for the black list", noArgs(qim_api_request_blacklist)},
        {"request_blacklist_state", "", "ask whether the black list is on", noArgs(qim_api_request_blacklist_state)},
        {"bga_play_url", "URL", "play background music from URL",
         {1, 1, [](const Words &a, int &r) { r = qim_api_bga_play_url(a[0].c_str()); return true; }}},
        {"bga_pause", "", "pause the background music", noArgs(qim_api_bga_pause)},
        {"bga_resume", "", "resume the background music", noArgs(qim_api_bga_resume)},
        {"bga_stop", "", "stop the background music", noArgs(qim_api_bga_stop)},
        {"bga_set_volume", "VOLUME", "set the background music's volume", oneInt(qim_api_bga_set_volume)},
    };
    return table;
}

#undef SONG

const char *const kHelpName = "help";

// Linear search by exact name; the pointer is into the static table and stays valid for the life
// of the program.
const Entry *findCommand(const std::string &name)
{
    for (const Entry &e : commandTable())
        if (name == e.name)
            return &e;
    return nullptr;
}

void appendHelpRow(std::string &out, const std::string &usage, const char *what)
{
    out += "  " + usage;
    // Pads the usage to 52 characters so descriptions line up after the two-space indent;
    // "disconnect" gets 42 spaces, and a usage of 52 or more gets one space.
    out.append(usage.size() < 52 ? 52 - usage.size() : 1, ' ');
    out += what;
    out += '\n';
}

} // namespace

std::vector<std::string> commandNames()
{
    std::vector<std::string> names;
    for (const Entry &e : commandTable())
        names.push_back(e.name);
    names.push_back(kHelpName);
    return names;
}

std::string helpText()
{
    std::string out = "Commands, one per line (results print as \"> LINE = RESULT\"):\n";
    // An empty args text gives the name alone, without a trailing space.
    for (const Entry &e : commandTable())
        appendHelpRow(out, *e.args ? std::string(e.name) + " " + e.args : e.name, e.what);
    appendHelpRow(out, kHelpName, "this list");
    out += "A song is NUM KEY TEMPO MELODY LINES, with LINES 0 default, 1 two lines, 2 four lines.\n"
           "Lines starting with # and blank lines are skipped.\n";
    return out;
}

CommandResult runCommand(const std::string &line, const std::string &host)
{
    CommandResult res;
    std::istringstream in(line);
    Words words;
    for (std::string w; in >> w;)
        words.push_back(w);
    if (words.empty()) {
        res.error = "empty line";
        return res;
    }
    // help is answered before the table lookup; its listing goes back in text, not result, and
    // extra words make it a known command with bad arguments.
    if (words[0] == kHelpName) {
        res.known = true;
        res.argsOk = words.size() == 1;
        if (res.argsOk)
            res.text = helpText();
        else
            res.error = "help takes no arguments";
        return res;
    }
    const Entry *entry = findCommand(words[0]);
    if (!entry) {
        res.error = "unknown command: " + words[0] + " (\"help\" lists the commands)";
        return res;
    }
    res.known = true;
    // Set for every table command, not only connect, so the connect closure sees the host passed
    // to this call.
    connectHost() = host;
    Words args(words.begin() + 1, words.end());
    const Command &cmd = entry->command;
    // On refusal result stays 0 and argsOk false; the error quotes the command's usage, or says
    // (none) for one that takes no words.
    if (args.size() < cmd.minArgs || args.size() > cmd.maxArgs || !cmd.run(args, res.result)) {
        res.error = "bad arguments for " + words[0] + (*entry->args ? std::string(" (") + entry->args + ")" : std::string(" (none)"));
        return res;
    }
    res.argsOk = true;
    return res;
}

bool isLoopbackAddress(const std::string &text)
{
    in_addr addr{};
    if (inet_pton(AF_INET, text.c_str(), &addr) != 1)
        return false;
    return (ntohl(addr.s_addr) >> 24) == 127;
}

} // namespace driver
