/*
 * Checks time-ordered version 7 UUIDs, their text forms, and a SHA-256 hasher. New ids are tested
 * for layout, for a timestamp from the system clock, and for strict ordering, both in one thread
 * and across several. Parsing is tested from both sides, with one sample that all accepted
 * spellings must yield and a list of near misses. The hasher is checked against known digests,
 * with input given whole or in pieces, and for reuse after finishing.
 */
#include "base/ids.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kevrano::base {
namespace {

// All digits differ enough to show a misplaced byte. Its version digit is c, not 7, so parsing it
// also shows that the parser does not insist on a version.
constexpr UuidBytes kSample = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                               0xf0, 0xe1, 0xd2, 0xc3, 0xb4, 0xa5, 0x96, 0x87};

std::int64_t system_unix_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TEST(UuidV7, TextIsCanonicalWithVersion7AndRfcVariant) {
    for (int i = 0; i < 200; ++i) {
        const std::string id = new_uuid_v7();
        ASSERT_EQ(id.size(), 36u) << id;
        for (std::size_t at = 0; at < id.size(); ++at) {
            if (at == 8 || at == 13 || at == 18 || at == 23) {
                ASSERT_EQ(id[at], '-') << id;
            } else {
                ASSERT_NE(std::string_view("0123456789abcdef").find(id[at]), std::string_view::npos) << id;
            }
        }
        // Position 14 opens the third group and holds the version. Position 19 opens the fourth
        // and holds the variant: its top two bits are 10, so the digit is 8, 9, a or b.
        ASSERT_EQ(id[14], '7') << id;
        ASSERT_NE(std::string_view("89ab").find(id[19]), std::string_view::npos) << id;
    }
}

TEST(UuidV7, BytesCarryVersionVariantAndCurrentTimestamp) {
    // The clock is read on both sides of the call, so the id's timestamp must fall between the two
    // readings.
    const std::int64_t before = system_unix_ms();
    const UuidBytes id = new_uuid_v7_bytes();
    const std::int64_t after = system_unix_ms();

    EXPECT_EQ(id[6] >> 4, 0x7);
    EXPECT_EQ(id[8] >> 6, 0b10);
    // The first six bytes are a 48-bit count of milliseconds with the highest byte first, so each
    // round shifts the value up by 8 bits and adds the next byte.
    std::int64_t stamp = 0;
    for (int i = 0; i < 6; ++i) {
        stamp = (stamp << 8) | id[static_cast<std::size_t>(i)];
    }
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
}

// Ids made in a tight loop often share a millisecond, so the timestamp alone cannot order them.
// Comparing the texts works because lower-case hex digits sort in the order of their values.
TEST(UuidV7, LaterIdsSortAfterEarlierOnes) {
    std::vector<std::string> ids;
    ids.reserve(10'000);
    for (int i = 0; i < 10'000; ++i) {
        ids.push_back(new_uuid_v7());
    }
    for (std::size_t i = 1; i < ids.size(); ++i) {
        ASSERT_LT(ids[i - 1], ids[i]) << "at " << i;
    }
}

TEST(UuidV7, ConcurrentCallersGetDistinctIdsInOrder) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2'500;
    // All the inner vectors exist before any thread starts, so the references given to the threads
    // stay valid, and each thread writes to its own vector.
    std::vector<std::vector<std::string>> made(kThreads);
    {
        // The threads are joined when this vector goes out of scope, so the ids below are read
        // after all writing has ended.
        std::vector<std::jthread> workers;
        for (auto& out : made) {
            workers.emplace_back([&out] {
                for (int i = 0; i < kPerThread; ++i) {
                    out.push_back(new_uuid_v7());
                }
            });
        }
    }
    std::set<std::string> all;
    for (const auto& out : made) {
        // Looks for a neighbour pair where the first id is greater than or equal to the second.
        // Finding none means each thread saw its ids strictly rising.
        EXPECT_EQ(std::ranges::adjacent_find(out, std::ranges::greater_equal{}), out.end());
        all.insert(out.begin(), out.end());
    }
    // A set drops duplicates, so a size of 4 * 2500 = 10000 means no two threads got the same id.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kPerThread));
}

TEST(UuidText, FormatsBytesInBothLayouts) {
    EXPECT_EQ(uuid_to_canonical(kSample), "01234567-89ab-cdef-f0e1-d2c3b4a59687");
    EXPECT_EQ(uuid_to_simple(kSample), "0123456789abcdeff0e1d2c3b4a59687");
    EXPECT_EQ(uuid_to_canonical(UuidBytes{}), "00000000-0000-0000-0000-000000000000");
}

TEST(UuidText, ParseAcceptsEveryStandardForm) {
    const char* const accepted[] = {
        "0123456789abcdeff0e1d2c3b4a59687",
        "0123456789ABCDEFF0E1D2C3B4A59687",
        "01234567-89ab-cdef-f0e1-d2c3b4a59687",
        "01234567-89AB-cdef-F0E1-d2c3b4a59687",
        "{01234567-89ab-cdef-f0e1-d2c3b4a59687}",
        "{01234567-89AB-CDEF-F0E1-D2C3B4A59687}",
        "urn:uuid:01234567-89ab-cdef-f0e1-d2c3b4a59687",
        "URN:UUID:01234567-89AB-CDEF-F0E1-D2C3B4A59687",
    };
    for (const char* text : accepted) {
        const auto parsed = parse_uuid(text);
        ASSERT_TRUE(parsed.has_value()) << text;
        EXPECT_EQ(*parsed, kSample) << text;
    }
    // The all-zero and all-one values parse like any other, so neither is treated as a missing id.
    EXPECT_EQ(parse_uuid("00000000-0000-0000-0000-000000000000"), UuidBytes{});
    EXPECT_EQ(parse_uuid("ffffffff-ffff-ffff-ffff-ffffffffffff")->back(), 0xff);
}

