/* The side of qim_mediadb_sum_t that the handle's open uses. */
#ifndef QIMSTREAMSUM_H
#define QIMSTREAMSUM_H

#include "qim_mediadb.h"
#include "qimsums.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 and the sum's checksum in *crc when the sum ended well and the file at path is still the one
   it was bound to; else 0. */
int mediadb_sum_for(const qim_mediadb_sum_t *sum, const char *path, uint32_t *crc);

#ifdef __cplusplus
}
#endif

#endif
