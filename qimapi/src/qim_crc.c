/* CRC-32 of files, as zlib computes it (ISO 3309 / ITU-T V.42). */
#include "qim_internal.h"

#include <zlib.h>

#define QIM_CRC_BLOCK 512

uint32_t qim_stream_crc32(FILE *file)
{
    unsigned char block[QIM_CRC_BLOCK];
    /* zlib's crc32 with a null buffer returns the starting value for a fresh checksum. */
    uLong crc = crc32(0L, Z_NULL, 0);
    size_t n;
    while ((n = fread(block, 1, sizeof block, file)) > 0)
        crc = crc32(crc, block, (uInt)n);
    return (uint32_t)crc;
}

uint32_t qim_file_crc32(const char *path)
{
    if (!path)
        return 0;
    FILE *file = fopen(path, "rb");
    /* An unopenable file gives 0, the same value as an empty file's CRC. */
    if (!file)
        return 0;
    uint32_t crc = qim_stream_crc32(file);
    fclose(file);
    return crc;
}
