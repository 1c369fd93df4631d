#pragma once
// A stored layout carried over to a copy of its paper. The copy has another title and other item
// ids, so the layout the page signed for the source would look out of date in the copy, and its
// formulas would name the source's items. The page signs a layout with `paperLayoutSignature`
// (ui/src/views/papers/layout/layoutSignature.ts); `paper_layout_signature` is its twin, and the
// tests of both hold them to the same signatures.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kevrano::api {

struct SignedPaperItem {
    std::string id;
    std::int64_t content_version = 0;
    std::int64_t updated_at = 0;  // of the snapshot
};

// What a layout is signed over; the items in the order the page shows them, each at the
// position of its place in that order.
struct SignedPaper {
    std::string_view title;
    std::string_view export_content_mode;
    std::optional<std::string_view> preferred_template_id;
    std::vector<SignedPaperItem> items;
};

// "paper-v1:<item count>:<FNV-1a 32 of the parts, over UTF-16 code units, 8 hex digits>".
std::string paper_layout_signature(const SignedPaper& paper);

// The layout text of `from` for `to`, the same items at the same places: a layout that was
// current for `from` is signed for `to`, and the item references in its data name the items of
// `to`. The text stays as it is when nothing changes or it does not read as a JSON object.
std::string carried_layout_json(std::string_view layout_json, const SignedPaper& from, const SignedPaper& to);

}  // namespace kevrano::api