// Most entries are one small change away from an accepted form. A parser that just skipped
// hyphens, trimmed spaces or used a number reader that takes "+" or "0x" would let some of them
// through.
TEST(UuidText, ParseRefusesEverythingElse) {
    const char* const refused[] = {
        "",
        "0123456789abcdeff0e1d2c3b4a5968",    // 31 digits
        "0123456789abcdeff0e1d2c3b4a596870",  // 33 digits
        "0123456789abcdeff0e1d2c3b4a5968g",   // not hex
        "01234567-89ab-cdef-f0e1-d2c3b4a5968g",
        "0123456-789ab-cdef-f0e1-d2c3b4a59687",  // hyphen one early
        "01234567-89abc-def-f0e1-d2c3b4a59687",  // hyphen one late
        "01234567089ab0cdef0f0e10d2c3b4a59687",  // 36 chars, no hyphens
        "01234567-89ab-cdef-f0e1d2c3-b4a59687",
        " 01234567-89ab-cdef-f0e1-d2c3b4a59687",  // no trimming
        "01234567-89ab-cdef-f0e1-d2c3b4a59687 ",
        " 0123456789abcdeff0e1d2c3b4a59687",
        "{01234567-89ab-cdef-f0e1-d2c3b4a59687",
        "(01234567-89ab-cdef-f0e1-d2c3b4a59687)",
        "{0123456789abcdeff0e1d2c3b4a59687}",  // braces need hyphens
        "[01234567-89ab-cdef-f0e1-d2c3b4a59687]",
        "urn:uuid:0123456789abcdeff0e1d2c3b4a59687",  // URN needs hyphens
        "urn:uuid:{01234567-89ab-cdef-f0e1-d2c3b4a59687}",
        "urn:uuif:01234567-89ab-cdef-f0e1-d2c3b4a59687",
        "urn-uuid:01234567-89ab-cdef-f0e1-d2c3b4a59687",
        "+1234567-89ab-cdef-f0e1-d2c3b4a59687",
        "0x23456789abcdeff0e1d2c3b4a59687",
    };
    for (const char* text : refused) {
        EXPECT_FALSE(parse_uuid(text).has_value()) << '"' << text << '"';
    }
}

TEST(UuidText, NewIdRoundTripsThroughParse) {
    const UuidBytes id = new_uuid_v7_bytes();
    EXPECT_EQ(parse_uuid(uuid_to_canonical(id)), id);
    EXPECT_EQ(parse_uuid(uuid_to_simple(id)), id);
}

struct DigestCase {
    std::string input;
    const char* hex;
};

// The third input is 56 bytes long. With the padding byte and the 8-byte length that makes 65, so
// the padding spills into a second 64-byte block. The last input has a NUL inside and an explicit
// length, so hashing must not stop at the NUL.
const DigestCase kDigests[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {std::string("a\0b", 3), "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
};

TEST(Sha256Digest, KnownInputsGiveKnownDigests) {
    for (const auto& c : kDigests) {
        EXPECT_EQ(sha256_hex(c.input), c.hex) << c.input;
    }
}

TEST(Sha256Digest, ChunkedInputMatchesWhole) {
    for (const auto& c : kDigests) {
        // A step of 1 feeds single bytes, 3 leaves a shorter last piece, and 64 takes each of
        // these inputs in one go. The empty input never reaches update, so finishing without any
        // data is covered as well.
        for (std::size_t step : {1u, 3u, 64u}) {
            Sha256 hasher;
            for (std::size_t at = 0; at < c.input.size(); at += step) {
                hasher.update(std::string_view(c.input).substr(at, step));
            }
            EXPECT_EQ(hasher.finish_hex(), c.hex) << c.input << " in steps of " << step;
        }
    }
}

TEST(Sha256Digest, MillionByteInputInChunks) {
    const std::string chunk(1000, 'a');
    Sha256 hasher;
    // One chunk is 15 blocks of 64 bytes plus 40 more, so updates keep starting in the middle of a
    // block and the hasher must carry the rest over.
    for (int i = 0; i < 1000; ++i) {
        hasher.update(chunk);
    }
    EXPECT_EQ(hasher.finish_hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256Digest, StartsOverAfterFinish) {
    Sha256 hasher;
    hasher.update("something else");
    (void)hasher.finish_hex();
    hasher.update("abc");
    EXPECT_EQ(hasher.finish_hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    // The hasher has just been finished, so what moves is an empty state, and an empty update adds
    // nothing. The result must be the digest of no input.
    Sha256 moved = std::move(hasher);
    moved.update("");
    EXPECT_EQ(moved.finish_hex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace kevrano::base
