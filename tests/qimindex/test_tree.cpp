// Ternary search trees: the classic cases, a randomised comparison with a brute-force model,
// and the shapes and keys that would exhaust a recursive walk.
#include "tst.h"

#include "tstunicode.h"
#include "text_helpers.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using Values = std::vector<uintptr_t>;

// Callback for tst_find and tst_visit_all: the context is a Values vector, and each value is
// appended in the order the tree reports it, so the tests can check visiting order as well as
// content.
void collect(void *context, uintptr_t value)
{
    static_cast<Values *>(context)->push_back(value);
}

// Owns one tst_t for the length of a test and frees it with tst_keep_value on destruction; copying
// is deleted so the tree is freed exactly once.
class Tree {
public:
    explicit Tree(uint32_t flags = TST_FLAG_UTF8) : t_(tst_create(flags)) {}
    ~Tree() { tst_free(t_, tst_keep_value); }
    Tree(const Tree &) = delete;
    Tree &operator=(const Tree &) = delete;

    tst_t *get() { return t_; }
    // Passes no merge function, so a second insert of the same key replaces its value, as
    // MergeSeesTheStoredValue shows.
    void insert(const std::string &key, uintptr_t value) { ASSERT_EQ(tst_insert(t_, key.c_str(), value, nullptr), 0); }
    // When result is given, it receives tst_find's return value, which the exact-match tests
    // expect to be 1 when the key is found and 0 when it is not.
    Values find(const std::string &key, int mode, int *result = nullptr) const
    {
        Values out;
        int r = tst_find(t_, key.c_str(), mode, &out, collect);
        if (result)
            *result = r;
        return out;
    }
    // Near searches are compared after sorting because these tests check which values they report,
    // not the order.
    Values sorted_find(const std::string &key, int mode) const
    {
        Values v = find(key, mode);
        std::sort(v.begin(), v.end());
        return v;
    }

private:
    tst_t *t_;
};

TEST(Tree, ExactFindsOnlyTheWholeKey)
{
    Tree t;
    t.insert("ABC", 1);
    t.insert("AB", 2);
    int found = 0;
    EXPECT_EQ(t.find("AB", TST_FIND_EXACT, &found), Values{2});
    EXPECT_EQ(found, 1);
    EXPECT_EQ(t.find("ABC", TST_FIND_EXACT), Values{1});
    EXPECT_TRUE(t.find("A", TST_FIND_EXACT, &found).empty());
    EXPECT_EQ(found, 0);
    EXPECT_TRUE(t.find("ABCD", TST_FIND_EXACT).empty());
    EXPECT_TRUE(t.find("", TST_FIND_EXACT).empty());
    EXPECT_EQ(t.get()->node_count, 5u) << "A, B, C and the two ends: AB shares A and B";
}

TEST(Tree, PrefixVisitsTheKeyAndItsContinuationsInOrder)
{
    Tree t;
    t.insert("AC", 4);
    t.insert("ABD", 3);
    t.insert("AB", 1);
    t.insert("ABC", 2);
    // Values come back in ascending key order, with the key itself before its continuations,
    // whatever the insertion order: AB(1), ABC(2), ABD(3), and AC(4) last for "A".
    EXPECT_EQ(t.find("AB", TST_FIND_PREFIX), (Values{1, 2, 3}));
    EXPECT_EQ(t.find("A", TST_FIND_PREFIX), (Values{1, 2, 3, 4}));
    EXPECT_EQ(t.find("ABC", TST_FIND_PREFIX), (Values{2}));
    EXPECT_TRUE(t.find("AX", TST_FIND_PREFIX).empty());
    EXPECT_TRUE(t.find("ABCD", TST_FIND_PREFIX).empty());

    // A single key whose second character has no siblings, so the mismatch at X meets only empty
    // lo/hi links.
    Tree u;
    u.insert("AB", 1);
    EXPECT_TRUE(u.find("AX", TST_FIND_PREFIX).empty());
}

