/*
 * Tree dumps, written and read with a stack of pending work instead of recursion: a damaged or
 * hostile file can describe a tree of any shape, and the low and high chains of a real tree are
 * as long as the number of distinct characters at one place of the words.
 */
#include "tstio.h"

#include <stdlib.h>

/* Pending work: a node to write or read, or the value record of an end-of-word node. */
typedef struct pending {
    int is_value;
    const tst_node_t *node; /* writing; the node whose value comes next when reading */
    tst_node_t **link;      /* reading: where the next node record goes */
} pending;

typedef struct pending_stack {
    pending *items;
    size_t count;
    size_t cap;
} pending_stack;

static int push(pending_stack *s, pending p)
{
    if (s->count == s->cap) {
        size_t cap = s->cap ? s->cap * 2 : 256;
        pending *grown = realloc(s->items, cap * sizeof *grown);
        if (!grown)
            return 12;
        s->items = grown;
        s->cap = cap;
    }
    s->items[s->count++] = p;
    return 0;
}

/* Nodes reachable from the root: the count the dump promises. */
static int count_nodes(const tst_t *t, uint32_t *count)
{
    pending_stack s = {0};
    uint32_t n = 0;
    int rc = t->root ? push(&s, (pending){0, t->root, NULL}) : 0;
    while (rc == 0 && s.count > 0) {
        const tst_node_t *node = s.items[--s.count].node;
        ++n;
        if (node->lo)
            rc = push(&s, (pending){0, node->lo, NULL});
        if (rc == 0 && node->hi)
            rc = push(&s, (pending){0, node->hi, NULL});
        if (rc == 0 && node->ch != 0 && node->u.eq)
            rc = push(&s, (pending){0, node->u.eq, NULL});
    }
    free(s.items);
    *count = n;
    return rc;
}

int tst_write(const tst_t *t, cache_writer_t *w, tst_value_writer write_value)
{
    uint32_t count;
    if (count_nodes(t, &count) != 0)
        return 12;
    cache_write_u32(w, TST_DUMP_MAGIC);
    cache_write_u32(w, t->flags);
    cache_write_u32(w, count);
    pending_stack s = {0};
    int rc = t->root ? push(&s, (pending){0, t->root, NULL}) : 0;
    while (rc == 0 && s.count > 0) {
        pending p = s.items[--s.count];
        const tst_node_t *n = p.node;
        if (p.is_value) {
            write_value(w, n->u.value);
            continue;
        }
        int has_eq = n->ch == 0 ? n->u.value != 0 : n->u.eq != NULL;
        cache_write_u32(w, (uint32_t)n->ch);
        cache_write_u32(w, has_eq ? 1u : 0u);
        cache_write_u32(w, n->lo ? 1u : 0u);
        cache_write_u32(w, n->hi ? 1u : 0u);
        /* Pushed in reverse: the low subtree comes off first, then the equal part, then high. */
        if (n->hi)
            rc = push(&s, (pending){0, n->hi, NULL});
        if (rc == 0 && n->ch == 0)
            rc = push(&s, (pending){1, n, NULL});
        else if (rc == 0 && n->u.eq)
            rc = push(&s, (pending){0, n->u.eq, NULL});
        if (rc == 0 && n->lo)
            rc = push(&s, (pending){0, n->lo, NULL});
    }
    free(s.items);
    return rc;
}

static uint32_t le32(const unsigned char *b)
{
    return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

static int read_nodes(tst_t *t, uint32_t count, cache_reader_t *r, tst_value_reader read_value)
{
    pending_stack s = {0};
    uint32_t read = 0;
    int rc = push(&s, (pending){0, NULL, &t->root});
    while (rc == 0 && s.count > 0) {
        pending p = s.items[--s.count];
        if (p.is_value) {
            uintptr_t value = 0;
            rc = read_value(r, &value);
            if (rc == 0)
                ((tst_node_t *)p.node)->u.value = value;
            continue;
        }
        if (read == count) {
            rc = 22; /* more nodes than the dump said */
            break;
        }
        unsigned char b[TST_NODE_RECORD];
        rc = cache_read(r, b, sizeof b);
        if (rc != 0)
            break;
        tst_node_t *n = tst_alloc_node(t);
        if (!n) {
            rc = 12;
            break;
        }
        ++read;
        *p.link = n;
        n->ch = (int32_t)le32(b);
        uint32_t eq = le32(b + 4), lo = le32(b + 8), hi = le32(b + 12);
        if (hi)
            rc = push(&s, (pending){0, NULL, &n->hi});
        /* The equal word of an end-of-word node says nothing the value record does not. */
        if (rc == 0 && n->ch == 0)
            rc = push(&s, (pending){1, n, NULL});
        else if (rc == 0 && eq)
            rc = push(&s, (pending){0, NULL, &n->u.eq});
        if (rc == 0 && lo)
            rc = push(&s, (pending){0, NULL, &n->lo});
    }
    if (rc == 0 && read != count)
        rc = 22;
    free(s.items);
    return rc;
}

int tst_read(tst_t **out, cache_reader_t *r, tst_value_reader read_value, tst_destructor destroy)
{
    *out = NULL;
    uint32_t magic, flags, count;
    if (cache_read_u32(r, &magic) != 0 || cache_read_u32(r, &flags) != 0 || cache_read_u32(r, &count) != 0)
        return 5;
    if (magic != TST_DUMP_MAGIC || flags != TST_FLAG_UTF8)
        return 22;
    if ((uint64_t)count * TST_NODE_RECORD > cache_reader_left(r))
        return 22;
    tst_t *t = tst_create(flags);
    if (!t)
        return 12;
    int rc = count > 0 ? read_nodes(t, count, r, read_value) : 0;
    if (rc != 0) {
        tst_free(t, destroy);
        return rc;
    }
    *out = t;
    return 0;
}
