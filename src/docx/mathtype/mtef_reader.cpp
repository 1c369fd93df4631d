/*
 * Reads MTEF records from a byte buffer into a tree of MtefNode. read_mtef_records handles one
 * list of records and calls itself for nested ones; the reading helpers move the shared position
 * in MtefReader and fail when the data runs out. The reader also carries the record count, font
 * styles and style preferences, which definition records fill and later character records use, so
 * the order in the data matters. Records that add nothing to the tree must still be read to their
 * exact length, as the next tag is found just after them.
 */
#include <limits>

#include "docx/mathtype/mtef.hpp"

namespace kevrano::docx {
namespace {

constexpr std::string_view kEndOfData = "unexpected end of MTEF data";

DocxResult<std::uint8_t> byte(MtefReader& r, std::string_view end_message = kEndOfData) {
    if (r.position >= r.data.size()) return std::unexpected(mathtype_error(std::string(end_message)));
    return r.data[r.position++];
}

DocxResult<void> skip(MtefReader& r, std::uint64_t count, std::string_view end_message = kEndOfData) {
    // Tested first because a wrapped sum would be small and pass the next check.
    if (count > std::numeric_limits<std::uint64_t>::max() - r.position)
        return std::unexpected(mathtype_error("MTEF byte position overflow"));
    if (r.position + count > r.data.size()) return std::unexpected(mathtype_error(std::string(end_message)));
    r.position += count;
    return {};
}

DocxResult<std::uint16_t> word(MtefReader& r) {
    constexpr std::string_view kEnd16 = "unexpected end of MTEF 16-bit value";
    ASSIGN_OR_RETURN(const std::uint8_t low, byte(r, kEnd16));
    ASSIGN_OR_RETURN(const std::uint8_t high, byte(r, kEnd16));
    // Low byte first: 0x61, 0x22 gives 0x2261.
    return static_cast<std::uint16_t>(low | (high << 8));
}

// MTEF's unsigned integer: one byte below 255, otherwise 255 and a 16-bit value. MathType 7
// writes the lengths of its own records (the TeX it was typed in) in this form.
DocxResult<std::uint16_t> unsigned_value(MtefReader& r) {
    ASSIGN_OR_RETURN(const std::uint8_t first, byte(r));
    // Values from 255 up take three bytes: 255, 0x2C, 0x01 is 300.
    if (first < 255) return first;
    return word(r);
}

DocxResult<void> skip_mtef_nudge(MtefReader& r, std::uint8_t options) {
    if ((options & 0x08) == 0) return {};
    ASSIGN_OR_RETURN(const std::uint8_t dx, byte(r));
    ASSIGN_OR_RETURN(const std::uint8_t dy, byte(r));
    // 128 in both bytes marks the long form, with four more bytes after it.
    if (dx == 128 && dy == 128) return skip(r, 4);
    return {};
}

DocxResult<void> skip_mtef_ruler(MtefReader& r) {
    ASSIGN_OR_RETURN(const std::uint8_t count, byte(r));
    return skip(r, 3ull * count);
}

// Leaves the position past the closing zero. At most 4097 bytes are tried with the zero among
// them, so 4096 is the longest string.
DocxResult<void> read_mtef_string(MtefReader& r) {
    for (std::uint64_t i = 0; i < 4097; ++i) {
        if (r.position >= r.data.size()) break;
        if (r.data[r.position++] == 0) return {};
    }
    return std::unexpected(mathtype_error("unterminated or oversized MTEF string"));
}

// Steps over `count` values packed in half-bytes, high half first: one for the unit, then others
// up to a closing 15. A value may end mid-byte and the next begins in the other half, so `high`
// and `current` are kept from value to value. 0x21 0xF4 0x5F holds two values, 2 1 15 and 4 5 15.
DocxResult<void> skip_mtef_dimensions(MtefReader& r, std::uint64_t count) {
    constexpr std::string_view kEndDims = "unexpected end of MTEF dimension array";
    bool high = true;
    std::uint8_t current = 0;
    for (std::uint64_t value = 0; value < count; ++value) {
        bool unit = true;
        while (true) {
            if (high) {
                ASSIGN_OR_RETURN(current, byte(r, kEndDims));
            }
            const std::uint8_t nibble = high ? current >> 4 : current & 0x0F;
            high = !high;
            // The unit is passed over before the test for 15, so a 15 here does not end the value.
            if (unit) {
                unit = false;
                continue;
            }
            if (nibble == 15) break;
        }
    }
    return {};
}

DocxResult<std::vector<std::uint8_t>> read_embellishments(MtefReader& r) {
    std::vector<std::uint8_t> codes;
    while (true) {
        ASSIGN_OR_RETURN(const std::uint8_t tag, byte(r));
        ++r.record_count;
        if (tag == 0) return codes;
        if (tag != 6)
            return std::unexpected(
                mathtype_error("unexpected record " + std::to_string(tag) + " in MathType embellishment list"));
        ASSIGN_OR_RETURN(const std::uint8_t options, byte(r));
        RETURN_IF_ERROR(skip_mtef_nudge(r, options));
        ASSIGN_OR_RETURN(const std::uint8_t code, byte(r));
        codes.push_back(code);
    }
}

// MathType's own settings for its styles 1 to 12 (text, function, variable, lower and upper case
// Greek, symbol, vector-matrix, number, user 1 and 2, extra, full-width text): variables and lower
// case Greek are italic, vectors bold, the rest upright.
constexpr std::uint8_t kDefaultStyles[] = {0, 0, kMtefItalic, kMtefItalic, 0, 0, kMtefBold, 0, 0, 0, 0, 0};

// A typeface above 128 names MathType's style (typeface - 128); one below counts back to a font
// style definition (127 is the first).
std::uint8_t resolve_char_style(const MtefReader& r, std::uint8_t typeface) {
    if (typeface > 128) {
        // Typeface 131 is style 3: the third preference read from the data if it is set, else the
        // third default, italic. A style past 12 without a preference is italic too.
        const std::size_t style = typeface - 128u;
        if (style <= r.style_preferences.size() && r.style_preferences[style - 1])
            return *r.style_preferences[style - 1];
        return style <= std::size(kDefaultStyles) ? kDefaultStyles[style - 1] : kMtefItalic;
    }
    // Typeface 128 gives 0 and is no definition, so it falls through to italic.
    const std::size_t definition = 128u - typeface;
    if (definition >= 1 && definition <= r.font_styles.size()) return r.font_styles[definition - 1];
    return kMtefItalic;
}

}  // namespace

DocxPackageError mathtype_error(std::string message) {
    return DocxPackageError::xml(std::string(kMathTypePart), 0, std::move(message));
}

DocxResult<std::vector<MtefNode>> read_mtef_records(MtefReader& r, std::uint64_t depth) {
    // Limits the recursion here, and with it the depth the converter later descends.
    if (depth > kMaxMtefDepth)
        return std::unexpected(
            mathtype_error("MathType structure exceeds the nesting limit of " + std::to_string(kMaxMtefDepth)));
    std::vector<MtefNode> nodes;
    while (true) {
        const std::uint64_t tag_at = r.position;
        ASSIGN_OR_RETURN(const std::uint8_t tag, byte(r));
        // The count lives in the reader, so nested lists share one limit for the equation.
        if (++r.record_count > kMaxMtefRecords)
            return std::unexpected(
                mathtype_error("MathType structure exceeds the record limit of " + std::to_string(kMaxMtefRecords)));
        // A zero tag closes this list alone; the caller goes on just after it. Data that stops
        // without one is an error.
        if (tag == 0) return nodes;
        MtefNode node;
        bool keep = true;
        if (tag >= 1 && tag <= 6) {
            ASSIGN_OR_RETURN(const std::uint8_t options, byte(r));
            RETURN_IF_ERROR(skip_mtef_nudge(r, options));
            switch (tag) {
                case 1: {
                    node.kind = MtefNode::Kind::Line;
                    if (options & 0x04) RETURN_IF_ERROR(skip(r, 2));
                    if (options & 0x02) RETURN_IF_ERROR(skip_mtef_ruler(r));
                    // With this bit set no list follows, and reading one would swallow the records
                    // after the line. The empty line is still kept, so template slots hold their
                    // positions.
                    if (!(options & 0x01)) {
                        ASSIGN_OR_RETURN(node.children, read_mtef_records(r, depth + 1));
                    }
                    break;
                }
                case 2: {
                    node.kind = MtefNode::Kind::Character;
                    ASSIGN_OR_RETURN(node.typeface, byte(r));
                    // Resolved at once from the definitions read so far; later ones do not change
                    // this character.
                    node.char_style = resolve_char_style(r, node.typeface);
                    // Without an MTCode the optional stays empty, and the converter falls back on
                    // the font position.
                    if (!(options & 0x20)) {
                        ASSIGN_OR_RETURN(node.mtcode, word(r));
                    }
                    // The 8-bit position wins if both bits are set; then no 16-bit one is read.
                    if (options & 0x04) {
                        ASSIGN_OR_RETURN(const std::uint8_t position, byte(r));
                        node.font_position = position;
                    } else if (options & 0x10) {
                        ASSIGN_OR_RETURN(node.font_position, word(r));
                    }
                    if (options & 0x01) {
                        if (depth >= kMaxMtefDepth)
                            return std::unexpected(mathtype_error("MathType embellishment nesting is too deep"));
                        ASSIGN_OR_RETURN(node.embellishments, read_embellishments(r));
                    }
                    break;
                }
                case 3: {
                    node.kind = MtefNode::Kind::Template;
                    ASSIGN_OR_RETURN(node.selector, byte(r));
                    ASSIGN_OR_RETURN(const std::uint8_t first, byte(r));
                    node.variation = first;
                    if (first & 0x80) {
                        ASSIGN_OR_RETURN(const std::uint8_t second, byte(r));
                        // The top bit of the first byte is just the flag: 0x81, 0x02 gives 2 * 256
                        // + 1 = 513.
                        node.variation = static_cast<std::uint16_t>(second * 256 + (first & 0x7F));
                    }
                    RETURN_IF_ERROR(skip(r, 1));
                    ASSIGN_OR_RETURN(node.children, read_mtef_records(r, depth + 1));
                    break;
                }
                case 4: {
                    node.kind = MtefNode::Kind::Pile;
                    RETURN_IF_ERROR(skip(r, 1));
                    ASSIGN_OR_RETURN(node.vertical_alignment, byte(r));
                    if (options & 0x02) RETURN_IF_ERROR(skip_mtef_ruler(r));
                    ASSIGN_OR_RETURN(node.children, read_mtef_records(r, depth + 1));
                    break;
                }
                case 5: {
                    node.kind = MtefNode::Kind::Matrix;
                    RETURN_IF_ERROR(skip(r, 3));
                    ASSIGN_OR_RETURN(node.rows, byte(r));
                    ASSIGN_OR_RETURN(node.columns, byte(r));
                    // Converter::node takes a remainder by the column count, so zero must not get
                    // through.
                    if (node.rows == 0 || node.columns == 0)
                        return std::unexpected(mathtype_error("MathType matrix has zero rows or columns"));
                    // Two bits for each of rows + 1 entries, rounded up to whole bytes: 3 rows
                    // take 1 byte, 4 rows take 2. Columns go the same way.
                    RETURN_IF_ERROR(skip(r, (2ull * (node.rows + 1) + 7) / 8));
                    RETURN_IF_ERROR(skip(r, (2ull * (node.columns + 1) + 7) / 8));
                    ASSIGN_OR_RETURN(node.children, read_mtef_records(r, depth + 1));
                    break;
                }
                case 6: {
                    // An embellishment outside a character's own list is read over and dropped.
                    keep = false;
                    RETURN_IF_ERROR(skip(r, 1));
                    break;
                }
            }
        } else {
            // These records leave no node; tags 10 to 14 consist of the tag alone.
            keep = false;
            if (tag == 7) {
                RETURN_IF_ERROR(skip_mtef_ruler(r));
            } else if (tag == 8) {
                RETURN_IF_ERROR(unsigned_value(r));  // the font definition's index
                ASSIGN_OR_RETURN(const std::uint8_t style, byte(r));
                // The order of arrival is the index that resolve_char_style counts by.
                r.font_styles.push_back(style);
            } else if (tag == 9) {
                ASSIGN_OR_RETURN(const std::uint8_t b, byte(r));
                RETURN_IF_ERROR(skip(r, b == 100 ? 3 : b == 101 ? 2 : 1));
            } else if (tag >= 10 && tag <= 14) {
            } else if (tag == 15) {
                RETURN_IF_ERROR(unsigned_value(r));
            } else if (tag == 16) {
                ASSIGN_OR_RETURN(const std::uint8_t options, byte(r));
                RETURN_IF_ERROR(skip(r, (options & 0x01) ? 8 : 6));
                if (options & 0x04) RETURN_IF_ERROR(read_mtef_string(r));
            } else if (tag == 17) {
                RETURN_IF_ERROR(unsigned_value(r));
                RETURN_IF_ERROR(read_mtef_string(r));
            } else if (tag == 18) {
                RETURN_IF_ERROR(skip(r, 1));
                ASSIGN_OR_RETURN(const std::uint8_t sizes, byte(r));
                RETURN_IF_ERROR(skip_mtef_dimensions(r, sizes));
                ASSIGN_OR_RETURN(const std::uint8_t spacing, byte(r));
                RETURN_IF_ERROR(skip_mtef_dimensions(r, spacing));
                ASSIGN_OR_RETURN(const std::uint8_t styles, byte(r));
                // A later record replaces the preferences as a whole.
                r.style_preferences.clear();
                for (unsigned i = 0; i < styles; ++i) {
                    ASSIGN_OR_RETURN(const std::uint8_t font, byte(r));  // 0: the style has no setting
                    std::optional<std::uint8_t> style;
                    // No style byte follows a zero font. The empty entry is still pushed, or later
                    // styles would move down by one.
                    if (font != 0) {
                        ASSIGN_OR_RETURN(style, byte(r));
                    }
                    r.style_preferences.push_back(style);
                }
            } else if (tag == 19) {
                RETURN_IF_ERROR(read_mtef_string(r));
            } else if (tag >= 100) {  // a record of a later MathType: its length says how far to skip
                ASSIGN_OR_RETURN(const std::uint16_t length, unsigned_value(r));
                RETURN_IF_ERROR(skip(r, length));
            } else {
                // Tags 20 to 99 end up here: with no known length there is no telling where the
                // next record starts.
                return std::unexpected(mathtype_error("unsupported MTEF record type " + std::to_string(tag) +
                                                      " at byte " + std::to_string(tag_at)));
            }
        }
        if (keep) nodes.push_back(std::move(node));
    }
}

}  // namespace kevrano::docx
