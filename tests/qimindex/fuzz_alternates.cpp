// Fuzz target: any bytes as an alternates file ("alternate.txt"), read into the dictionary, and
// every word of its first line looked up.
#include "alternates.h"
#include "qimplatform.h"
#include "tstunicode.h"
#include "../support/temp_path.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// One file per process, rewritten for every input and removed at exit. The name lives in a plain
// array: a static object with a destructor could be gone before the removal runs.
char input_file[4096];

void remove_input_file()
{
    std::remove(input_file);
}

const char *input_path()
{
    static const bool made = [] {
        const std::string pattern = qimtest::tempPattern("qimindex-fuzz-alternates");
        check(pattern.size() < sizeof input_file);
        std::memcpy(input_file, pattern.c_str(), pattern.size() + 1);
        int fd = mkstemp(input_file);
        check(fd >= 0);
        close(fd);
        check(std::atexit(remove_input_file) == 0);
        return true;
    }();
    (void)made;
    return input_file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::FILE *f = std::fopen(input_path(), "wb");
    check(f != nullptr);
    check(std::fwrite(data, 1, size, f) == size);
    check(std::fclose(f) == 0);

    alternates_t *d = nullptr;
    check(alternates_load(input_path(), &d) == 0 && d != nullptr);
    std::string first(reinterpret_cast<const char *>(data), size);
    first = first.substr(0, first.find('\n'));
    text_buf_t upper = {}, buf = {};
    const char *words[TEXT_TOKENS_MAX + 1];
    if (platform_utf8_toupper(&upper, first.c_str()) == 0 && text_tokens(&buf, upper.data, words) >= 0) {
        for (int i = 0; words[i]; ++i) {
            const char **alternates = nullptr;
            check(alternates_lookup(d, words[i], &alternates) == 0);
            for (int k = 0; alternates && alternates[k]; ++k)
                check(alternates[k][0] != '\0');
            std::free(alternates);
        }
    }
    text_buf_free(&upper);
    text_buf_free(&buf);
    alternates_free(&d);
    check(d == nullptr);
    return 0;
}
