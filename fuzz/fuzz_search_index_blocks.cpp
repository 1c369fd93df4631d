// The readers of the keyword index's own records: any bytes a damaged or restored bank file holds
// in the index's table read as a record or as none, never past their end; a leaf's first term
// lies within its data. Links against src/db/search_index_blocks.cpp.
#include <cstdint>
#include <cstdlib>

#include "db/search_index_blocks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kevrano::db::IndexBytes bytes(data, size);
    if (const auto segments = kevrano::db::read_index_structure(bytes)) {
        for (const auto& segment : *segments)
            if (segment.last_page < segment.first_page || segment.id < 0 || segment.id > 0xFFFF) std::abort();
    }
    (void)kevrano::db::read_index_row_count(bytes);
    if (const auto leaf = kevrano::db::read_index_leaf(bytes)) {
        if (leaf->first_term.size() + 4 > size || (!leaf->begins_term && !leaf->first_term.empty())) std::abort();
    }
    return 0;
}
