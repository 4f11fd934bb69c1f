// Fuzz target: any bytes as an index cache file. The reader must reject or accept without a
// crash, a leak or a read beyond the bytes; an accepted index must answer queries and save into a
// file that reads back.
#include "cachestream.h"
#include "qimcache.h"
#include "qimsearch.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

qim_search_index_t *parse(const void *data, size_t size)
{
    auto r = std::make_unique<cache_reader_t>();
    cache_reader_memory(r.get(), data, size);
    qim_search_index_t *index = nullptr;
    int rc = cache_parse(r.get(), size, nullptr, nullptr, &index, BITSET_SONG_BITS_MIN);
    check((rc == 0) == (index != nullptr));
    return index;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qim_search_index_t *index = parse(data, size);
    if (!index)
        return 0;
    for (const char *q : {"A", "LOVE", "LOV", "ABCDEFGHIJKL", "ЛЮБОВЬ", "A B C"})
        check(qim_search_query(index, q, SEARCH_TAG_TITLE | SEARCH_TAG_ARTIST | SEARCH_TAG_LYRICS) >= 0);

    char *saved = nullptr;
    size_t saved_size = 0;
    std::FILE *f = open_memstream(&saved, &saved_size);
    check(f != nullptr);
    auto w = std::make_unique<cache_writer_t>();
    cache_writer_init(w.get(), f);
    cache_header_t header = {QIM_INDEX_VERSION, 1, 2, 0};
    cache_write(w.get(), CACHE_MAGIC, CACHE_MAGIC_BYTES);
    cache_write_u32(w.get(), header.version);
    cache_write_u32(w.get(), header.db_checksum);
    cache_write_u32(w.get(), header.alternates_checksum);
    cache_write_u64(w.get(), 0);
    check(qim_search_save(index, w.get()) == 0);
    uint64_t length = w->written;
    check(cache_writer_flush(w.get()) == 0);
    std::fclose(f);
    for (int i = 0; i < 8; ++i)
        saved[CACHE_LENGTH_OFFSET + i] = static_cast<char>(length >> (8 * i));
    qim_search_index_t *again = parse(saved, saved_size);
    check(again != nullptr);
    qim_search_free(again);
    std::free(saved);
    qim_search_free(index);
    return 0;
}
