#pragma once
// A pulled page, or a push answer, read so that one change this computer cannot hold (a payload nested past the
// reader's limit, a number out of range or no number at all, an unpaired surrogate, an integer
// past 64 bits) costs that change alone: it is set apart with the reason, and the page's other
// changes are read and checked as ever. What the page itself holds (its cursor, its end, the
// order of its changes) is read as strictly as before.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "api/cloud/records.hpp"

namespace kevrano::api::cloud::sync {

// Why a change could not be held, in the words a teacher reads.
inline constexpr std::string_view kTooDeep = "其中的内容嵌套层数过多，本机无法保存。";
inline constexpr std::string_view kNumberOutOfRange = "其中有超出本机能保存范围的数值。";
inline constexpr std::string_view kNotANumber = "其中有不是有效数字的数值。";
inline constexpr std::string_view kBadText = "其中有无法识别的文字编码。";
inline constexpr std::string_view kUnreadable = "内容格式无法识别。";
inline constexpr std::string_view kUnheldReasons[] = {kTooDeep, kNumberOutOfRange, kNotANumber, kBadText, kUnreadable};

// Every change read alone; what the page holds besides as strictly as the strict reader reads it.
std::expected<PullResponse, std::string> read_pull_page_apart(std::string_view text);

// The page as the strict reader takes it when it can, its changes set apart one by one when it
// cannot; the strict reader's fault when the page is no page even so.
std::expected<PullResponse, std::string> read_pull_page_text(std::string_view text);

// A push answer alike: one result whose service version cannot be held carries it set apart
// (PushResult::unheld) in place of its version; the results, their ids and states as strictly as
// ever.
std::expected<PushResponse, std::string> read_push_answer_apart(std::string_view text);
std::expected<PushResponse, std::string> read_push_answer_text(std::string_view text);

}  // namespace kevrano::api::cloud::sync
