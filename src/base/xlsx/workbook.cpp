/*
 * Reads an xlsx package: its sheet list, its shared strings and the cells of a chosen sheet.
 * Workbook::open loads the workbook part, its relationships and the shared-string table up front,
 * joining sheets to parts by relationship id; read_cells then depends on that list and table. Each
 * part is fetched whole by read_part and walked through PartEvents, which turns XML events into
 * local names plus the path of open elements. While a sheet is walked, one PendingCell gathers the
 * texts of the current cell, finish_cell turns them into a typed value, and the visitor gets the
 * result. Errors come back as XlsxResult and end the work at the first one.
 */
#include "base/xlsx/workbook.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

#include "base/result_macros.hpp"
#include "base/unicode_text.hpp"
#include "base/xml/xml_reader.hpp"

namespace kevrano::base::xlsx {
namespace {

constexpr std::string_view kWorkbookPart = "xl/workbook.xml";
constexpr std::string_view kWorkbookRelationships = "xl/_rels/workbook.xml.rels";

// Puts the part name in front, so a message reads like "xl/workbook.xml: a sheet has no name".
[[gnu::cold]] XlsxError error_in(std::string_view part, std::string message) {
    return XlsxError{std::string(part) + ": " + std::move(message)};
}

[[gnu::cold]] XlsxError xml_error(std::string_view part, const xml::XmlError& e) {
    return error_in(part, "invalid XML at byte " + std::to_string(e.position) + ": " + e.message);
}

// The values of the attributes asked for: a view of the raw text where it needs no
// normalising, else of its normalised form kept here. Not to be copied while in use.
template <std::size_t N>
struct AttributeValues {
    // Entry i answers the i-th name asked for. It may point into normalized[i] of this same
    // object, so a copy would hold views into the object it was copied from.
    std::array<std::optional<std::string_view>, N> values;
    std::array<std::string, N> normalized;
};

// The events of one part, with DOCTYPE refused and the element path kept as local names.
class PartEvents {
public:
    PartEvents(std::string_view part, std::string_view text) : part_(part), reader_(text) {}

    // The next event, valid until the following call. Inlined: it runs for every event.
    [[gnu::always_inline]] XlsxResult<const xml::Event*> next() {
        // The element of the last end tag leaves the path here, one call late, so that at(0) still
        // named it while the caller handled that end tag.
        if (pop_) {
            path_.pop_back();
            pop_ = false;
        }
        auto next = reader_.next();
        if (!next) return std::unexpected(xml_error(part_, next.error()));
        // The event is copied into the member because callers get a pointer to it; the next call
        // overwrites what they see.
        event_ = *next;
        const xml::Event* event = &event_;
        // Cleared first, so text and other non-tag events report an empty name instead of that of
        // the tag before them.
        name_ = {};
        switch (event->kind) {
            // The three parsers below take their events from here, so this one case refuses a
            // DOCTYPE in any part they read.
            case xml::EventKind::Doctype:
                return std::unexpected(error_in(part_, "DOCTYPE declarations are not allowed"));
            case xml::EventKind::End:
                // The pending pop has been done above, so whatever is left on the path was opened
                // and not closed. A cut-off part therefore fails instead of passing for a shorter
                // one.
                if (!path_.empty())
                    return std::unexpected(
                        error_in(part_, "the XML ends inside the element '" + std::string(path_.back()) + "'"));
                break;
            case xml::EventKind::StartTag:
                name_ = xml::local_name(event->name);
                path_.push_back(name_);
                break;
            // An empty tag is not pushed, as no end tag will follow to pop it. During this event
            // at(0) is its parent, and name() is the way to learn the tag itself.
            case xml::EventKind::EmptyTag:
                name_ = xml::local_name(event->name);
                break;
            case xml::EventKind::EndTag:
                name_ = xml::local_name(event->name);
                // Marks the element for removal at the next call; popping now would make at(0) the
                // parent while the end tag is being handled.
                if (!path_.empty()) pop_ = true;
                break;
            default:
                break;
        }
        return event;
    }

