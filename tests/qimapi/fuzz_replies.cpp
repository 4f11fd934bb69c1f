// Fuzz target: every reply parser, the info and firmware readers, the discovery datagram, and
// the reply dispatcher of a library that has no connection. The input is one line (without its
// CR LF) or one datagram.
//
// The parsers get a buffer of exactly the input's bytes, nothing behind them, so that a read past
// the line's end is caught; the dispatcher gets the line with its NUL, as the line reader gives it.
#include "qim_internal.h"
#include "../support/temp_path.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

void take(qim_api_event *ev)
{
    if (!ev)
        return;
    // touch the texts, so that a pointer outside the event's block shows
    switch (ev->type) {
    case QIM_API_EVENT_PLAYER_STATE_LONG:
        (void)strlen(ev->u.player_long.title);
        (void)strlen(ev->u.player_long.artist);
        break;
    case QIM_API_EVENT_BGA_STATE: (void)strlen(ev->u.bga.url); break;
    case QIM_API_EVENT_MIC_EFFECT:
        if (memchr(ev->u.mic_effect.effect, 0, sizeof ev->u.mic_effect.effect) == nullptr)
            abort();
        break;
    case QIM_API_EVENT_FW_INFO:
        if (memchr(ev->u.fw_info.word, 0, sizeof ev->u.fw_info.word) == nullptr)
            abort();
        break;
    case QIM_API_EVENT_BLACKLIST:
    case QIM_API_EVENT_TOP_LIST: {
        int64_t sum = 0;
        for (uint32_t i = 0; i < ev->u.list.count; ++i)
            sum += ev->u.list.numbers[i];
        (void)sum;
        break;
    }
    case QIM_API_EVENT_RESERVE_LIST:
        for (uint32_t i = 0; i < ev->u.reserve.count; ++i)
            if (memchr(ev->u.reserve.items[i].extra, 0, sizeof ev->u.reserve.items[i].extra) == nullptr)
                abort();
        break;
    default: break;
    }
    qim_api_free_event(&ev);
}

std::string g_dir;

void remove_dir()
{
    std::error_code ignored;
    std::filesystem::remove_all(g_dir, ignored);
}

// A library with paths in a folder of its own and no connection, made once per process.
void init_once()
{
    if (!g_dir.empty())
        return;
    g_dir = qimtest::makeTempDir("qim-fuzz-replies");
    if (g_dir.empty())
        abort();
    atexit(remove_dir);
    if (qim_api_init((g_dir + "/content.db").c_str(), "", (g_dir + "/alternate.txt").c_str(), "") != 0)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using Parser = qim_api_event *(*)(const char *, size_t);
    static const Parser parsers[] = {
        qim_parse_fwinfo,     qim_parse_player_state, qim_parse_player_state_long, qim_parse_reserve_list,
        qim_parse_mic_effect, qim_parse_volume,       qim_parse_counter,           qim_parse_blacklist_state,
        qim_parse_blacklist,  qim_parse_top_list,     qim_parse_bga_state,         qim_parse_error,
    };

    std::unique_ptr<char[]> exact(new char[size ? size : 1]);
    memcpy(exact.get(), data, size);
    for (Parser parser : parsers)
        take(parser(exact.get(), size));

    uint32_t crc, length, version;
    (void)qim_parse_info(exact.get(), size, "dbinfo", &crc, &length);
    (void)qim_parse_info(exact.get(), size, "alterinfo", &crc, &length);
    (void)qim_parse_discovery_reply(data, size, &version);

    // The dispatcher sees lines only: a line never holds CR LF, so cut at the first one.
    size_t len = size;
    for (size_t i = 0; i + 1 < size; ++i)
        if (data[i] == '\r' && data[i + 1] == '\n') {
            len = i;
            break;
        }
    init_once();
    std::unique_ptr<char[]> line(new char[len + 1]);
    memcpy(line.get(), data, len);
    line[len] = '\0';
    qim_dispatch_line(line.get(), len);
    qim_api_event *ev = nullptr;
    while (qim_api_poll(&ev) == 1)
        take(ev);
    return 0;
}