TEST(Tree, NearCountsMismatchesAndExtraCharacters)
{
    Tree t;
    const char *words[] = {"LOVE", "LIVE", "LOVER", "LOVERS", "OLVE", "LOV", "LO", "DOVE", "LAVA"};
    for (uintptr_t i = 0; i < sizeof words / sizeof *words; ++i)
        t.insert(words[i], i);
    auto names = [&](const Values &v) {
        std::vector<std::string> out;
        for (uintptr_t i : v)
            out.push_back(words[i]);
        std::sort(out.begin(), out.end());
        return out;
    };
    using S = std::vector<std::string>;
    // Distance is the number of differing positions plus the length difference. For LOVE: LOVER
    // and LOV differ by one length, DOVE and LIVE by one letter, all 1. OLVE, LAVA, LO and LOVERS
    // each come to 2, so they appear only at distance 2.
    EXPECT_EQ(names(t.find("LOVE", TST_FIND_NEAR | 1)), (S{"DOVE", "LIVE", "LOV", "LOVE", "LOVER"}));
    EXPECT_EQ(names(t.find("LOVE", TST_FIND_NEAR | 0)), (S{"LOVE"}));
    EXPECT_EQ(names(t.find("LOVE", TST_FIND_NEAR | 2)),
              (S{"DOVE", "LAVA", "LIVE", "LO", "LOV", "LOVE", "LOVER", "LOVERS", "OLVE"}));
    EXPECT_TRUE(t.find("ZZZZZZ", TST_FIND_NEAR | 1).empty());
}

// The merge callback has no context argument, so it reports through globals; merge_old starts at
// 99 so the test can tell that the first call really saw 0.
int merges = 0;
uintptr_t merge_old = 99;
// Adds the new value into the stored slot and returns 0, which tst_insert passes back here as its
// result.
int sum_merge(uintptr_t *stored, uintptr_t value)
{
    ++merges;
    merge_old = *stored;
    *stored += value;
    return 0;
}

TEST(Tree, MergeSeesTheStoredValue)
{
    Tree t;
    merges = 0;
    // Traced: the new key's slot starts at 0 and becomes 5, then the second insert finds 5 and
    // makes 5 + 7 = 12.
    ASSERT_EQ(tst_insert(t.get(), "KEY", 5, sum_merge), 0);
    EXPECT_EQ(merge_old, 0u) << "a new key merges with 0";
    ASSERT_EQ(tst_insert(t.get(), "KEY", 7, sum_merge), 0);
    EXPECT_EQ(merge_old, 5u);
    EXPECT_EQ(merges, 2);
    EXPECT_EQ(t.find("KEY", TST_FIND_EXACT), Values{12});

    // Without a merge function the value is replaced; the slot stays where it was.
    uintptr_t *slot = tst_insert_slot(t.get(), "KEY");
    // The slot pointer is taken before the replacing insert; reading it afterwards shows the value
    // was rewritten in the same node, and that this node, the key's end node with ch 0, is the
    // last node touched.
    ASSERT_NE(slot, nullptr);
    t.insert("KEY", 3);
    EXPECT_EQ(*slot, 3u);
    EXPECT_EQ(t.get()->last_node->ch, 0);
}

TEST(Tree, EmptyTreeFindsNothing)
{
    Tree t;
    for (int mode : {TST_FIND_EXACT, TST_FIND_PREFIX, TST_FIND_NEAR | 3})
        EXPECT_TRUE(t.find("ANY", mode).empty());
    // The null context would crash collect if it were ever called, so a result of 0 here also
    // shows that an empty root visits nothing.
    EXPECT_EQ(tst_visit_all(t.get(), t.get()->root, nullptr, collect), 0);
    EXPECT_EQ(t.get()->node_count, 0u);
}

