/*
 * Ternary search trees over an arena of nodes.
 *
 * A key is read through a key reader that stops after TST_MAX_KEY_CHARS characters, so a
 * 100,000-character "word" from a song text costs no more than a word of 64 characters. Walks
 * that branch (near lookup, visiting a subtree) keep their pending nodes on a stack of their own
 * that lives on the heap once it outgrows a small local array: a tree's lo and hi chains can be
 * as long as the number of distinct characters at one place of the keys.
 */
#include "tst.h"

#include "tstunicode.h"

#include <stdlib.h>
#include <string.h>

#define BLOCK_BYTES 65520

struct tst_block {
    tst_block_t *next;
    uint32_t capacity; /* nodes */
    uint32_t used;     /* nodes */
    tst_node_t nodes[];
};

#define NODES_PER_BLOCK ((BLOCK_BYTES - sizeof(tst_block_t)) / sizeof(tst_node_t))

/* --- keys ------------------------------------------------------------------------------------ */

typedef struct key_reader {
    const char *p;
    uint32_t left; /* characters still allowed */
} key_reader;

static key_reader key_start(const char *key)
{
    key_reader k = {key, TST_MAX_KEY_CHARS};
    return k;
}

/* The character at the reader (0 at the end or past the cap); *after is where it ends. */
static int32_t key_peek(const tst_t *t, const key_reader *k, const char **after)
{
    const char *p = k->p;
    int32_t c = 0;
    if (k->left > 0)
        c = (t->flags & TST_FLAG_UTF8) ? tst_utf8_next(&p) : tst_byte_next(&p);
    *after = p;
    return c;
}

/* Moves past a character that key_peek gave; the end of the key is never passed. */
static void key_consume(key_reader *k, int32_t c, const char *after)
{
    if (c != 0) {
        k->p = after;
        k->left--;
    }
}

/* Characters left in the reader, counting no further than limit + 1. */
static uint32_t key_remaining(const tst_t *t, key_reader k, uint32_t limit)
{
    uint32_t n = 0;
    const char *after;
    while (n <= limit) {
        int32_t c = key_peek(t, &k, &after);
        if (c == 0)
            break;
        key_consume(&k, c, after);
        ++n;
    }
    return n;
}

size_t tst_key_len(const tst_t *t, const char *key)
{
    return key_remaining(t, key_start(key), TST_MAX_KEY_CHARS);
}

/* --- a stack of pending walk frames ---------------------------------------------------------- */

#define LOCAL_FRAMES 64

typedef struct frame_stack {
    void *frames;
    size_t size; /* bytes of one frame */
    size_t count;
    size_t cap;
    void *local;
} frame_stack;

static void stack_init(frame_stack *s, void *local, size_t frame_size)
{
    s->frames = local;
    s->local = local;
    s->size = frame_size;
    s->count = 0;
    s->cap = LOCAL_FRAMES;
}

static int stack_push(frame_stack *s, const void *frame)
{
    if (s->count == s->cap) {
        if (s->cap > SIZE_MAX / 2 / s->size)
            return -1;
        size_t cap = s->cap * 2;
        void *grown;
        if (s->frames == s->local) {
            grown = malloc(cap * s->size);
            if (grown)
                memcpy(grown, s->frames, s->count * s->size);
        } else {
            grown = realloc(s->frames, cap * s->size);
        }
        if (!grown)
            return -1;
        s->frames = grown;
        s->cap = cap;
    }
    memcpy((char *)s->frames + s->count * s->size, frame, s->size);
    s->count++;
    return 0;
}

static void *stack_top(frame_stack *s)
{
    return (char *)s->frames + (s->count - 1) * s->size;
}

static void stack_free(frame_stack *s)
{
    if (s->frames != s->local)
        free(s->frames);
}

/* --- arena ----------------------------------------------------------------------------------- */

