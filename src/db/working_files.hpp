#pragma once
// The names of the working files this program writes while it works, beside their destinations
// or in the data root's own working folders; never the name of a finished file. The walks of a
// data root leave them out, the start-up sweep removes them, and an export or backup removes
// the ones an earlier process left in its folder.
#include <chrono>
#include <string_view>

namespace kevrano::db {

// Any depth, byte for byte: names ending ".partial"; and beginning with "." and ending
// ".partial.rmz", ".tmp", ".importing" or ".configuring", or holding ".tmp-"; and the prefixes
// ".backup-snapshot-", ".restore-state-", ".kevrano-write-probe-", ".kx-delete-" (template
// tombstones, ".tombstone").
bool is_working_file_name(std::string_view name);

// A template tombstone: ".kx-delete-{uuid7}.tombstone".
bool is_template_tombstone_name(std::string_view name);

// The temporaries the backup and export writers make beside a destination the teacher chose,
// ".{name}.{uuid7}.partial.rmz", ".{name}.{uuid7}.tmp" and ".{name}.kevrano-{uuid7}.tmp",
// when the UUID's time is before `before`: a process that started earlier made it.
bool is_stale_output_temporary(std::string_view name, std::chrono::system_clock::time_point before);

}  // namespace kevrano::db
