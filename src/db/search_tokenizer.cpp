#include "db/search_tokenizer.hpp"

#include <cstdint>
#include <string>

#include "sqlite3.h"

namespace kevrano::db {
namespace {

// sqlite3Utf8Trans1: the value bits of a lead byte from 0xc0 on.
constexpr unsigned char kLeadBits[] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x00, 0x00,
};

// One character as LIKE compares it: decoded as sqlite3Utf8Read decodes (a stray continuation
// byte is a character of its own, every continuation byte after a lead belongs to it, what
// decodes below 0x80 or to a surrogate or U+FFFE/U+FFFF is U+FFFD), A to Z folded. `at` must
// point at a byte other than NUL before `end`.
std::uint32_t read_character(const unsigned char*& at, const unsigned char* end) {
    std::uint32_t c = *at++;
    if (c >= 0xc0) {
        c = kLeadBits[c - 0xc0];
        while (at < end && (*at & 0xc0) == 0x80) c = (c << 6) + (0x3f & *at++);
        if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE) c = 0xFFFD;
    }
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    return c;
}

struct Character {
    int start = 0;  // byte offsets in the text
    int end = 0;
    unsigned char bytes[7] = {};
    int size = 0;
};

// UTF-8, extended to every 32-bit value so that distinct characters stay distinct and no
// character's bytes begin another's (a prefix of a token is a prefix of its characters).
void encode(std::uint32_t c, Character& out) {
    if (c < 0x80) {
        out.bytes[0] = static_cast<unsigned char>(c);
        out.size = 1;
        return;
    }
    int n = 7;
    unsigned char lead = 0xFE;
    if (c < 0x800) {
        n = 2, lead = 0xC0;
    } else if (c < 0x10000) {
        n = 3, lead = 0xE0;
    } else if (c < 0x200000) {
        n = 4, lead = 0xF0;
    } else if (c < 0x4000000) {
        n = 5, lead = 0xF8;
    } else if (c < 0x80000000) {
        n = 6, lead = 0xFC;
    }
    std::uint64_t rest = c;
    for (int i = n - 1; i > 0; --i) {
        out.bytes[i] = static_cast<unsigned char>(0x80 | (rest & 0x3f));
        rest >>= 6;
    }
    out.bytes[0] = static_cast<unsigned char>(lead | rest);
    out.size = n;
}

using TokenCallback = int (*)(void*, int, const char*, int, int, int);

// The last three characters read, and how many were read in all.
class Window {
public:
    void push(const Character& c) { ring_[count_++ % 3] = c; }
    int count() const { return count_; }

    // The characters from `first` (counted from the start of the text) to the last one read.
    int emit(int first, void* context, TokenCallback token) const {
        char bytes[21];
        int size = 0;
        for (int i = first; i < count_; ++i) {
            const Character& c = ring_[i % 3];
            for (int b = 0; b < c.size; ++b) bytes[size++] = static_cast<char>(c.bytes[b]);
        }
        return token(context, 0, bytes, size, ring_[first % 3].start, ring_[(count_ - 1) % 3].end);
    }

private:
    Character ring_[3];
    int count_ = 0;
};

int tokenize(Fts5Tokenizer*, void* context, int flags, const char* text, int size, TokenCallback token) {
    const bool query = (flags & FTS5_TOKENIZE_QUERY) != 0;
    const auto* begin = reinterpret_cast<const unsigned char*>(text);
    const auto* end = begin + (text == nullptr || size < 0 ? 0 : size);
    const auto* at = begin;
    Window window;
    while (at < end && *at != 0) {
        Character c;
        c.start = static_cast<int>(at - begin);
        encode(read_character(at, end), c);
        c.end = static_cast<int>(at - begin);
        window.push(c);
        if (window.count() >= 3) {
            if (const int rc = window.emit(window.count() - 3, context, token); rc != SQLITE_OK) return rc;
        }
    }
    const int n = window.count();
    // A text's tail: its last two and its last character. A query of three or more characters
    // is its trigrams alone; a shorter query is one token, matched as a prefix.
    if (query) return n > 0 && n < 3 ? window.emit(0, context, token) : SQLITE_OK;
    for (int first = n >= 2 ? n - 2 : 0; first < n; ++first) {
        if (const int rc = window.emit(first, context, token); rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}

// The tokenizer keeps no state; FTS5 only needs a handle that is not null.
char tokenizer_handle;

int create(void*, const char**, int argument_count, Fts5Tokenizer** out) {
    if (argument_count != 0) return SQLITE_ERROR;
    *out = reinterpret_cast<Fts5Tokenizer*>(&tokenizer_handle);
    return SQLITE_OK;
}

void destroy(Fts5Tokenizer*) {}

}  // namespace

std::size_t search_character_count(std::string_view text) {
    const auto* at = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = at + text.size();
    std::size_t count = 0;
    while (at < end && *at != 0) {
        read_character(at, end);
        ++count;
    }
    return count;
}

bool register_search_tokenizer(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) == SQLITE_OK) {
        sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(statement);
    }
    sqlite3_finalize(statement);
    if (api == nullptr) return false;
    fts5_tokenizer tokenizer{&create, &destroy, &tokenize};
    const std::string name(kSearchTokenizerName);
    return api->xCreateTokenizer(api, name.c_str(), nullptr, &tokenizer, nullptr) == SQLITE_OK;
}

}  // namespace kevrano::db