TEST(Tree, ByteModeComparesSignedBytes)
{
    // Flags 0 is byte mode: each byte is its own character, so the two-byte sequences below are
    // two-character keys.
    Tree t(0);
    t.insert("\xD0\xAF", 1); // two characters here
    t.insert("\xD0\xB0", 2);
    EXPECT_EQ(tst_key_len(t.get(), "\xD0\xAF"), 2u);
    EXPECT_EQ(t.find("\xD0\xAF", TST_FIND_EXACT), Values{1});
    // Only the second byte differs between D0 AE and either stored key, so both are within
    // distance 1.
    EXPECT_EQ(t.sorted_find("\xD0\xAE", TST_FIND_NEAR | 1), (Values{1, 2}));
    // In byte mode a lone 0xD0 is a complete character, so it is a prefix of both keys.
    EXPECT_EQ(t.find("\xD0", TST_FIND_PREFIX), (Values{1, 2}));
}

// --- keys that would have overrun the stack or the key buffers ------------------------------

using qimtest::repeat;

// Keys keep only their first 64 characters: 64 character nodes plus one end node give 65. Queries
// are capped the same way, so 65 characters still match, 63 do not, and near search with 3 allows
// 61 (three missing) but not 60.
TEST(Tree, KeysAreCappedAtSixtyFourCharacters)
{
    Tree t;
    const std::string ya = "\xD0\xAF";
    std::string huge = repeat(ya, 100000); // a 100,000-character "word" from lyrics
    t.insert(huge, 1);
    EXPECT_EQ(t.get()->node_count, 65u);
    EXPECT_EQ(tst_key_len(t.get(), huge.c_str()), 64u);
    EXPECT_EQ(t.find(huge, TST_FIND_EXACT), Values{1});
    EXPECT_EQ(t.find(repeat(ya, 64), TST_FIND_EXACT), Values{1}) << "the same key after the cap";
    EXPECT_EQ(t.find(repeat(ya, 65), TST_FIND_EXACT), Values{1});
    EXPECT_TRUE(t.find(repeat(ya, 63), TST_FIND_EXACT).empty());
    EXPECT_EQ(t.find(huge, TST_FIND_PREFIX), Values{1});
    EXPECT_EQ(t.find(repeat(ya, 10), TST_FIND_PREFIX), Values{1});
    EXPECT_EQ(t.find(huge, TST_FIND_NEAR | 3), Values{1});
    EXPECT_EQ(t.find(repeat(ya, 61), TST_FIND_NEAR | 3), Values{1});
    EXPECT_TRUE(t.find(repeat(ya, 60), TST_FIND_NEAR | 3).empty());

    // Two words that differ only after the cap are one key: the second replaces the value.
    t.insert(repeat(ya, 64) + "A", 2);
    EXPECT_EQ(t.find(huge, TST_FIND_EXACT), Values{2});
    // Replacing the value adds no node, since the capped key is unchanged.
    EXPECT_EQ(t.get()->node_count, 65u);

    // A key cut inside a letter is capped at a character boundary: the lone lead byte is one
    // character, so the 64th character of the key stays whole.
    std::string cut = repeat("A", 63) + "\xD0";
    // 63 ASCII letters and a lone lead byte make exactly 64 characters.
    t.insert(cut, 3);
    // Appending 0xAF turns the 64th character into Я, one character that differs from the lone
    // 0xD0.
    EXPECT_EQ(t.find(cut + "\xAF", TST_FIND_EXACT), Values{}) << "Я is another character than a lone 0xD0";
    // The 65-character query is capped back to the stored 64.
    EXPECT_EQ(t.find(cut + "B", TST_FIND_EXACT), Values{3});
}

// tst_utf8_put writes at most four bytes and advances p; the zero-filled buffer ends the string
// right after them.
std::string encode(int32_t cp)
{
    char buf[8] = {};
    char *p = buf;
    tst_utf8_put(&p, cp);
    return buf;
}

