#pragma once
// The record codec under the short name every command unit uses.
#include "base/codec/json_text.hpp"
#include "base/codec/record.hpp"

namespace kevrano::api {
namespace codec = base::codec;
}
