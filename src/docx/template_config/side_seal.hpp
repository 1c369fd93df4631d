/*
 * Holds a side seal as plain data and declares the functions that read one out of a paragraph. A
 * seal owns its lines and each line owns its runs, so one value carries the whole text, and the
 * codec functions nest the same way to map it to JSON. The smaller functions turn text and
 * reference frames into flags, numbers and page positions.
 */
#pragma once
// The geometry and text of the side seal (班级, 姓名, 考号, the sealing line) drawn as an
// anchored group of shapes in one paragraph.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/codec/record.hpp"
#include "docx/package/records.hpp"

namespace kevrano::docx {

struct TemplateSealRunApi {
    std::string text;
    bool underline = false;
    // Half points let a size such as 10.5 pt stay a whole number, here 21. An empty value means
    // that no size was given, which is not the same as zero.
    std::optional<std::uint32_t> size_half_points;

    static constexpr auto codec() {
        using R = TemplateSealRunApi;
        using namespace base::codec;
        return record<R>("TemplateSealRunApi", Strictness::lenient, field("text", &R::text),
                         field("underline", &R::underline), field("sizeHalfPoints", &R::size_half_points));
    }
};

struct TemplateSealLineApi {
    std::optional<std::string> alignment;
    std::vector<TemplateSealRunApi> runs;

    static constexpr auto codec() {
        using L = TemplateSealLineApi;
        using namespace base::codec;
        return record<L>("TemplateSealLineApi", Strictness::lenient, field("alignment", &L::alignment),
                         field("runs", &L::runs));
    }
};

struct TemplateSideSealApi {
    // An offset says where the seal lies only together with the frame it is measured from. Offsets
    // are signed because a shape may lie left of or above its reference point.
    std::optional<std::string> horizontal_relative_from;
    std::optional<std::string> vertical_relative_from;
    std::optional<std::int64_t> horizontal_offset_emu;
    std::optional<std::int64_t> vertical_offset_emu;
    std::optional<std::int64_t> page_x_emu;
    std::optional<std::int64_t> page_y_emu;
    // EMU run 914400 to the inch and 360000 to the centimetre, so a height of 29.7 cm is 10692000.
    std::uint64_t width_emu = 0;
    std::uint64_t height_emu = 0;
    std::optional<std::string> text_direction;
    std::optional<std::int64_t> line_x_emu;
    std::optional<std::uint64_t> line_width_emu;
    std::optional<std::string> line_dash;
    std::vector<TemplateSealLineApi> lines;

    static constexpr auto codec() {
        using S = TemplateSideSealApi;
        using namespace base::codec;
        // The quoted keys are the JSON names and do not depend on the member names: renaming a
        // member leaves the JSON as it is, while changing a key breaks the match with JSON written
        // before.
        return record<S>("TemplateSideSealApi", Strictness::lenient,
                         field("horizontalRelativeFrom", &S::horizontal_relative_from),
                         field("verticalRelativeFrom", &S::vertical_relative_from),
                         field("horizontalOffsetEmu", &S::horizontal_offset_emu),
                         field("verticalOffsetEmu", &S::vertical_offset_emu), field("pageXEmu", &S::page_x_emu),
                         field("pageYEmu", &S::page_y_emu), field("widthEmu", &S::width_emu),
                         field("heightEmu", &S::height_emu), field("textDirection", &S::text_direction),
                         field("lineXEmu", &S::line_x_emu), field("lineWidthEmu", &S::line_width_emu),
                         field("lineDash", &S::line_dash), field("lines", &S::lines));
    }
};

// None when the drawing has no usable size.
DocxResult<std::optional<TemplateSideSealApi>> read_side_seal_drawing(std::string_view paragraph_xml,
                                                                      std::uint64_t paragraph_index,
                                                                      std::uint32_t margin_left_twips,
                                                                      std::uint32_t margin_top_twips,
                                                                      std::uint64_t max_xml_depth);

// The margin comes in twips while the seal's positions are in EMU, at 635 EMU to the twip: a
// margin of 1440 twips is 914400 EMU.
std::optional<std::int64_t> seal_page_position(const std::optional<std::string>& relative_from,
                                               std::optional<std::int64_t> offset, std::uint32_t margin_twips,
                                               bool horizontal, std::uint64_t paragraph_index);

// "0", "off", "none" or "false": the texts that switch a Word flag off.
bool is_off_text(std::string_view text);

// An optional sign and ASCII digits without overflow; anything else gives none.
std::optional<std::int64_t> parse_i64_text(std::string_view text);
std::optional<std::uint64_t> parse_u64_text(std::string_view text);

}  // namespace kevrano::docx