// Runs f on a thread whose stack is far too small for a recursive walk of a deep tree.
template <typename F> void on_small_stack(F f)
{
    // A 256 KiB stack; the captureless lambda converts to the function pointer pthread_create
    // needs, and f stays alive because the thread is joined before returning.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    auto run = [](void *arg) -> void * {
        (*static_cast<F *>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, &f), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// Every key one character, in order: a chain of 20,000 nodes along hi (or lo), as deep as the
// distinct characters at one place of the keys.
void check_long_chain(bool ascending)
{
    // Code points 0x100 to 0x100 + 19999 = 0x4E1F are all distinct and each key is one character,
    // so every node is a sibling at the first level.
    const int n = 20000;
    Tree t;
    std::vector<std::string> keys;
    for (int i = 0; i < n; ++i) {
        int rank = ascending ? i : n - 1 - i;
        keys.push_back(encode(0x100 + rank));
        t.insert(keys.back(), static_cast<uintptr_t>(rank));
    }
    // The last inserted key sits at the far end of the chain, so each search for it walks all
    // 20,000 nodes.
    const std::string &last = keys.back();
    on_small_stack([&] {
        EXPECT_EQ(t.find(last, TST_FIND_EXACT).size(), 1u);
        EXPECT_EQ(t.find(last, TST_FIND_PREFIX).size(), 1u);

        Values all;
        EXPECT_EQ(tst_visit_all(t.get(), t.get()->root, &all, collect), 0);
        EXPECT_EQ(all.size(), static_cast<size_t>(n));
        // Ranks rise with code point, so an in-order visit yields the values sorted.
        EXPECT_TRUE(std::is_sorted(all.begin(), all.end())) << "ascending key order";

        // Every one-character key differs from last in at most one position, so all n are within
        // distance 1 and only last itself is within 0.
        EXPECT_EQ(t.find(last, TST_FIND_NEAR | 1).size(), static_cast<size_t>(n));
        EXPECT_EQ(t.find(last, TST_FIND_NEAR | 0).size(), 1u);

        // Two-character keys below every chain node make the near walk branch at each one.
        EXPECT_EQ(t.find(last + "A", TST_FIND_NEAR | 1).size(), 1u);
    });
}

TEST(Tree, LongChainsNeedNoRecursion)
{
    check_long_chain(true);
    check_long_chain(false);
}

// --- a randomised comparison with a brute-force model ---------------------------------------

struct Token {
    // Pairs a UTF-8 encoding with its code point, so the tree receives bytes while the model
    // compares code points.
    const char *bytes;
    int32_t cp;
};
// One- to four-byte characters, so byte and character lengths differ; the first three are ASCII
// and are used for the first two positions of each word.
const Token alphabet[] = {
    {"A", 0x41}, {"B", 0x42}, {"C", 0x43}, {"\xC3\x89", 0xC9}, {"\xD0\xAF", 0x42F},
    {"\xE2\x82\xAC", 0x20AC}, {"\xF0\x9F\x98\x80", 0x1F600},
};
constexpr size_t alphabet_size = sizeof alphabet / sizeof *alphabet;

using Key = std::vector<int32_t>;

struct Word {
    std::string bytes;
    Key key; // capped as the tree caps it
};

// All tokens go into the bytes, but the key stops at TST_MAX_KEY_CHARS, so two words equal up to
// the cap share one model entry exactly as they share one tree key.
Word make_word(const std::vector<size_t> &tokens)
{
    Word w;
    for (size_t t : tokens) {
        w.bytes += alphabet[t].bytes;
        if (w.key.size() < TST_MAX_KEY_CHARS)
            w.key.push_back(alphabet[t].cp);
    }
    return w;
}

// Mirrors the tree's near distance, e.g. {A,B,C} against {A,X}: one mismatch plus one extra
// character gives 2.
size_t distance(const Key &a, const Key &b)
{
    size_t common = std::min(a.size(), b.size());
    size_t d = std::max(a.size(), b.size()) - common;
    for (size_t i = 0; i < common; ++i)
        d += a[i] != b[i];
    return d;
}

bool has_prefix(const Key &word, const Key &prefix)
{
    return prefix.size() <= word.size() && std::equal(prefix.begin(), prefix.end(), word.begin());
}

class Randomized {
public:
    explicit Randomized(uint32_t seed) : rng_(seed) {}

    // About 3 in 100 words get 60 to 69 tokens so that they straddle the 64-character cap; the
    // rest get 1 to 7.
    std::vector<size_t> random_tokens()
    {
        size_t len;
        uint32_t r = rng_() % 100;
        if (r < 3)
            len = 60 + rng_() % 10; // around the cap
        else
            len = 1 + rng_() % 7;
        // A small alphabet early in the word makes shared prefixes and near neighbours common.
        std::vector<size_t> tokens;
        for (size_t i = 0; i < len; ++i)
            tokens.push_back(rng_() % (i < 2 ? 3 : alphabet_size));
        return tokens;
    }

    // tokens must not be empty because positions are taken modulo its size; the pop case keeps at
    // least one token.
    std::vector<size_t> mutate(std::vector<size_t> tokens)
    {
        switch (rng_() % 4) {
        case 0:
            tokens[rng_() % tokens.size()] = rng_() % alphabet_size;
            break;
        case 1:
            tokens.push_back(rng_() % alphabet_size);
            break;
        case 2:
            if (tokens.size() > 1)
                tokens.pop_back();
            break;
        default:
            tokens[rng_() % tokens.size()] = rng_() % alphabet_size;
            tokens[rng_() % tokens.size()] = rng_() % alphabet_size;
            break;
        }
        return tokens;
    }

    uint32_t next() { return rng_(); }

private:
    std::mt19937 rng_;
};

TEST(TreeProperty, AgreesWithABruteForceModel)
{
    // A fixed seed makes every failure repeatable.
    Randomized r(20240611);
    size_t cases = 0;
    for (int round = 0; round < 120; ++round) {
        Tree t;
        // A later insert of the same capped key overwrites the model entry, just as the tree
        // replaces the value.
        std::map<Key, uintptr_t> model; // capped key -> latest value
        std::vector<std::vector<size_t>> stored;
        size_t n = 20 + r.next() % 250;
        for (size_t i = 0; i < n; ++i) {
            auto tokens = r.random_tokens();
            Word w = make_word(tokens);
            // With i below 270, the values are unique within a round and never 0.
            uintptr_t value = round * 1000 + i + 1;
            t.insert(w.bytes, value);
            model[w.key] = value;
            stored.push_back(tokens);
        }
        for (int q = 0; q < 25; ++q) {
            std::vector<size_t> tokens;
            // Queries are a stored word, a mutated neighbour of one, or a fresh random word, so
            // hits, near misses and misses all occur.
            switch (r.next() % 3) {
            case 0:
                tokens = stored[r.next() % stored.size()];
                break;
            case 1:
                tokens = r.mutate(stored[r.next() % stored.size()]);
                break;
            default:
                tokens = r.random_tokens();
                break;
            }
            Word w = make_word(tokens);

            Values want_exact, want_prefix;
            auto it = model.find(w.key);
            if (it != model.end())
                want_exact.push_back(it->second);
            for (const auto &[key, value] : model)
                if (has_prefix(key, w.key))
                    want_prefix.push_back(value); // map order: ascending key order

            // Starting at -1 catches a find that never writes its result.
            int found = -1;
            EXPECT_EQ(t.find(w.bytes, TST_FIND_EXACT, &found), want_exact) << w.bytes;
            EXPECT_EQ(found, want_exact.empty() ? 0 : 1);
            EXPECT_EQ(t.find(w.bytes, TST_FIND_PREFIX), want_prefix) << w.bytes;
            cases += 2;

            for (int d = 0; d <= 3; ++d) {
                Values want;
                for (const auto &[key, value] : model)
                    if (distance(key, w.key) <= static_cast<size_t>(d))
                        want.push_back(value);
                std::sort(want.begin(), want.end());
                EXPECT_EQ(t.sorted_find(w.bytes, TST_FIND_NEAR | d), want) << w.bytes << " distance " << d;
                ++cases;
            }
        }
        // Stops after the first failing round to keep the output short.
        if (HasFailure())
            break;
    }
    // 120 rounds of 25 queries with 6 checks each come to 18,000, unless a failure ends the loop
    // early.
    EXPECT_GE(cases, 10000u);
}

} // namespace