tst_node_t *tst_alloc_node(tst_t *t)
{
    tst_block_t *b = t->arena;
    if (!b || b->used == b->capacity) {
        b = malloc(BLOCK_BYTES);
        if (!b)
            return NULL;
        b->next = t->arena;
        b->capacity = (uint32_t)NODES_PER_BLOCK;
        b->used = 0;
        t->arena = b;
    }
    tst_node_t *n = &b->nodes[b->used++];
    memset(n, 0, sizeof *n);
    t->node_count++;
    return n;
}

/* --- the tree -------------------------------------------------------------------------------- */

tst_t *tst_create(uint32_t flags)
{
    tst_t *t = calloc(1, sizeof *t);
    if (t)
        t->flags = flags;
    return t;
}

uintptr_t *tst_insert_slot(tst_t *t, const char *key)
{
    key_reader k = key_start(key);
    const char *after;
    int32_t c = key_peek(t, &k, &after);
    tst_node_t **link = &t->root;
    for (;;) {
        tst_node_t *n = *link;
        if (!n) {
            n = tst_alloc_node(t);
            if (!n)
                return NULL;
            n->ch = c;
            *link = n;
        }
        if (c < n->ch) {
            link = &n->lo;
        } else if (c > n->ch) {
            link = &n->hi;
        } else if (c != 0) {
            key_consume(&k, c, after);
            c = key_peek(t, &k, &after);
            link = &n->u.eq;
        } else {
            t->last_node = n;
            return &n->u.value;
        }
    }
}

int tst_insert(tst_t *t, const char *key, uintptr_t value, tst_merge_fn merge)
{
    uintptr_t *slot = tst_insert_slot(t, key);
    if (!slot)
        return 12;
    if (merge)
        return merge(slot, value);
    *slot = value;
    return 0;
}

static const tst_node_t *find_exact(const tst_t *t, const char *key)
{
    key_reader k = key_start(key);
    const char *after;
    int32_t c = key_peek(t, &k, &after);
    const tst_node_t *n = t->root;
    while (n) {
        if (c < n->ch) {
            n = n->lo;
        } else if (c > n->ch) {
            n = n->hi;
        } else if (c != 0) {
            key_consume(&k, c, after);
            c = key_peek(t, &k, &after);
            n = n->u.eq;
        } else {
            return n;
        }
    }
    return NULL;
}

typedef struct visit_frame {
    const tst_node_t *node;
    int lo_done;
} visit_frame;

int tst_visit_all(const tst_t *t, const tst_node_t *subtree, void *context, tst_visitor visitor)
{
    (void)t;
    if (!subtree)
        return 0;
    visit_frame local[LOCAL_FRAMES];
    frame_stack s;
    stack_init(&s, local, sizeof(visit_frame));
    visit_frame f = {subtree, 0};
    int rc = 0;
    if (stack_push(&s, &f) != 0)
        rc = TST_ENOMEM;
    while (rc == 0 && s.count > 0) {
        visit_frame *top = stack_top(&s);
        const tst_node_t *n = top->node;
        if (!top->lo_done) {
            top->lo_done = 1;
            if (n->lo) {
                f.node = n->lo;
                f.lo_done = 0;
                if (stack_push(&s, &f) != 0)
                    rc = TST_ENOMEM;
            }
            continue;
        }
        s.count--;
        /* hi goes below eq on the stack: the equal subtree (or the value) comes first. */
        if (n->hi) {
            f.node = n->hi;
            f.lo_done = 0;
            if (stack_push(&s, &f) != 0)
                rc = TST_ENOMEM;
        }
        if (n->ch == 0) {
            visitor(context, n->u.value);
        } else if (n->u.eq && rc == 0) {
            f.node = n->u.eq;
            f.lo_done = 0;
            if (stack_push(&s, &f) != 0)
                rc = TST_ENOMEM;
        }
    }
    stack_free(&s);
    return rc;
}

