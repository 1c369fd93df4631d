#pragma once
// The bank's Word template, made in memory: A4 portrait with 2 cm margins, DengXian 11 pt, and
// the single anchor paragraph "{{KX_QUESTIONS}}".
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"

namespace kevrano::docx {

struct BuiltinTemplatePart {
    std::string_view name;
    std::string_view text;
};
// The five parts in package order.
const std::vector<BuiltinTemplatePart>& builtin_bank_template_parts();

// The package, or the failing step's English text after its Chinese lead.
std::expected<base::Bytes, std::string> build_builtin_bank_template();

}  // namespace kevrano::docx
