#pragma once
// The names of the working files this program writes while it works, beside their destinations
// or in the data root's own working folders; never the name of a finished file. The walks of a
// data root leave them out, the start-up sweep removes them, and an export or backup removes
// the ones an earlier process left in its folder. Only the exact forms the writers make count:
// a teacher's "期末.partial" or ".资料.tmp" is the teacher's.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kevrano::platform {
class DirectoryHandle;
}

namespace kevrano::db {

struct WorkingFileName {
    bool beside_output = false;           // a writer's temporary beside a destination the teacher may have chosen
    std::optional<std::int64_t> made_ms;  // the time of its version-7 UUID, where the name holds one
};

// The forms, {uuid7} a lower-case hyphenated version-7 UUID and {name} at least one byte:
//   beside an output:  ".{name}.{uuid7}.partial.rmz", ".{name}.{uuid7}.tmp", ".{name}.kevrano-{uuid7}.tmp"
//   beside a template: ".{name}.{uuid7}.importing", ".{name}.{uuid7}.configuring"
//   replaced records:  ".{name}.tmp-{16 hex digits or p and a process id}"
//   working folders:   ".backup-snapshot-{uuid7}.sqlite3" (and its "-journal", "-wal", "-shm"),
//                      ".restore-state-{uuid7}.tmp", ".data-move-state-{uuid7, 32 digits}.tmp",
//                      ".cloud-write-{uuid7}.tmp", ".cloud-resource-{uuid7}.tmp",
//                      ".kevrano-write-probe-{uuid7}", ".kx-delete-{uuid7}.tombstone",
//                      ".kevrano-migration-{ms}-{uuid7}.sqlite3" (and its "-journal", "-wal", "-shm")
std::optional<WorkingFileName> parse_working_file_name(std::string_view name);

bool is_working_file_name(std::string_view name);

// A template tombstone: ".kx-delete-{uuid7}.tombstone".
bool is_template_tombstone_name(std::string_view name);

// One file the image import stages: "{sha256, 64 lower-case hex digits}.partial".
bool is_staged_image_name(std::string_view name);

// Whether `name` in `folder` is a working file that an earlier process left: a regular file (a
// link is never one), last changed and, by its UUID, made before this process started. With
// `outputs_only`, only the temporaries of writers beside a destination count.
bool is_stale_working_file(const platform::DirectoryHandle& folder, std::string_view name, bool outputs_only = false);

// The version-7 UUID's milliseconds, or nothing for any other text.
std::optional<std::int64_t> uuid7_ms(std::string_view text);

}  // namespace kevrano::db
