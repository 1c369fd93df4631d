#pragma once
// The Word package core in one include: records, part rules, reading, validation, edits,
// output writing and template-anchor inspection.
#include "docx/package/records.hpp"
