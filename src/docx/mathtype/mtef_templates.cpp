/*
 * Builds the LaTeX for one template from its selector, its variation bits and the text already
 * made for its slots. template_text is the dispatcher: it writes fences and simple wrappers itself
 * and hands big operators, integrals, arrows, limits and scripts to the methods above it. The
 * selector decides how the variation is read, so the same bit can mean a left fence in one
 * template and an indexed root in another. Slot text is inserted without escaping here, so it has
 * to be LaTeX already. Templates with only a rough or no counterpart are noted through record and
 * still give text.
 */
#include <array>
#include <utility>

#include "docx/mathtype/mtef_characters.hpp"
#include "docx/mathtype/mtef_converter.hpp"
#include "docx/mathtype/mtef_latex_text.hpp"

namespace kevrano::docx::mtef_latex {

// Slot 0 holds the body, slot 1 the lower limit and slot 2 the upper. The bits decide which limits
// are written, not whether a slot has text: v = 0x0030 with an empty slot 2 still gives "^{}". The
// operator and its limits must come before the body, or the scripts would attach to the body.
std::string Converter::big_operator(std::string_view op, std::uint16_t v, const std::vector<std::string>& slots) {
    auto s = [&](std::size_t i) -> std::string_view {
        // A template may arrive with fewer slots than its form uses; a missing one reads as empty
        // text instead of indexing past the vector.
        return i < slots.size() ? std::string_view(slots[i]) : std::string_view();
    };
    std::string out;
    append(out, op);
    if (v & 0x0040) append(out, "\\limits");
    if (v & 0x0010) {
        append(out, "_{");
        append(out, s(1));
        append(out, "}");
    }
    if (v & 0x0020) {
        append(out, "^{");
        append(out, s(2));
        append(out, "}");
    }
    append_after(out, s(0));
    return out;
}

// Either bit of 0x000C selects the contour table, and the low two bits index into it, which keeps
// the index within the four entries. With v = 0x0006 the contour test is 0x0004 and the index 2,
// giving \oiint. Indexes 0 and 1 both mean a single integral.
std::string_view Converter::integral_symbol(std::uint16_t v) {
    // KaTeX has no clockwise or anticlockwise contour integral: those loops become \oint.
    static constexpr std::string_view kPlain[] = {"\\int", "\\int", "\\iint", "\\iiint"};
    static constexpr std::string_view kContour[] = {"\\oint", "\\oint", "\\oiint", "\\oiiint"};
    return (v & 0x000C) ? kContour[v & 0x0003] : kPlain[v & 0x0003];
}

std::string Converter::operator_template(std::uint8_t selector, std::uint16_t v,
                                         const std::vector<std::string>& slots) {
    std::string op;
    // Slots from 3 on carry the operator's own symbol; the first three stay with big_operator as
    // body and limits.
    for (std::size_t i = 3; i < slots.size(); ++i) append(op, slots[i]);
    // symbol is a view into op, so op must stay alive and unchanged until join has copied it.
    const std::string_view symbol = trim_formula(op);
    // Without a symbol of its own the template falls back to a plain sign: \int for selector 21,
    // \sum for the other caller, selector 22.
    if (symbol.empty()) return big_operator(selector == 21 ? "\\int" : "\\sum", v, slots);
    return big_operator(join({"\\mathop{", symbol, "}"}), v, slots);
}

// The direction is settled first, then the labels. With v = 0x0018, bit 0x0010 selects the left
// arrow and 0x0008 the bottom label, so the result is \xleftarrow with the bottom as its optional
// argument and an empty top group.
std::string Converter::arrow(std::uint16_t v, std::string_view top, std::string_view bottom) {
    std::string_view stretched = "\\xrightarrow", fixed = "\\longrightarrow";
    // The tests run from the most specific down. The pair 0x0030 must be tested before 0x0010
    // alone, or a two-headed arrow would come out as a left one; no match leaves the right arrow
    // set above.
    if (v & 0x0002) {
        stretched = "\\xrightleftharpoons", fixed = "\\rightleftharpoons";
    } else if (v & 0x0001) {
        stretched = "\\xrightleftarrows", fixed = "\\rightleftarrows";
    } else if ((v & 0x0030) == 0x0030) {
        stretched = "\\xleftrightarrow", fixed = "\\longleftrightarrow";
    } else if (v & 0x0010) {
        stretched = "\\xleftarrow", fixed = "\\longleftarrow";
    }
    const bool has_top = v & 0x0004, has_bottom = v & 0x0008;
    // With no label to stretch over, the fixed long form is used and both label texts are ignored.
    if (!has_top && !has_bottom) return std::string(fixed);
    return join({stretched, has_bottom ? optional_argument(bottom) : "", "{", has_top ? top : "", "}"});
}

std::string Converter::limit(std::uint16_t v, std::string_view base, std::string_view lower, std::string_view upper) {
    // The base becomes a command in one of three ways: a known bare name gets a backslash, a known
    // name that already has one is kept, and anything else is wrapped in \mathop. The wrapping is
    // needed because \limits is only valid after a math operator.
    const std::string_view name = trim_formula(base);
    std::string out = operator_name(name) ? join({"\\", name, "\\limits"})
                      : name.starts_with('\\') && operator_name(name.substr(1))
                          ? join({name, "\\limits"})
                          : join({"\\mathop{", base, "}\\limits"});
    // The lower limit is the default: v = 0 writes only the lower, 0x0020 only the upper, and
    // 0x0030 both.
    const bool has_lower = (v & 0x0010) || !(v & 0x0020), has_upper = v & 0x0020;
    if (has_lower) {
        append(out, "_{");
        append(out, lower);
        append(out, "}");
    }
    if (has_upper) {
        append(out, "^{");
        append(out, upper);
        append(out, "}");
    }
    return out;
}

std::string Converter::scripts(std::uint16_t v, std::string_view sub, std::string_view sup) {
    // Bit 0x0001 puts an empty group first, so the scripts attach to it and not to whatever
    // precedes them. With sub "a" and sup "b" this gives {}_{a}^{b}.
    std::string out = (v & 0x0001) ? "{}" : "";
    if (!sub.empty()) out = join({out, "_{", sub, "}"});
    if (!sup.empty()) out = join({out, "^{", sup, "}"});
    // Two empty scripts still yield an empty group, so the caller never gets an empty string from
    // here.
    return out.empty() ? "{}" : out;
}

std::string Converter::template_text(std::uint8_t selector, std::uint16_t v, const std::vector<std::string>& slots) {
    auto s = [&](std::size_t i) -> std::string_view {
        return i < slots.size() ? std::string_view(slots[i]) : std::string_view();
    };
    // KaTeX stretches no white square bracket: those fences fall back to square ones.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kFences{{{"\\langle", "\\rangle"},
                                                                                           {"(", ")"},
                                                                                           {"\\{", "\\}"},
                                                                                           {"[", "]"},
                                                                                           {"|", "|"},
                                                                                           {"\\|", "\\|"},
                                                                                           {"\\lfloor", "\\rfloor"},
                                                                                           {"\\lceil", "\\rceil"},
                                                                                           {"[", "]"}}};
    if (selector <= 8) {
        const auto& [left, right] = kFences[selector];
        // LaTeX requires a \right for every \left, so a side whose bit is off gets the invisible
        // delimiter "." and is not dropped. Selector 1 with v = 0x0001 gives \left( … \right.
        // around slot 0.
        return join({"\\left", (v & 0x0001) ? left : ".", s(0), "\\right", (v & 0x0002) ? right : "."});
    }
    switch (selector) {
        case 9: {
            // The low nibble picks the left fence and the next one the right, independently, so
            // reversed and mixed intervals work. v = 0x0021 gives \left) and \right[; a value not
            // listed falls back to "(" on either side.
            const unsigned l = v & 0x000F, r = v & 0x00F0;
            const std::string_view left = l == 1 ? ")" : l == 2 ? "[" : l == 3 ? "]" : "(";
            const std::string_view right = r == 0x10 ? ")" : r == 0x20 ? "[" : r == 0x30 ? "]" : "(";
            return join({"\\left", left, s(0), "\\right", right});
        }
        case 10:
            return (v & 0x0001) ? join({"\\sqrt", optional_argument(s(1)), "{", s(0), "}"})
                                : join({"\\sqrt{", s(0), "}"});
        case 11:
            return (v & 0x0002) ? join({"{", s(0), "}/{", s(1), "}"}) : join({"\\frac{", s(0), "}{", s(1), "}"});
        case 12:
            return join({"\\underline{", s(0), "}"});
        case 13:
            return join({"\\overline{", s(0), "}"});
        case 14:
            return arrow(v, s(0), s(1));
        case 15:
            // The same v is read twice, on separate bits: 0x0032 selects \iint through its low
            // bits, then both limits through 0x0010 and 0x0020.
            return big_operator(integral_symbol(v), v, slots);
        case 16:
            return big_operator("\\sum", v, slots);
        case 17:
            return big_operator("\\prod", v, slots);
        case 18:
            return big_operator("\\coprod", v, slots);
        case 19:
            return big_operator("\\bigcup", v, slots);
        case 20:
            return big_operator("\\bigcap", v, slots);
        case 21:
        case 22:
            return operator_template(selector, v, slots);
        case 23:
            return limit(v, s(0), s(1), s(2));
        case 24:
            return (v & 0x0001) ? join({"\\overbrace{", s(0), "}^{", s(1), "}"})
                                : join({"\\underbrace{", s(0), "}_{", s(1), "}"});
        case 25:
            return (v & 0x0001) ? join({"\\overset{", s(1), "}{\\overline{", s(0), "}}"})
                                : join({"\\underset{", s(1), "}{\\underline{", s(0), "}}"});
        case 26:
            // The division sign has no direct equivalent in this output, so the template is
            // recorded and the parts are laid out in a line.
            record("long division template");
            return join({"\\overline{", s(0), "}\\mathbin{\\backslash}", s(1)});
        case 27:
            return scripts(v, s(0), "");
        case 28: {
            std::string_view sup = s(1);
            // The slot may already be wrapped as a superscript; the wrapper is removed because
            // scripts adds its own. For "^{2}" the size is 4, so substr(2, 1) leaves "2".
            if (sup.size() > 2 && sup.starts_with("^{") && sup.ends_with("}")) sup = sup.substr(2, sup.size() - 3);
            return scripts(v, "", sup);
        }
        case 29:
            return scripts(v, s(0), s(1));
        case 30:
            // The variation tells which halves stand: the bra, the ket, or both.
            if ((v & 0x0003) == 0x0001) return join({"\\left\\langle ", s(0), "\\right|"});
            // The ket's text stays in slot 1 even when it stands alone, so slot 0 is not written
            // here.
            if ((v & 0x0003) == 0x0002) return join({"\\left|", s(1), "\\right\\rangle"});
            return join({"\\left\\langle ", s(0), "\\middle|", s(1), "\\right\\rangle"});
        case 31:
            // Bit 0x0004 wins over the direction bit: v = 0x0005 gives the arrow underneath, not
            // \overleftarrow.
            if (v & 0x0004) return join({"\\underset{\\longrightarrow}{", s(0), "}"});
            if (v & 0x0001) return join({"\\overleftarrow{", s(0), "}"});
            return join({"\\overrightarrow{", s(0), "}"});
        case 32:
            return join({"\\widetilde{", s(0), "}"});
        case 33:
            return join({"\\widehat{", s(0), "}"});
        case 34:
            return join({"\\overset{\\frown}{", s(0), "}"});
        case 35:
            record("joint-status template");
            return join({"\\widehat{", s(0), "}"});
        case 36:
            record("strike template");
            return join({"\\cancel{", s(0), "}"});
        case 37:
            return join({"\\boxed{", s(0), "}"});
        default: {
            // An unknown selector loses its layout but not its content: the slots are strung
            // together in order.
            record("template selector " + std::to_string(selector));
            std::string out;
            for (const auto& slot : slots) append_after(out, slot);
            return out;
        }
    }
}

}  // namespace kevrano::docx::mtef_latex
