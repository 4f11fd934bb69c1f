#include "driver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

namespace driver {
namespace {

using Words = std::vector<std::string>;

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
    p = qim_api_song_params{};
    p.num = static_cast<uint32_t>(num);
    p.key = v[0];
    p.tempo = v[1];
    p.melody = v[2];
    p.lines = static_cast<qim_api_lines>(v[3]);
    return true;
}

struct Command {
    size_t minArgs, maxArgs;
    // Returns false when the arguments do not parse; otherwise stores the library's result.
    std::function<bool(const Words &, int &)> run;
};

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

const std::map<std::string, Command> &commandTable(const std::string &host)
{
    static std::string connectHost;
    connectHost = host;
    static const std::map<std::string, Command> table = {
        {"connect", {0, 0, [](const Words &, int &r) { r = qim_api_connect(connectHost.c_str()); return true; }}},
        {"disconnect", noArgs(qim_api_disconnect)},
        {"player_play", {0, 5, [](const Words &a, int &r) {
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
        {"player_pause", noArgs(qim_api_player_pause)},
        {"player_stop", noArgs(qim_api_player_stop)},
        {"player_next", noArgs(qim_api_player_next)},
        {"set_parameter", {2, 2, [](const Words &a, int &r) {
             std::vector<int> v;
             if (!parseInts(a, 0, 2, v))
                 return false;
             r = qim_api_set_parameter(static_cast<qim_api_parameter>(v[0]), v[1]);
             return true;
         }}},
        {"request_player_state_long", noArgs(qim_api_request_player_state_long)},
        {"reserve_add", withParams(qim_api_reserve_add)},
        {"reserve_priority", withParams(qim_api_reserve_priority)},
        {"reserve_delete", oneInt(qim_api_reserve_delete)},
        {"reserve_move", {2, 2, [](const Words &a, int &r) {
             std::vector<int> v;
             if (!parseInts(a, 0, 2, v))
                 return false;
             r = qim_api_reserve_move(v[0], v[1]);
             return true;
         }}},
        {"reserve_modify", {7, 7, [](const Words &a, int &r) {
             qim_api_song_params p;
             long long pos, field;
             if (!parseParams(a, 0, p) || !parseInt(a[5], 0, UINT32_MAX, pos) || !parseInt(a[6], INT_MIN, INT_MAX, field))
                 return false;
             r = qim_api_reserve_modify(&p, static_cast<uint32_t>(pos), static_cast<qim_api_reserve_field>(field));
             return true;
         }}},
        {"reserve_clear", noArgs(qim_api_reserve_clear)},
        {"request_counter", noArgs(qim_api_request_counter)},
        {"request_top_list", noArgs(qim_api_request_top_list)},
        {"blacklist_add", {1, SIZE_MAX, [](const Words &a, int &r) {
             std::vector<int> v;
             if (!parseInts(a, 0, a.size(), v))
                 return false;
             std::vector<int32_t> numbers(v.begin(), v.end());
             r = qim_api_blacklist_add(numbers.data(), numbers.size());
             return true;
         }}},
        {"blacklist_clear", noArgs(qim_api_blacklist_clear)},
        {"blacklist_enable", oneInt(qim_api_blacklist_enable)},
        {"request_blacklist", noArgs(qim_api_request_blacklist)},
        {"request_blacklist_state", noArgs(qim_api_request_blacklist_state)},
        {"bga_play_url", {1, 1, [](const Words &a, int &r) { r = qim_api_bga_play_url(a[0].c_str()); return true; }}},
        {"bga_pause", noArgs(qim_api_bga_pause)},
        {"bga_resume", noArgs(qim_api_bga_resume)},
        {"bga_stop", noArgs(qim_api_bga_stop)},
        {"bga_set_volume", oneInt(qim_api_bga_set_volume)},
    };
    return table;
}

} // namespace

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
    const auto &table = commandTable(host);
    auto it = table.find(words[0]);
    if (it == table.end()) {
        res.error = "unknown command: " + words[0];
        return res;
    }
    res.known = true;
    Words args(words.begin() + 1, words.end());
    const Command &cmd = it->second;
    if (args.size() < cmd.minArgs || args.size() > cmd.maxArgs || !cmd.run(args, res.result)) {
        res.error = "bad arguments for " + words[0];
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