    // The local name of the last event when it was a tag, else empty.
    std::string_view name() const { return name_; }

    // The local name of the element `up` levels above the current one (0: the current).
    std::string_view at(std::size_t up) const { return up < path_.size() ? path_[path_.size() - 1 - up] : ""; }

    // The values of the attributes with these local names, normalised, in one pass over the
    // tag that ends when all are found; each stays empty when absent. The first of a repeated
    // name counts.
    template <std::size_t N>
    [[gnu::always_inline]] XlsxResult<void> attributes(const xml::Event& tag, const std::array<std::string_view, N>& locals,
                                                       AttributeValues<N>& out) const {
        // Callers reuse one object for many tags, so values left from the tag before must not pass
        // for attributes of this one.
        out.values.fill(std::nullopt);
        std::size_t found_count = 0;
        auto cursor = reader_.attributes(tag);
        // Stopping once all are found means that attributes after the last wanted one are not
        // looked at, so an error among them is not reported from here.
        while (found_count < N) {
            auto next = cursor.next();
            if (!next) return std::unexpected(xml_error(part_, next.error()));
            if (!*next) return {};
            const std::string_view local = xml::local_name((*next)->key);
            // Names are short and mostly differ in their first byte.
            const auto found = std::ranges::find_if(locals, [&](std::string_view wanted) {
                // The length test comes first, so the first byte is read from both names or, when
                // both are empty, from neither.
                return wanted.size() == local.size() &&
                       (local.empty() || (wanted[0] == local[0] && wanted.substr(1) == local.substr(1)));
            });
            const auto index = static_cast<std::size_t>(found - locals.begin());
            // An attribute nobody asked for is skipped, and so is one whose slot is filled.
            // Matching is by local name, so "r:id" and "id" compete for the same slot and the
            // earlier one stays.
            if (found == locals.end() || out.values[index]) continue;
            const std::string_view raw = (*next)->raw_value;
            ++found_count;
            // Nothing to expand or fold: the value is the raw text (cell references, types).
            if (std::ranges::none_of(raw, [](char c) { return c == '&' || c == '\t' || c == '\n' || c == '\r'; })) {
                out.values[index] = raw;
                continue;
            }
            auto normalized = xml::normalize_attribute_value(raw, tag.start);
            if (!normalized) return std::unexpected(xml_error(part_, normalized.error()));
            // Each wanted name has a string of its own, so normalising a second value leaves the
            // view of the first intact. The string must be stored before the view is taken from
            // it.
            out.normalized[index] = std::move(*normalized);
            out.values[index] = out.normalized[index];
        }
        return {};
    }

    XlsxResult<std::optional<std::string>> attribute(const xml::Event& tag, std::string_view local) const {
        AttributeValues<1> values;
        RETURN_IF_ERROR(attributes<1>(tag, {local}, values));
        if (!values.values[0]) return std::nullopt;
        // Copied into an owned string, because the view may point into the local values, which end
        // with this call.
        return std::string(*values.values[0]);
    }

    // Character data of a Text, CDATA or Reference event, decoded and appended to `out`.
    XlsxResult<void> append_text(const xml::Event& event, std::string& out) const {
        if (event.kind != xml::EventKind::Reference) {
            auto appended = xml::append_decoded_text(out, event.content, event.start);
            if (!appended) return std::unexpected(xml_error(part_, appended.error()));
            return {};
        }
        auto decoded = xml::decode_reference(event.name, event.start);
        if (!decoded) return std::unexpected(xml_error(part_, decoded.error()));
        out += *decoded;
        return {};
    }

