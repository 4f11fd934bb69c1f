/*
 * Short English texts for the library's result codes, for logs and command-line tools.
 */
#include "qim_api.h"

/* Returns a fixed static string for every code, never null, so callers need not free or check it;
   unlisted codes get "unknown error". */
const char *qim_api_strerror(int code)
{
    switch (code) {
    case QIM_API_OK: return "success";
    case QIM_API_ERROR_BAD_VALUE: return "bad value or refused write";
    case QIM_API_ERROR_NOT_INITIALIZED: return "library not initialised";
    case QIM_API_ERROR_NO_MEMORY: return "out of memory";
    case QIM_API_ERROR_UDP_BIND: return "cannot open the discovery socket";
    case QIM_API_ERROR_CONNECTION: return "control connection failed or lost";
    case QIM_API_ERROR_BAD_INFO_REPLY: return "unreadable database or alternates info reply";
    case QIM_API_ERROR_SYNC_REQUEST: return "file request failed";
    case QIM_API_ERROR_SYNC_TRANSFER: return "file transfer failed";
    case QIM_API_ERROR_LOCAL_FILE: return "local file could not be written";
    /* Discovery raises this when a reply's protocol version falls outside the supported range, and
       the event also carries that version. */
    case QIM_API_ERROR_INCOMPATIBLE_VERSION: return "incompatible protocol version";
    case QIM_API_ERROR_FWINFO: return "unreadable firmware reply";
    /* The error-reply parser gives this for a refusal word not beginning "comm" or for no word,
       and the next code for one that does. */
    case QIM_API_ERROR_DEVICE: return "the machine reported an error";
    case QIM_API_ERROR_NOT_KARAOKE_MODE: return "the machine is not in karaoke mode";
    default: return "unknown error";
    }
}
