#pragma once
// The rules of the LaTeX text the MTEF conversion writes: where a blank joins two pieces, which
// scripts the last base already has, and how an optional argument and the whole formula are cut.
#include <string>
#include <string_view>

namespace kevrano::docx::mtef_latex {

bool ascii_letter(char c);
bool ends_with_control_word(std::string_view text);

// The scripts already attached to the last base of a text, as KaTeX counts them: a second
// superscript (a prime is one, unless a superscript follows it directly) or subscript is refused.
struct Scripts {
    bool sub = false;
    bool sup = false;
    bool after_prime = false;
};

// Applies the top-level tokens of `text` to `state`; false when one of them repeats a script.
bool apply_scripts(std::string_view text, Scripts& state);

// An optional argument is braced when it holds brackets or braces of its own: KaTeX would end
// it at an inner "]", and misreads one that starts with a group and holds an environment.
std::string optional_argument(std::string_view text);

// White space off both ends; a control space cut in half there goes with its blank.
std::string_view trim_formula(std::string_view text);

}  // namespace kevrano::docx::mtef_latex
