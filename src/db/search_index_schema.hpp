#pragma once
// The keyword index's own schema objects: its virtual table with the shadow tables SQLite makes
// for it, the triggers that keep it, its rebuild's row, and the triggers (with their views) that
// mark changed questions for the cloud upload. They are the program's own and derived: each is
// compared by name and SQL text with what the migrations make, and one missing or altered is
// made again. The index itself can always be made anew from the questions, whatever is left of
// it, so its damage never stops the bank.
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"

namespace kevrano::db {

// The shadow tables of the index, whose damage is the index's alone.
const std::vector<std::string>& search_index_tables();
bool is_search_index_table(std::string_view name);

// What the comparison remade.
struct SchemaRepair {
    bool index = false;         // the index's tables or triggers: it needs its rebuild
    bool change_marks = false;  // the upload's marks: every question is to be read again
};

// Remakes every object that is missing or whose SQL differs from what the migrations make,
// and marks every question for the upload when its marking was remade. The index's own tables
// are left to the caller, who remakes the index for its rebuild when `index` is set. In one
// transaction of the caller.
SqlResult<SchemaRepair> restore_search_index_objects(Connection& c);

// Drops what is left of the index and makes it anew, empty. A shadow table named in `abandoned`
// (its pages found damaged) is taken out of the schema without reading it: freeing the pages of
// a damaged tree could free pages other tables still use, so they stay unused in the file until
// a vacuum. Any other is dropped; a drop that fails on damage abandons the table instead.
SqlResult<void> remake_search_index(Connection& c, const std::vector<std::string>& abandoned = {});

// Remakes the index and marks every question as still to come for its rebuild, in the caller's
// transaction, with `reason` on the mark.
SqlResult<void> remake_search_index_for_rebuild(Connection& c, std::string_view reason,
                                                const std::vector<std::string>& abandoned = {});

}  // namespace kevrano::db
