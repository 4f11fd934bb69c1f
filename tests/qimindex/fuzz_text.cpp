// Fuzz target: any bytes as a song text, through everything a text meets on its way into the
// index (upper-casing, normalising, splitting, the UTF-8 reader, the search tree) and back out
// (exact, prefix and near lookups of every stored word).
#include "qimplatform.h"
#include "tst.h"
#include "tstunicode.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// Well-formed UTF-8 without surrogates: what the upper-casing must always give.
bool valid_utf8(const std::string &s)
{
    size_t i = 0;
    while (i < s.size()) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size())
            return false;
        uint32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (size_t k = 1; k < n; ++k) {
            unsigned char c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        static const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < smallest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n;
    }
    return true;
}

void count_value(void *context, uintptr_t)
{
    ++*static_cast<size_t *>(context);
}

void check_reader(const char *text, size_t len)
{
    const char *p = text;
    size_t count = 0;
    for (;;) {
        const char *before = p;
        int32_t c = tst_utf8_next(&p);
        check(p >= before && p - before <= 4 && p <= text + len);
        check(c != 0 || p == before); /* 0 only at the end of the text */
        if (c == 0 && p == before)
            break;
        check(c >= 0 && c <= 0x1FFFFF);
        ++count;
    }
    check(p == text + len || *p == '\0');
    (void)count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string input(reinterpret_cast<const char *>(data), size);
    const char *text = input.c_str(); // up to the first NUL, as the library sees texts
    size_t len = std::strlen(text);
    check_reader(text, len);

    text_buf_t upper = {}, words = {}, normal = {};
    check(text_normalize(&normal, text) == 0);
    check(normal.len <= 2 * len && std::strlen(normal.data) == normal.len);

    check(platform_utf8_toupper(&upper, text) == 0);
    std::string upper_text(upper.data, upper.len);
    check(std::strlen(upper.data) == upper.len);
    check(valid_utf8(upper_text));

    // Upper-cased texts (queries, artists) and raw ones straight from the database both split.
    std::vector<std::string> split; // the upper-cased text's words, for the tree below
    for (const char *source : {text, static_cast<const char *>(upper.data)}) {
        int count = text_split(&words, source);
        check(count >= 0);
        split.clear();
        for (const char *w = text_first_word(&words); w; w = text_next_word(&words, w)) {
            check(*w != '\0');
            check(std::strpbrk(w, "\t\n\r ()-,/") == nullptr);
            split.emplace_back(w);
        }
        check(static_cast<int>(split.size()) == count);
    }

    const char *tokens[TEXT_TOKENS_MAX + 1];
    check(text_tokens(&words, text, tokens) >= 0);
    int t = 0;
    while (tokens[t])
        ++t;
    check(t <= TEXT_TOKENS_MAX);

    tst_t *tree = tst_create(TST_FLAG_UTF8);
    check(tree != nullptr);
    if (split.size() > 64)
        split.resize(64);
    for (const auto &w : split)
        check(tst_insert(tree, w.c_str(), 0, nullptr) == 0);
    for (const auto &w : split) {
        size_t found = 0;
        check(tst_find(tree, w.c_str(), TST_FIND_EXACT, &found, count_value) == 1 && found == 1);
        found = 0;
        check(tst_find(tree, w.c_str(), TST_FIND_PREFIX, &found, count_value) == 0 && found >= 1);
        for (int d = 0; d <= 3; ++d) {
            found = 0;
            check(tst_find(tree, w.c_str(), TST_FIND_NEAR | d, &found, count_value) == 0 && found >= 1);
        }
        check(tst_key_len(tree, w.c_str()) <= TST_MAX_KEY_CHARS);
    }
    // The raw text as a key (invalid bytes and all).
    check(tst_insert(tree, text, 0, nullptr) == 0);
    size_t found = 0;
    check(tst_find(tree, text, TST_FIND_EXACT, &found, count_value) == 1);
    tst_free(tree, tst_keep_value);

    text_buf_free(&upper);
    text_buf_free(&words);
    text_buf_free(&normal);
    return 0;
}