static int find_prefix(const tst_t *t, const char *key, void *context, tst_visitor visitor)
{
    key_reader k = key_start(key);
    const char *after;
    int32_t c = key_peek(t, &k, &after);
    const tst_node_t *n = t->root;
    const tst_node_t *subtree = NULL;
    size_t matched = 0;
    while (n) {
        if (c < n->ch) {
            n = n->lo;
        } else if (c > n->ch) {
            n = n->hi;
        } else {
            ++matched;
            if (c == 0)
                break;
            subtree = n->u.eq;
            key_consume(&k, c, after);
            c = key_peek(t, &k, &after);
            n = n->u.eq;
        }
    }
    if (!subtree || matched < tst_key_len(t, key))
        return 0;
    return tst_visit_all(t, subtree, context, visitor);
}

typedef struct near_frame {
    const tst_node_t *node;
    key_reader key;
    int d;
    int visit; /* 1: the node is a stored word within reach; hand its value out */
} near_frame;

static int find_near(const tst_t *t, const char *key, int distance, void *context, tst_visitor visitor)
{
    if (!t->root)
        return 0;
    near_frame local[LOCAL_FRAMES];
    frame_stack s;
    stack_init(&s, local, sizeof(near_frame));
    near_frame f = {t->root, key_start(key), distance, 0};
    int rc = stack_push(&s, &f) == 0 ? 0 : TST_ENOMEM;
    /*
     * Children are pushed in reverse (eq or the value, then hi, then lo) so that they come off
     * the stack as lo, hi, eq: the order of the plain recursive walk.
     */
    while (rc == 0 && s.count > 0) {
        near_frame cur = *(near_frame *)stack_top(&s);
        s.count--;
        if (cur.visit) {
            visitor(context, cur.node->u.value);
            continue;
        }
        const tst_node_t *n = cur.node;
        const char *after;
        int32_t c = key_peek(t, &cur.key, &after);
        int pushed = 0;
        if (n->ch != 0) {
            int d = c == n->ch ? cur.d : cur.d - 1;
            if (n->u.eq && d >= 0) {
                f.node = n->u.eq;
                f.key = cur.key;
                key_consume(&f.key, c, after);
                f.d = d;
                f.visit = 0;
                pushed |= stack_push(&s, &f);
            }
        } else if (key_remaining(t, cur.key, (uint32_t)cur.d) <= (uint32_t)cur.d) {
            f.node = n;
            f.key = cur.key;
            f.d = cur.d;
            f.visit = 1;
            pushed |= stack_push(&s, &f);
        }
        f.key = cur.key;
        f.d = cur.d;
        f.visit = 0;
        if (n->hi && (cur.d > 0 || c > n->ch)) {
            f.node = n->hi;
            pushed |= stack_push(&s, &f);
        }
        if (n->lo && (cur.d > 0 || c < n->ch)) {
            f.node = n->lo;
            pushed |= stack_push(&s, &f);
        }
        if (pushed)
            rc = TST_ENOMEM;
    }
    stack_free(&s);
    return rc;
}

int tst_find(const tst_t *t, const char *key, int mode, void *context, tst_visitor visitor)
{
    if (mode & TST_FIND_EXACT) {
        const tst_node_t *n = find_exact(t, key);
        if (!n)
            return 0;
        if (visitor)
            visitor(context, n->u.value);
        return 1;
    }
    if (mode & TST_FIND_PREFIX)
        return find_prefix(t, key, context, visitor);
    if (mode & TST_FIND_NEAR)
        return find_near(t, key, mode & TST_FIND_DISTANCE_MASK, context, visitor);
    return 0;
}

void tst_keep_value(uintptr_t value)
{
    (void)value;
}

void tst_free(tst_t *t, tst_destructor destructor)
{
    if (!t)
        return;
    /* Values are found by a walk over the blocks, not over the tree. */
    tst_block_t *b = t->arena;
    while (b) {
        for (uint32_t i = 0; i < b->used; ++i) {
            if (b->nodes[i].ch != 0)
                continue;
            if (destructor)
                destructor(b->nodes[i].u.value);
            else
                free((void *)b->nodes[i].u.value);
        }
        tst_block_t *next = b->next;
        free(b);
        b = next;
    }
    free(t);
}
