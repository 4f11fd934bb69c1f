/*
 * The alternates dictionary. Lines are read whole, however long: the file is UTF-8 and a line cut
 * into pieces would cut letters in two and make keys of the pieces.
 */
#define _POSIX_C_SOURCE 200809L

#include "alternates.h"

#include "qimplatform.h"
#include "tstunicode.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

/* Reads the alternates file line by line, upper-cases and splits each line into words, and stores
   under the line's first word a linked list of its other words in the tree. alternates_lookup
   turns a key's list into an array in file order, and alternates_free releases the tree with every
   list and word. A dictionary is loaded once, looked up any number of times, then freed. */
static const char utf8_bom[] = "\xEF\xBB\xBF";

/* Merge function of the tree: the new alternate goes to the head of the key's list. */
static int alternates_prepend(uintptr_t *stored, uintptr_t value)
{
    /* Each call links one node, which owns the word from here on; on failure the word is not
       linked and the caller must free it. */
    alternates_word_t *node = malloc(sizeof *node);
    if (!node)
        return 12;
    node->word = (char *)value;
    node->next = (alternates_word_t *)*stored;
    *stored = (uintptr_t)node;
    return 0;
}

/* Value destructor for tst_free: frees a key's whole list together with its words. */
static void alternates_free_list(uintptr_t value)
{
    alternates_word_t *node = (alternates_word_t *)value;
    while (node) {
        alternates_word_t *next = node->next;
        free(node->word);
        free(node);
        node = next;
    }
}

/* Line buffers of one load. */
typedef struct line_work {
    text_buf_t upper;
    text_buf_t words;
} line_work;

/* A line of fewer than two words adds nothing; for "X Y Z", Y and then Z are inserted under X, so
   X's list reads Z, Y. */
static int add_line(tst_t *tree, const char *line, line_work *w)
{
    if (platform_utf8_toupper(&w->upper, line) != 0)
        return 12;
    /* One slot more than the token limit, for the null that ends the token list. */
    const char *tokens[TEXT_TOKENS_MAX + 1];
    if (text_tokens(&w->words, w->upper.data, tokens) < 0)
        return 12;
    if (!tokens[0] || !tokens[1])
        return 0;
    for (int i = 1; tokens[i]; ++i) {
        /* Each alternate is copied because w->words is overwritten by the next line. */
        char *copy = strdup(tokens[i]);
        if (!copy)
            return 12;
        if (tst_insert(tree, tokens[0], (uintptr_t)copy, alternates_prepend) != 0) {
            free(copy);
            return 12;
        }
    }
    return 0;
}

int alternates_load(const char *filename, alternates_t **out)
{
    *out = NULL;
    FILE *file = platform_fopen(filename, "r");
    /* The fallback 5 covers an open that failed without setting errno. */
    if (!file)
        return errno != 0 ? errno : 5;
    alternates_t *d = calloc(1, sizeof *d);
    tst_t *tree = tst_create(TST_FLAG_UTF8);
    line_work w = {{0}, {0}};
    char *line = NULL;
    size_t cap = 0;
    /* A failed allocation skips the loop but still passes through the shared cleanup below. */
    int rc = (d && tree) ? 0 : 12;
    int first = 1;
    while (rc == 0) {
        long n = platform_read_line(&line, &cap, file);
        if (n < 0) {
            /* -1 means end of file, which is success; any other negative result carries an error
               code, so -5 becomes 5. */
            rc = n == -1 ? 0 : -(int)n;
            break;
        }
        const char *text = line;
        /* Only the first line is checked for the leading mark; later lines beginning with the same
           bytes are kept as read. */
        if (first && strncmp(text, utf8_bom, 3) == 0)
            text += 3;
        first = 0;
        rc = add_line(tree, text, &w);
    }
    free(line);
    text_buf_free(&w.upper);
    text_buf_free(&w.words);
    fclose(file);
    if (rc != 0) {
        /* Any failure frees the partly built tree with every list added so far, so *out stays
           null. */
        tst_free(tree, alternates_free_list);
        free(d);
        return rc;
    }
    d->tree = tree;
    *out = d;
    return 0;
}

static void take_list(void *context, uintptr_t value)
{
    *(const alternates_word_t **)context = (const alternates_word_t *)value;
}

int alternates_lookup(const alternates_t *d, const char *word, const char ***out)
{
    *out = NULL;
    if (!d)
        return 0;
    const alternates_word_t *list = NULL;
    /* A key whose stored list is null gives no array, just like a missing key. */
    if (!tst_find(d->tree, word, TST_FIND_EXACT, &list, take_list) || !list)
        return 0;
    size_t n = 0;
    for (const alternates_word_t *a = list; a; a = a->next)
        ++n;
    const char **array = malloc((n + 1) * sizeof *array);
    if (!array)
        return 12;
    /* The list is newest first; the array gives the file's order. */
    array[n] = NULL;
    /* Filling from the end undoes the newest-first order: for the list Z, Y the array is {Y, Z,
       NULL}. */
    for (const alternates_word_t *a = list; a; a = a->next)
        array[--n] = a->word;
    *out = array;
    return 0;
}

void alternates_free(alternates_t **d)
{
    /* Does nothing when *d is already null, so a second call is harmless. */
    if (!*d)
        return;
    tst_free((*d)->tree, alternates_free_list);
    free(*d);
    *d = NULL;
}
