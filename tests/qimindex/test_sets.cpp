// Song-number sets, bit sets and the integer hash table.
#include "bitset.h"
#include "hashtable.h"
#include "tstset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>
#include <vector>

namespace {

std::vector<uint32_t> values_of(tstset_t s)
{
    std::vector<uint32_t> out;
    // Indexes 0 .. count-1 of a set read back in stored order.
    for (uint32_t i = 0; i < tstset_count(s); ++i)
        out.push_back(tstset_get(s, i));
    return out;
}

TEST(SongSet, SingleFormBecomesASortedArray)
{
    tstset_t s = tstset_single(9);
    EXPECT_TRUE(TSTSET_IS_SINGLE(s));
    // 19 is the handle of the single-element set holding 9.
    EXPECT_EQ(s, 19u);
    EXPECT_EQ(tstset_count(s), 1u);
    EXPECT_EQ(tstset_get(s, 0), 9u);

    ASSERT_EQ(tstset_insert(&s, 9), 0);
    EXPECT_EQ(s, 19u) << "the same value leaves the single form as it is";

    ASSERT_EQ(tstset_insert(&s, 7), 0);
    ASSERT_FALSE(TSTSET_IS_SINGLE(s));
    EXPECT_EQ(values_of(s), (std::vector<uint32_t>{7, 9}));
    // The second value turns the single form into an array of capacity 2.
    EXPECT_EQ(TSTSET_ARRAY(s)->capacity, 2u);

    ASSERT_EQ(tstset_insert(&s, 9), 0);
    EXPECT_EQ(tstset_count(s), 2u) << "a present value is not added twice";

    ASSERT_EQ(tstset_insert(&s, 8), 0);
    EXPECT_EQ(TSTSET_ARRAY(s)->capacity, 4u) << "a full array doubles";
    EXPECT_EQ(values_of(s), (std::vector<uint32_t>{7, 8, 9}));

    // Indexes at or past the count read as 0.
    EXPECT_EQ(tstset_get(s, 3), 0u);
    EXPECT_EQ(tstset_get(s, 100), 0u);
    tstset_free(s);

    tstset_t none = 0;
    EXPECT_EQ(tstset_count(none), 0u);
    // An empty set is the handle 0, and inserting 0 into it stores 0 as a real element.
    ASSERT_EQ(tstset_insert(&none, 0), 0);
    EXPECT_EQ(values_of(none), (std::vector<uint32_t>{0}));
    tstset_free(none);
}

TEST(SongSet, LowerBoundAndOrder)
{
    tstset_t s = tstset_create(8);
    for (uint32_t v : {10u, 20u, 30u})
        ASSERT_EQ(tstset_insert(&s, v), 0);
    // Gives the first index in [from, to) whose value is not less than the key, so 31 gives 3 and
    // a range starting at 1 gives 1 for a key of 5.
    EXPECT_EQ(tstset_lower_bound(s, 0, 3, 5), 0u);
    EXPECT_EQ(tstset_lower_bound(s, 0, 3, 20), 1u);
    EXPECT_EQ(tstset_lower_bound(s, 0, 3, 21), 2u);
    EXPECT_EQ(tstset_lower_bound(s, 0, 3, 31), 3u);
    EXPECT_EQ(tstset_lower_bound(s, 1, 2, 5), 1u);
    EXPECT_LT(tstset_cmp(0, 0xFFFFFFFFu), 0) << "no wrap-around in the comparison";
    EXPECT_GT(tstset_cmp(0xFFFFFFFFu, 0), 0);
    EXPECT_EQ(tstset_cmp(5, 5), 0);
    tstset_free(s);
}

TEST(SongSet, MatchesASetModelInAnyInsertOrder)
{
    std::mt19937 rng(1234);
    for (int round = 0; round < 200; ++round) {
        tstset_t s = 0;
        std::set<uint32_t> model;
        // 1 to 300 inserts drawn from 0..499, so duplicates and every insert position occur.
        int n = 1 + static_cast<int>(rng() % 300);
        for (int i = 0; i < n; ++i) {
            uint32_t v = rng() % 500;
            ASSERT_EQ(tstset_insert(&s, v), 0);
            model.insert(v);
        }
        EXPECT_EQ(values_of(s), std::vector<uint32_t>(model.begin(), model.end()));
        tstset_free(s);
    }
}

TEST(BitSet, SetsCountsCombinesAndWalksInOrder)
{
    bitset_t *a = bitset_create(BITSET_SONG_BITS_MIN);
    bitset_t *b = bitset_create(BITSET_SONG_BITS_MIN);
    ASSERT_TRUE(a && b);
    // BITSET_SONG_BITS_MIN gives 262144 bits.
    EXPECT_EQ(a->size, 262144u);
    // An index at or past the size returns 0 and sets nothing.
    EXPECT_EQ(bitset_set(a, 262144), 0) << "beyond the size is ignored";
    EXPECT_EQ(bitset_set(a, 0xFFFFFFFFu), 0);
    EXPECT_EQ(bitset_count(a), 0u);

    for (uint32_t i : {0u, 31u, 32u, 1000u, 262143u})
        EXPECT_EQ(bitset_set(a, i), 1);
    for (uint32_t i : {31u, 1000u, 5u})
        bitset_set(b, i);
    EXPECT_EQ(bitset_count(a), 5u);

    std::vector<uint32_t> seen;
    auto collect = [](uint32_t i, void *acc) -> void * {
        static_cast<std::vector<uint32_t> *>(acc)->push_back(i);
        return acc;
    };
    // The callback receives the accumulator and returns it for the next call.
    bitset_for_each(a, &seen, collect);
    EXPECT_EQ(seen, (std::vector<uint32_t>{0, 31, 32, 1000, 262143}));

    bitset_t *c = bitset_create(BITSET_SONG_BITS_MIN);
    bitset_copy(c, a);
    bitset_and(c, b);
    seen.clear();
    bitset_for_each(c, &seen, collect);
    EXPECT_EQ(seen, (std::vector<uint32_t>{31, 1000}));

    bitset_or(c, b);
    EXPECT_EQ(bitset_count(c), 3u);
    EXPECT_TRUE(bitset_test(c, 5));
    EXPECT_FALSE(bitset_test(c, 6));
    EXPECT_FALSE(bitset_test(c, 262144));

    bitset_clear(c);
    EXPECT_EQ(bitset_count(c), 0u);
    bitset_free(a);
    bitset_free(b);
    bitset_free(c);

    // An argument of 3 gives 8 bits, so 7 is the last index that can be set.
    bitset_t *tiny = bitset_create(3);
    ASSERT_TRUE(tiny);
    EXPECT_EQ(bitset_set(tiny, 7), 1);
    EXPECT_EQ(bitset_set(tiny, 8), 0);
    EXPECT_EQ(bitset_count(tiny), 1u);
    bitset_free(tiny);
}

// The passes over a word range touch those words only, and a range past the end is cut (the
// sanitizer build sees any write beyond the set).
TEST(BitSet, WordRangesStayInsideTheRangeAndTheSet)
{
    // 10 gives 1024 bits; a word holds 32 bits, so bit 40 lies in word 1 and bit 100 in word 3.
    bitset_t *a = bitset_create(10); // 32 words
    bitset_t *b = bitset_create(10);
    ASSERT_TRUE(a && b);
    for (uint32_t i : {0u, 40u, 41u, 100u, 1023u})
        bitset_set(a, i);
    bitset_set(b, 41);
    bitset_set(b, 1023);
    // Ranges are [first, last) in words, and an end past 32 is cut to 32.
    EXPECT_EQ(bitset_count_words(a, 1, 4), 3u) << "words 1 to 3: bits 40, 41 and 100";
    EXPECT_EQ(bitset_count_words(a, 1, 1000), 4u);
    EXPECT_EQ(bitset_count_words(a, 5, 2), 0u) << "an empty range";
    // Words 2 to 30 hold no shared bit, since the shared bit 1023 lies in the excluded word 31.
    EXPECT_FALSE(bitset_meet_words(a, b, 2, 31)) << "bit 1023 is in word 31";
    EXPECT_TRUE(bitset_meet_words(a, b, 2, 1000));
    EXPECT_TRUE(bitset_meet_words(a, b, 1, 2)) << "bit 41";

    bitset_and_words(a, b, 1, 2); // word 1 only: bit 40 goes, bit 41 stays
    EXPECT_FALSE(bitset_test(a, 40));
    EXPECT_TRUE(bitset_test(a, 41));
    EXPECT_TRUE(bitset_test(a, 100));

    bitset_t *c = bitset_create(10);
    ASSERT_TRUE(c);
    // Words 3 to 31 of a hold bits 100 and 1023.
    bitset_copy_words(c, a, 3, 1000);
    EXPECT_EQ(bitset_count(c), 2u) << "bits 100 and 1023";
    bitset_clear_words(a, 3, 1000);
    EXPECT_EQ(bitset_count(a), 2u) << "bits 0 and 41";
    bitset_clear_words(a, 0, 0);
    EXPECT_TRUE(bitset_test(a, 0));
    bitset_free(a);
    bitset_free(b);
    bitset_free(c);
}

TEST(HashTable, FinaliserKnownValues)
{
    // Fixed results pin the finaliser, so any change to it fails here.
    EXPECT_EQ(hash_fmix32(0), 0u);
    EXPECT_EQ(hash_fmix32(1), 0x514E28B7u);
    EXPECT_EQ(hash_fmix32(2), 0x30F4C306u);
    EXPECT_EQ(hash_fmix32(12345), 0x3C46C9DCu);
    EXPECT_EQ(hash_fmix32(0xFFFFFFFFu), 0x81F16F39u);
    EXPECT_EQ(hash_identity(77), 77u);
}

TEST(HashTable, GrowsBeforeItIsAThirdFull)
{
    hashtable_t *t = hashtable_create(hash_identity, hash_int_equal);
    ASSERT_TRUE(t);
    // Values are key + 1 because hashtable_get returns 0 for an absent key.
    EXPECT_EQ(t->bucket_count, 193u);
    for (uint32_t k = 0; k < 65; ++k)
        ASSERT_EQ(hashtable_put(t, k, k + 1), 1);
    // A table of 193 buckets with 64 entries is below a third full, since 64 * 3 = 192.
    EXPECT_EQ(t->bucket_count, 193u) << "64 entries * 3 < 193";
    ASSERT_EQ(hashtable_put(t, 65, 66), 1);
    // At 65 entries 65 * 3 = 195 reaches 193, so the put grows the table to 389 before adding the
    // 66th.
    EXPECT_EQ(t->bucket_count, 389u) << "the put that finds 65 entries grows first";
    EXPECT_EQ(t->entry_count, 66u);
    hashtable_free(t);
}

TEST(HashTable, GetPutReplaceAndClear)
{
    hashtable_t *t = hashtable_create(hash_fmix32, hash_int_equal);
    ASSERT_TRUE(t);
    EXPECT_EQ(hashtable_get(t, 42), 0u) << "absent";
    ASSERT_EQ(hashtable_put(t, 42, 7), 1);
    ASSERT_EQ(hashtable_put(t, 42, 9), 1);
    EXPECT_EQ(hashtable_get(t, 42), 9u);
    EXPECT_EQ(t->entry_count, 1u) << "a replaced key is not a second entry";

    // Through many growths: every key keeps its value.
    for (uint32_t k = 0; k < 50000; ++k)
        ASSERT_EQ(hashtable_put(t, k * 7919u, k + 1), 1);
    // Keys k * 7919 stay below 2^32 for k < 50000, so all 50000 are distinct; a margin of 3
    // buckets is allowed.
    EXPECT_LE(t->entry_count * 3, t->bucket_count + 3) << "kept about a third full";
    for (uint32_t k = 0; k < 50000; ++k)
        ASSERT_EQ(hashtable_get(t, k * 7919u), k + 1);

    hashtable_clear(t);
    EXPECT_EQ(t->entry_count, 0u);
    // After clear, keys that were present read as absent, and the table takes new puts.
    EXPECT_EQ(hashtable_get(t, 7919u), 0u);
    ASSERT_EQ(hashtable_put(t, 5, 6), 1);
    EXPECT_EQ(hashtable_get(t, 5), 6u);
    hashtable_free(t);
}

std::vector<uint32_t> destroyed;
void record_destroyed(uint32_t v)
{
    destroyed.push_back(v);
}

TEST(HashTable, DestructorsSeeReplacedAndRemainingItems)
{
    destroyed.clear();
    hashtable_t *t = hashtable_create(hash_identity, hash_int_equal);
    ASSERT_TRUE(t);
    // Called with a value when a put replaces it and, for every remaining value, when the table is
    // freed.
    t->value_destroy = record_destroyed;
    hashtable_put(t, 1, 100);
    hashtable_put(t, 1, 101);
    EXPECT_EQ(destroyed, (std::vector<uint32_t>{100}));
    hashtable_put(t, 2, 200);
    hashtable_free(t);
    // The order of values at free is not fixed, so the rest is compared as a multiset.
    std::multiset<uint32_t> rest(destroyed.begin() + 1, destroyed.end());
    EXPECT_EQ(rest, (std::multiset<uint32_t>{101, 200}));
}

} // namespace
