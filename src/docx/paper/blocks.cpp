#include "docx/paper/blocks.hpp"

namespace kevrano::docx {

bool operator==(const RichTable& a, const RichTable& b) { return a.rows == b.rows; }

RichBlockList::~RichBlockList() {
    // Moves nested blocks out before their owners go, so no destructor recurses per level.
    std::vector<RichBlock> pending = std::move(blocks);
    while (!pending.empty()) {
        RichBlock block = std::move(pending.back());
        pending.pop_back();
        if (auto* table = std::get_if<RichTable>(&block)) {
            for (auto& row : table->rows)
                for (auto& cell : row)
                    for (auto& inner : cell.blocks) pending.push_back(std::move(inner));
        }
    }
}

}  // namespace kevrano::docx