    static bool is_text(const xml::Event& event) {
        return event.kind == xml::EventKind::Text || event.kind == xml::EventKind::CData ||
               event.kind == xml::EventKind::Reference;
    }

private:
    std::string_view part_;
    xml::XmlReader reader_;
    xml::Event event_;
    // These views are kept across calls of next(), so the text given to the constructor must
    // outlive this object.
    std::vector<std::string_view> path_;
    std::string_view name_;
    bool pop_ = false;
};

// Text of a string item (shared string or inline string): its own "t", or the "t" of each run;
// phonetic runs are no text.
bool in_item_text(const PartEvents& events, std::string_view item) {
    // With item "si", the paths si/t and si/r/t count as text. A phonetic run gives si/rPh/t,
    // which matches neither form.
    return events.at(0) == "t" && (events.at(1) == item || (events.at(1) == "r" && events.at(2) == item));
}

// Turns a relationship target into a package path without a leading slash, the form read_part
// looks up. A relative target starts from "xl/": "worksheets/sheet1.xml" gives
// "xl/worksheets/sheet1.xml", "/xl/a.xml" gives "xl/a.xml" and "../b/c.xml" gives "b/c.xml".
std::string resolve_target(std::string_view target) {
    std::string joined = target.starts_with('/') ? std::string(target.substr(1)) : "xl/" + std::string(target);
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= joined.size()) {
        // Without a further slash the piece runs to the end of the string; setting at one past
        // that end then stops the loop.
        const std::size_t slash = std::min(joined.find('/', at), joined.size());
        const std::string piece = joined.substr(at, slash - at);
        if (piece == "..") {
            // A ".." above the package root is dropped, so the result cannot climb out of it.
            if (!parts.empty()) parts.pop_back();
        } else if (!piece.empty() && piece != ".") {
            parts.push_back(piece);
        }
        at = slash + 1;
    }
    std::string out;
    for (const auto& piece : parts) out += (out.empty() ? "" : "/") + piece;
    return out;
}

struct Relationship {
    std::string id;
    std::string type;
    std::string target;
};

XlsxResult<std::vector<Relationship>> parse_relationships(std::string_view text) {
    std::vector<Relationship> out;
    PartEvents events(kWorkbookRelationships, text);
    while (true) {
        ASSIGN_OR_RETURN(const xml::Event* next, events.next());
        const xml::Event& event = *next;
        if (event.kind == xml::EventKind::End) return out;
        if ((event.kind != xml::EventKind::StartTag && event.kind != xml::EventKind::EmptyTag) ||
            xml::local_name(event.name) != "Relationship")
            continue;
        ASSIGN_OR_RETURN(auto id, events.attribute(event, "Id"));
        ASSIGN_OR_RETURN(auto type, events.attribute(event, "Type"));
        ASSIGN_OR_RETURN(auto target, events.attribute(event, "Target"));
        ASSIGN_OR_RETURN(auto mode, events.attribute(event, "TargetMode"));
        // An external target is no part of the package, and an entry without id or target cannot
        // be joined to a sheet. These are skipped rather than failed.
        if (!id || !target || (mode && *mode == "External")) continue;
        out.push_back(Relationship{std::move(*id), type.value_or(""), resolve_target(*target)});
    }
}

struct SheetEntry {
    std::string name;
    std::string relationship_id;
    std::string state;
};

XlsxResult<std::vector<SheetEntry>> parse_workbook(std::string_view text) {
    std::vector<SheetEntry> out;
    PartEvents events(kWorkbookPart, text);
    while (true) {
        ASSIGN_OR_RETURN(const xml::Event* next, events.next());
        const xml::Event& event = *next;
        if (event.kind == xml::EventKind::End) return out;
        if ((event.kind != xml::EventKind::StartTag && event.kind != xml::EventKind::EmptyTag) ||
            xml::local_name(event.name) != "sheet")
            continue;
        ASSIGN_OR_RETURN(auto name, events.attribute(event, "name"));
        // Matching by local name finds "r:id" whatever prefix the file uses; "sheetId" is a
        // different local name and is not mistaken for it.
        ASSIGN_OR_RETURN(auto id, events.attribute(event, "id"));
        ASSIGN_OR_RETURN(auto state, events.attribute(event, "state"));
        if (!name) return std::unexpected(error_in(kWorkbookPart, "a sheet has no name"));
        // A missing id becomes "", which in open() normally matches no relationship and leaves the
        // sheet without a part. A missing state means the sheet is visible.
        out.push_back(SheetEntry{std::move(*name), id.value_or(""), state.value_or("visible")});
    }
}

// Items are appended in document order, because cells refer to them by position. An item that was
// skipped would shift every later index.
XlsxResult<SharedStrings> parse_shared_strings(std::string_view part, std::string_view text) {
    SharedStrings out;
    PartEvents events(part, text);
    std::string current;
    const auto over_limit = [&] {
        // The message is taken out of error_in's result and wrapped again, as that result would
        // carry the kind invalid and callers could not tell the limit from a damaged file.
        return std::unexpected(XlsxError{error_in(part, "the shared-string table holds more than " +
                                                            std::to_string(kMaxSharedStrings) + " items or " +
                                                            std::to_string(kMaxSharedStringBytes) + " bytes")
                                             .message,
                                         XlsxErrorKind::shared_strings_over_limit});
    };
    const auto add = [&](std::string_view item) -> XlsxResult<void> {
        if (out.append(item)) return {};
        return over_limit();
    };
    while (true) {
        ASSIGN_OR_RETURN(const xml::Event* next, events.next());
        const xml::Event& event = *next;
        switch (event.kind) {
            case xml::EventKind::End:
                return out;
            case xml::EventKind::StartTag:
                // Text gathers in current from here to the end tag, over as many runs, references
                // and CDATA sections as the item holds.
                if (events.at(0) == "si") current.clear();
                break;
            case xml::EventKind::EmptyTag:
                // An item written as an empty tag has no end tag event, so its empty text is added
                // here to keep later indexes in step.
                if (events.name() == "si") RETURN_IF_ERROR(add({}));
                break;
            case xml::EventKind::EndTag:
                if (events.at(0) == "si") RETURN_IF_ERROR(add(current));
                break;
            default:
                if (PartEvents::is_text(event) && in_item_text(events, "si")) {
                    RETURN_IF_ERROR(events.append_text(event, current));
                    // Bounds a single item while it is still growing; append() checks the table
                    // limit only at the item's end tag.
                    if (current.size() > kMaxSharedStringBytes) return over_limit();
                }
                break;
        }
    }
}

// The whole text must be the number: "12x", " 12", an empty text and a value outside the range of
// T all give nullopt. Callers that accept surrounding white space trim it first.
template <class T>
std::optional<T> parse_number(std::string_view text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// One c element while it is read. One serves every cell of a sheet, so its texts keep their
// storage from cell to cell.
struct PendingCell {
    Cell cell;
    std::string type;
    std::string value;
    std::string inline_text;
    // Set by the v tag itself, not by its text, so an empty v element differs from none. With type
    // "str" the former gives an empty Text cell and the latter an Empty one.
    bool has_value = false;
    bool has_inline = false;

    // Every field is set again, since the visitor may have moved the texts out and finish_cell may
    // have swapped old ones in. clear() leaves the strings valid in either case.
    void reset(std::uint32_t row, std::uint32_t column, std::string_view cell_type) {
        cell.row = row;
        cell.column = column;
        cell.kind = CellKind::Empty;
        cell.text.clear();
        cell.number = 0;
        cell.boolean = false;
        cell.has_formula = false;
        cell.formula.clear();
        type.assign(cell_type);
        value.clear();
        inline_text.clear();
        has_value = false;
        has_inline = false;
    }
};

// Turns the gathered texts into the cell's kind and value, by the type attribute. It runs at the
// end tag of the cell, when all its text is in. A cell left without a value keeps the kind Empty
// and is still no error.
XlsxResult<void> finish_cell(std::string_view part, PendingCell& pending, const SharedStrings& strings) {
    Cell& cell = pending.cell;
    // Done before the early returns, so a formula without a saved value is still flagged. A
    // shared-formula follower was flagged when its f tag was read; other cells need formula text
    // that is not blank.
    cell.has_formula = cell.has_formula || !trim_unicode_white_space(cell.formula).empty();
    const std::string& type = pending.type;
    if (type == "inlineStr") {
        if (pending.has_inline) {
            cell.kind = CellKind::Text;
            // Swapping instead of copying hands the text over and keeps both buffers for later
            // cells; reset() clears what comes back.
            cell.text.swap(pending.inline_text);
        }
        return {};
    }
    if (!pending.has_value) return {};
    const std::string_view value = pending.value;
    if (type == "s") {
        const auto index = parse_number<std::size_t>(trim_unicode_white_space(value));
        // With three strings the valid indexes are 0 to 2. The check must come before the lookup
        // below, as operator[] does not test its index.
        if (!index || *index >= strings.size())
            return std::unexpected(error_in(part, "a cell names a shared string that does not exist"));
        cell.kind = CellKind::Text;
        cell.text.assign(strings[*index]);
    } else if (type == "str" || type == "d") {
        cell.kind = CellKind::Text;
        // The text goes over untrimmed, unlike booleans and numbers, as its white space is part of
        // the value. The view in value must not be used after the swap.
        cell.text.swap(pending.value);
    } else if (type == "b") {
        const std::string_view flag = trim_unicode_white_space(value);
        if (flag != "0" && flag != "1" && flag != "true" && flag != "false")
            return std::unexpected(error_in(part, "a boolean cell holds neither 0 nor 1"));
        cell.kind = CellKind::Boolean;
        cell.boolean = flag == "1" || flag == "true";
    } else if (type == "e") {
        cell.kind = CellKind::Error;
        cell.text.swap(pending.value);
    } else if (type.empty() || type == "n") {
        const std::string_view digits = trim_unicode_white_space(value);
        // A blank v element in a number cell counts as no value and leaves the cell Empty, where
        // other unreadable text fails.
        if (digits.empty()) return {};
        const auto number = parse_number<double>(digits);
        if (!number) return std::unexpected(error_in(part, "a number cell holds no number"));
        cell.kind = CellKind::Number;
        cell.number = *number;
    } else {
        return std::unexpected(error_in(part, "a cell has the unknown type '" + type + "'"));
    }
    return {};
}

}  // namespace

// Reads the letters as a number in base 26 with digits 1 to 26, then the decimal row. "AB3" gives
// column 1 * 26 + 2 = 28 and row 3, returned as row 2, column 27. Lower-case letters and "$" are
// refused.
XlsxResult<std::pair<std::uint32_t, std::uint32_t>> parse_cell_reference(std::string_view reference) {
    std::size_t at = 0;
    std::uint64_t column = 0;
    // Stopping once the column is past the grid keeps a long run of letters from overflowing.
    // "XFD" gives 16384, the last column allowed.
    while (at < reference.size() && reference[at] >= 'A' && reference[at] <= 'Z' && column <= kMaxColumns)
        column = column * 26 + static_cast<std::uint64_t>(reference[at++] - 'A' + 1);
    const std::size_t letters = at;
    // Decimal digits only; counting stops once the number is past the grid.
    std::uint64_t row = 0;
    while (at < reference.size() && reference[at] >= '0' && reference[at] <= '9' && row <= kMaxRows)
        row = row * 10 + static_cast<std::uint64_t>(reference[at++] - '0');
    // Covers missing letters or digits, anything left over, and numbers outside the grid. It also
    // guarantees that row and column are at least 1, so the subtractions below cannot wrap.
    if (letters == 0 || column > kMaxColumns || at == letters || at != reference.size() || row == 0 || row > kMaxRows)
        return std::unexpected(XlsxError{"invalid cell reference '" + std::string(reference) + "'"});
    return std::pair(static_cast<std::uint32_t>(row - 1), static_cast<std::uint32_t>(column - 1));
}

bool SharedStrings::append(std::string_view text) {
    // text_ stays within the limit after each append, so the subtraction cannot wrap, and no sum
    // is formed that could overflow. A refused item leaves the table unchanged.
    if (ends_.size() >= kMaxSharedStrings || text.size() > kMaxSharedStringBytes - text_.size()) return false;
    text_.append(text);
    // Stores where the item ends; its start is the end of the one before. Appending "ab", "" and
    // "cde" stores 2, 2 and 5, so item 1 is empty and item 2 spans 2 to 5. The byte limit keeps
    // these offsets within 32 bits.
    ends_.push_back(static_cast<std::uint32_t>(text_.size()));
    return true;
}

Workbook::~Workbook() = default;

XlsxResult<Bytes> Workbook::read_part(std::string_view name) {
    const auto index = reader_.find(name);
    if (!index) return std::unexpected(error_in(name, "the part is missing"));
    // The read is bounded by the declared size or by kMaxPartBytes, whichever is smaller, and a
    // result longer than that is refused below.
    const std::uint64_t cap = std::min(reader_.entries()[*index].uncompressed_size, kMaxPartBytes);
    auto bytes = zip::read_entry_capped(reader_, *index, cap);
    if (!bytes) return std::unexpected(error_in(name, bytes.error().message));
    if (bytes->size() > cap) return std::unexpected(error_in(name, "the part is larger than its declared size"));
    return std::move(*bytes);
}

XlsxResult<Workbook> Workbook::open(ByteView bytes) {
    auto reader = zip::ZipReader::open(zip::span_source(bytes));
    if (!reader) return std::unexpected(XlsxError{reader.error().message});
    Workbook workbook(std::move(*reader));
    ASSIGN_OR_RETURN(const Bytes workbook_part, workbook.read_part(kWorkbookPart));
    ASSIGN_OR_RETURN(const auto entries, parse_workbook(as_text(workbook_part)));
    std::vector<Relationship> relationships;
    // The relationships part is optional here: without it the sheets are still listed, but with
    // empty part names, and read_cells refuses them.
    if (workbook.reader_.find(kWorkbookRelationships)) {
        ASSIGN_OR_RETURN(const Bytes part, workbook.read_part(kWorkbookRelationships));
        ASSIGN_OR_RETURN(relationships, parse_relationships(as_text(part)));
    }
    for (const auto& entry : entries) {
        std::string part;
        // The search does not stop at a match, so with a repeated id the last relationship counts.
        for (const auto& relationship : relationships)
            if (relationship.id == entry.relationship_id) part = relationship.target;
        workbook.sheets_.push_back(SheetInfo{entry.name, std::move(part), entry.state});
    }
    for (const auto& relationship : relationships) {
        // Compares only the end of the type, so the namespace before it does not matter. The first
        // such relationship supplies the table; without one it stays empty, and a cell that names
        // a shared string fails.
        if (!relationship.type.ends_with("/sharedStrings")) continue;
        ASSIGN_OR_RETURN(const Bytes part, workbook.read_part(relationship.target));
        ASSIGN_OR_RETURN(workbook.shared_strings_, parse_shared_strings(relationship.target, as_text(part)));
        break;
    }
    return workbook;
}

// Streams the cells of one sheet. An unknown name or a sheet without a part fails; a visitor that
// returns false ends the stream as a success, with the rest of the part unread. Cells visited
// before an error have already been handed out.
XlsxResult<void> Workbook::read_cells(std::string_view sheet_name, const CellVisitor& visit) {
    const SheetInfo* sheet = nullptr;
    for (const auto& candidate : sheets_)
        if (candidate.name == sheet_name) sheet = &candidate;
    if (!sheet) return std::unexpected(XlsxError{"the workbook has no sheet named '" + std::string(sheet_name) + "'"});
    if (sheet->part_name.empty()) return std::unexpected(XlsxError{"the sheet has no part"});
    const std::string part = sheet->part_name;
    // The events and their names are views into these bytes, and PartEvents also keeps a view of
    // part, so both must live until the loop ends.
    ASSIGN_OR_RETURN(const Bytes bytes, read_part(part));

    PartEvents events(part, as_text(bytes));
    // Signed and starting at -1, so that stepping forward by one gives 0 for the first row, and
    // likewise for the first column, when the file gives no numbers.
    std::int64_t row = -1;     // the current row, 0-based
    std::int64_t column = -1;  // the last cell's column in the row
    PendingCell pending;
    bool in_cell = false;
    AttributeValues<2> values;
    auto begin_cell = [&](const xml::Event& tag) -> XlsxResult<void> {
        RETURN_IF_ERROR(events.attributes<2>(tag, {"r", "t"}, values));
        const auto& [reference, type] = values.values;
        if (reference) {
            ASSIGN_OR_RETURN(const auto place, parse_cell_reference(*reference));
            // The cell's own reference wins over the enclosing row and moves the position that
            // later cells without a reference count from: after "C5", the next such cell is D5.
            row = place.first;
            column = place.second;
        } else {
            // Reached by a cell without a reference before any row was seen; it is counted into
            // the first row.
            if (row < 0) row = 0;
            ++column;
            if (column >= kMaxColumns) return std::unexpected(error_in(part, "a row has more cells than the grid"));
        }
        // Copies the type into pending, so values may be filled again by the f tag of this cell.
        pending.reset(static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(column), type.value_or(""));
        return {};
    };
    while (true) {
        ASSIGN_OR_RETURN(const xml::Event* next, events.next());
        const xml::Event& event = *next;
        const bool start = event.kind == xml::EventKind::StartTag || event.kind == xml::EventKind::EmptyTag;
        const std::string_view name = events.name();
        if (event.kind == xml::EventKind::End) return {};
        if (start && name == "row") {
            AttributeValues<1> row_values;
            RETURN_IF_ERROR(events.attributes<1>(event, {"r"}, row_values));
            if (const auto& reference = row_values.values[0]) {
                const auto number = parse_number<std::uint32_t>(*reference);
                if (!number || *number == 0 || *number > kMaxRows)
                    return std::unexpected(error_in(part, "invalid row number '" + std::string(*reference) + "'"));
                // A row with r="5" becomes 4, and a following row without a number becomes 5.
                row = *number - 1;
            } else {
                ++row;
                if (row >= kMaxRows) return std::unexpected(error_in(part, "more rows than the grid"));
            }
            // Each row starts its count anew, so its first cell without a reference lands in
            // column 0.
            column = -1;
        } else if (start && name == "c") {
            RETURN_IF_ERROR(begin_cell(event));
            in_cell = event.kind == xml::EventKind::StartTag;
            // An empty c tag has no end tag and no content, so it goes to the visitor at once, as
            // an Empty cell whatever its type says.
            if (!in_cell && !visit(pending.cell)) return {};
        } else if (in_cell && start && name == "f") {
            RETURN_IF_ERROR(events.attributes<2>(event, {"t", "si"}, values));
            const auto& [kind, shared_index] = values.values;
            // A follower of a shared formula usually has an f element without text, so finish_cell
            // could not recognise it by its formula.
            if (kind == "shared" && shared_index) pending.cell.has_formula = true;
        } else if (in_cell && start && name == "v") {
            pending.has_value = true;
        } else if (in_cell && start && name == "is") {
            pending.has_inline = true;
        } else if (in_cell && event.kind == xml::EventKind::EndTag && name == "c") {
            // Cleared so that text and tags between cells are not taken for cell content.
            in_cell = false;
            RETURN_IF_ERROR(finish_cell(part, pending, shared_strings_));
            if (!visit(pending.cell)) return {};
        } else if (in_cell && PartEvents::is_text(event)) {
            std::string* target = nullptr;
            // The parent is checked too, so only a v or f directly inside the cell counts. Other
            // text within the cell finds no target and is dropped.
            if (events.at(0) == "v" && events.at(1) == "c")
                target = &pending.value;
            else if (events.at(0) == "f" && events.at(1) == "c")
                target = &pending.cell.formula;
            else if (in_item_text(events, "is"))
                target = &pending.inline_text;
            // Appends rather than assigns, because one value may arrive as several events, such as
            // text, a reference and more text.
            if (target) RETURN_IF_ERROR(events.append_text(event, *target));
        }
    }
}

}  // namespace kevrano::base::xlsx
