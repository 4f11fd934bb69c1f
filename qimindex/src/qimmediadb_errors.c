/*
 * Short English texts for the index library's result codes, for logs and command-line tools.
 */
#include "qim_mediadb.h"

#include <sqlite3.h>
#include <string.h>

static const char *own_text(int code)
{
    switch (code) {
    case QIM_MEDIADB_OK: return "success";
    /* The same number as EPERM, which a failed create or rename gives. */
    case QIM_MEDIADB_ERROR_CACHE: return "not permitted, or index cache missing or invalid";
    case QIM_MEDIADB_ERROR_IO: return "read or write failed";
    case QIM_MEDIADB_ERROR_NO_MEMORY: return "out of memory";
    case QIM_MEDIADB_ERROR_MALFORMED: return "malformed data";
    case QIM_MEDIADB_ERROR_NO_INDEX: return "no complete index";
    case QIM_MEDIADB_ERROR_NO_CHECKSUMS: return "checksums of the song files could not be taken";
    case QIM_MEDIADB_ERROR_NOT_REGULAR: return "not a regular file";
    case QIM_MEDIADB_ERROR_NOT_SONG_DB: return "not a song database (tables or columns missing)";
    case QIM_MEDIADB_ERROR_NOT_TABLE: return "a song table is a view or a virtual table";
    default: return NULL;
    }
}

const char *qim_mediadb_strerror(int code)
{
    const char *text = own_text(code);
    if (text)
        return text;
    /* SQLite's codes, extended ones included, fit in 16 bits; the bound keeps the sum in range. */
    if (code <= QIM_MEDIADB_ERROR_SQLITE_BASE && code > QIM_MEDIADB_ERROR_SQLITE_BASE - 65536)
        return sqlite3_errstr(QIM_MEDIADB_ERROR_SQLITE_BASE - code);
    if (code > 0)
        return strerror(code);
    return "unknown error";
}
