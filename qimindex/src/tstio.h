/*
 * Tree dumps: a ternary search tree written to and read from the index cache file.
 *
 * Dump: u32 0x00545354 ("TST"), u32 flags, u32 node count, then the nodes from the root in
 * pre-order, each as i32 character, u32 equal word, u32 low word, u32 high word (a child word is
 * 1 when that child is present, else 0; the equal word of an end-of-word node is 1 when the word
 * has a value, else 0). After a node record come its low subtree, then its equal subtree (or, for
 * an end-of-word node, the word's value record), then its high subtree.
 */
#ifndef TSTIO_H
#define TSTIO_H

#include "cachestream.h"
#include "tst.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TST_DUMP_MAGIC 0x00545354u
#define TST_NODE_RECORD 16

typedef void (*tst_value_writer)(cache_writer_t *w, uintptr_t value);
/* Reads one value record; 0, 5 (short), 12 or 22 (malformed). */
typedef int (*tst_value_reader)(cache_reader_t *r, uintptr_t *value);

/* Writes the dump; 0, or 12 when out of memory (write failures are the writer's). */
int tst_write(const tst_t *t, cache_writer_t *w, tst_value_writer write_value);

/*
 * Reads a dump into a new tree. The dump is untrusted: the flags must be TST_FLAG_UTF8, the node
 * count must fit the bytes left and equal the records read, and nothing recurses. 0 and the tree
 * in *out; else 5, 12 or 22, with everything read so far freed (values with destroy).
 */
int tst_read(tst_t **out, cache_reader_t *r, tst_value_reader read_value, tst_destructor destroy);

#ifdef __cplusplus
}
#endif

#endif
