/*
 * Renders library events as text lines and follows them for the exit status. formatEvent starts
 * each line with the name from eventName, or UNKNOWN_ and the number for a type it does not know,
 * then appends the payload per type with appendInt and appendQuoted. DISCONNECTED, CONNECTED and
 * DB_SYNC_STARTED print their name alone. SessionOutcome::note sees the same events and keeps
 * whether CONNECTED was reached and the last link-ending error after it.
 */
#include "driver.h"

#include <cstdio>
#include <string>

namespace driver {
namespace {

// Returns nullptr for an unknown type, so formatEvent can put the type's number in the name
// instead.
const char *eventName(uint32_t type)
{
    switch (type) {
    case QIM_API_EVENT_DISCONNECTED: return "DISCONNECTED";
    case QIM_API_EVENT_CONNECTED: return "CONNECTED";
    case QIM_API_EVENT_DB_SYNC_STARTED: return "DB_SYNC_STARTED";
    case QIM_API_EVENT_DB_SYNC_PROGRESS: return "DB_SYNC_PROGRESS";
    case QIM_API_EVENT_ERROR: return "ERROR";
    case QIM_API_EVENT_BLACKLIST: return "BLACKLIST";
    case QIM_API_EVENT_BLACKLIST_STATE: return "BLACKLIST_STATE";
    case QIM_API_EVENT_RESERVE_LIST: return "RESERVE_LIST";
    case QIM_API_EVENT_TOP_LIST: return "TOP_LIST";
    case QIM_API_EVENT_COUNTER: return "COUNTER";
    case QIM_API_EVENT_PLAYER_STATE: return "PLAYER_STATE";
    case QIM_API_EVENT_PLAYER_STATE_LONG: return "PLAYER_STATE_LONG";
    case QIM_API_EVENT_BGA_STATE: return "BGA_STATE";
    case QIM_API_EVENT_MIC_EFFECT: return "MIC_EFFECT";
    case QIM_API_EVENT_VOLUME: return "VOLUME";
    case QIM_API_EVENT_FW_INFO: return "FW_INFO";
    default: return nullptr;
    }
}

// A text field in double quotes; a quote or backslash inside is escaped so that the line stays
// readable by a script.
void appendQuoted(std::string &out, const char *text)
{
    out += " \"";
    // A null text prints as an empty pair of quotes; a"b prints as "a\"b".
    for (const char *p = text ? text : ""; *p; ++p) {
        if (*p == '"' || *p == '\\')
            out += '\\';
        out += *p;
    }
    out += '"';
}

// Takes long long so both unsigned 32-bit and signed fields print exactly.
void appendInt(std::string &out, long long value)
{
    out += ' ';
    out += std::to_string(value);
}

} // namespace

std::string formatEvent(const qim_api_event &e)
{
    const char *name = eventName(e.type);
    std::string out = name ? name : "UNKNOWN_" + std::to_string(e.type);
    const auto &u = e.u;
    switch (e.type) {
    case QIM_API_EVENT_DB_SYNC_PROGRESS:
        appendInt(out, u.progress.received);
        appendInt(out, u.progress.expected);
        break;
    case QIM_API_EVENT_ERROR:
        appendInt(out, u.error.code);
        appendQuoted(out, qim_api_strerror(u.error.code));
        break;
    case QIM_API_EVENT_BLACKLIST:
    case QIM_API_EVENT_TOP_LIST:
        // The count comes first and also bounds the loop, so the numbers read are numbers[0] to
        // numbers[count - 1].
        appendInt(out, u.list.count);
        for (uint32_t i = 0; i < u.list.count; ++i)
            appendInt(out, u.list.numbers[i]);
        break;
    case QIM_API_EVENT_BLACKLIST_STATE:
        appendInt(out, u.blacklist_state.enabled);
        break;
    case QIM_API_EVENT_RESERVE_LIST:
        appendInt(out, u.reserve.count);
        // Each queued song adds six fields after the count: five numbers and its extra text.
        for (uint32_t i = 0; i < u.reserve.count; ++i) {
            const qim_api_song_params &p = u.reserve.items[i];
            appendInt(out, p.num);
            appendInt(out, p.key);
            appendInt(out, p.tempo);
            appendInt(out, p.melody);
            appendInt(out, p.lines);
            appendQuoted(out, p.extra);
        }
        break;
    case QIM_API_EVENT_COUNTER:
        appendInt(out, u.counter.counter);
        break;
    case QIM_API_EVENT_PLAYER_STATE:
        // The seven player fields go out in this order, each as an int32_t.
        for (int32_t v : {u.player.running, u.player.position, u.player.duration, u.player.num,
                          u.player.key, u.player.tempo, u.player.melody})
            appendInt(out, v);
        break;
    case QIM_API_EVENT_PLAYER_STATE_LONG:
        appendInt(out, u.player_long.running);
        appendInt(out, u.player_long.num);
        appendQuoted(out, u.player_long.title);
        appendQuoted(out, u.player_long.artist);
        break;
    case QIM_API_EVENT_BGA_STATE:
        appendInt(out, u.bga.state);
        appendInt(out, u.bga.position);
        appendInt(out, u.bga.duration);
        appendQuoted(out, u.bga.url);
        break;
    case QIM_API_EVENT_MIC_EFFECT:
        appendQuoted(out, u.mic_effect.effect);
        appendInt(out, u.mic_effect.second);
        appendInt(out, u.mic_effect.first);
        break;
    case QIM_API_EVENT_VOLUME:
        appendInt(out, u.volume.volume);
        break;
    case QIM_API_EVENT_FW_INFO:
        appendInt(out, u.fw_info.major);
        appendInt(out, u.fw_info.minor);
        appendInt(out, u.fw_info.build);
        appendQuoted(out, u.fw_info.word);
        break;
    default:
        break;
    }
    return out;
}

// The machine's refusals of a command leave the link as it is; every other error ends it.
void SessionOutcome::note(const qim_api_event &event)
{
    // A new CONNECTED clears any earlier failure, so CONNECTED, an ERROR -102, then CONNECTED
    // again leaves a run that succeeds.
    if (event.type == QIM_API_EVENT_CONNECTED) {
        reachedConnected_ = true;
        failure_ = 0;
    } else if (event.type == QIM_API_EVENT_ERROR && event.u.error.code != QIM_API_ERROR_DEVICE &&
               event.u.error.code != QIM_API_ERROR_NOT_KARAOKE_MODE) {
        // Only those two codes are passed over; any other error code, even one before the first
        // CONNECTED, becomes the failure.
        failure_ = event.u.error.code;
    }
}

std::string SessionOutcome::problem() const
{
    std::string failure;
    if (failure_ != 0)
        failure = "error " + std::to_string(failure_) + " (" + qim_api_strerror(failure_) + ")";
    // The CONNECTED test comes first, so a run that never connected reports that, adding its last
    // error when there was one.
    if (!reachedConnected_)
        return "the connection never reached CONNECTED" + (failure.empty() ? "" : ", last " + failure);
    if (!failure.empty())
        return "the connection ended in " + failure;
    return "";
}

} // namespace driver
