/*
 * Supplies bigram profiles for chosen rows of a scan, from a process-wide cache where possible and
 * otherwise from the stored texts. Misses are read either by id in slices or in one pass over the
 * table, and both ways end in the same step, which builds in parallel and then publishes serially.
 * A published profile goes to the cache, as a raw pointer to `profile_at_`, and as a shared
 * pointer to the caller's `held`. Those raw pointers stay good while `held` lives, whatever the
 * cache evicts. The cache must be attached to the current pool first, since its keys do not name a
 * database.
 */
#include "api/questions/duplicate_profiles.hpp"

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <utility>

#include "api/db_calls.hpp"
#include "base/result_macros.hpp"
#include "base/task_pools.hpp"

namespace kevrano::api {

namespace {

// Applied to stem, options and answer separately, so a similarity length is at most three times
// this.
constexpr std::int64_t kCut = static_cast<std::int64_t>(kSimilarityPartMaxChars);
constexpr std::size_t kLoadSlice = 400;
// 128 MiB, or 134,217,728 bytes, of profiles and keys as counted by `insert`.
constexpr std::size_t kProfileBudgetBytes = 128u << 20;
// When at least this share (1/n) of the bank misses, one pass over the table reads the texts
// faster than lookups by id.
constexpr std::size_t kTableScanShare = 4;
// Texts built per parallel job (some 12 MiB of text): few jobs, as each waits for its slowest
// thread, which on a busy machine may just have lost its core.
constexpr std::size_t kTextBlock = 32768;

// Two raw integers (16 bytes), a length byte, the fingerprint and the id. The length byte marks
// where the fingerprint ends, so two different splits cannot give the same key. A 32-byte
// fingerprint and a 36-character id make 16 + 1 + 32 + 36 = 85 bytes.
std::string profile_key(const DuplicateScanRow& row) {
    const std::int64_t numbers[2] = {row.content_version, row.similarity_length};
    std::string key(reinterpret_cast<const char*>(numbers), sizeof numbers);
    key.push_back(static_cast<char>(row.exact_fingerprint.size()));
    key.append(reinterpret_cast<const char*>(row.exact_fingerprint.data()), row.exact_fingerprint.size());
    key.append(row.id);
    return key;
}

// The column order is fixed, as the table pass reads fields by position 0 to 6. `?1` is one
// parameter used throughout, hence a single bind. The length formula has to agree with
// `profile_text_query`, because `build_profiles` compares its result with the scan row.
constexpr std::string_view kAllProfileTexts =
    "SELECT id, content_version, exact_fingerprint, min(length(stem_plain), ?1) + min(length(options_plain), ?1) + "
    "min(length(answer_plain), ?1) AS similarity_length, substr(stem_plain, 1, ?1) AS stem_plain, "
    "substr(options_plain, 1, ?1) AS options_plain, substr(answer_plain, 1, ?1) AS answer_plain FROM questions "
    "NOT INDEXED WHERE deleted_at_ms IS NULL";

}  // namespace

void ProfileCache::attach(const std::shared_ptr<db::ConnectionPool>& pool) {
    std::lock_guard lock(mutex_);
    // An expired owner locks to null and so differs from a live new pool, which drops the entries
    // of a closed database. Attaching the same pool again keeps them.
    if (owner_.lock() != pool) {
        clear_locked();
        owner_ = pool;
    }
}

ProfileCache::Profile ProfileCache::find(const std::string& key) {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(key);
    if (found == entries_.end()) return nullptr;
    // Moves the key to the front as most recently used. Splicing keeps the iterator stored in the
    // entry valid, so `place` needs no update.
    order_.splice(order_.begin(), order_, found->second.place);
    return found->second.profile;
}

void ProfileCache::insert(const std::string& key, Profile profile) {
    std::lock_guard lock(mutex_);
    // A key already present keeps its profile and its place, and its bytes are not counted twice.
    if (entries_.contains(key)) return;
    order_.push_front(key);
    bytes_ += profile->byte_size() + key.size();
    entries_.emplace(key, Entry{std::move(profile), order_.begin()});
    // Evicts from the least recently used end. A profile larger than the whole budget empties the
    // cache, itself included; the caller's shared pointer still holds it.
    while (bytes_ > kProfileBudgetBytes && !order_.empty()) {
        const auto last = entries_.find(order_.back());
        bytes_ -= last->second.profile->byte_size() + last->first.size();
        entries_.erase(last);
        order_.pop_back();
    }
}

void ProfileCache::clear() {
    std::lock_guard lock(mutex_);
    clear_locked();
}

std::size_t ProfileCache::bytes() {
    std::lock_guard lock(mutex_);
    return bytes_;
}

// The caller must hold `mutex_`; locking here would deadlock `attach` and `clear`.
void ProfileCache::clear_locked() {
    entries_.clear();
    order_.clear();
    bytes_ = 0;
}

ProfileCache& profile_cache() {
    static ProfileCache cache;
    return cache;
}

// With a 36-byte id and a length of 500 this adds 96 + 36 + 8 * 501 = 4,140 bytes to the size of
// the counts object.
std::size_t estimated_profile_bytes(const DuplicateScanRow& row) {
    return sizeof(BigramCounts) + 96 + row.id.size() + 8 * static_cast<std::size_t>(row.similarity_length + 1);
}

struct ProfileLoader::ProfileTextRow {
    std::string id;
    std::int64_t content_version = 0;
    db::Blob exact_fingerprint;
    std::int64_t similarity_length = 0;
    std::string stem_plain;
    std::string options_plain;
    std::string answer_plain;

    static constexpr auto columns() {
        using R = ProfileTextRow;
        return std::tuple{db::column("id", &R::id),
                          db::column("content_version", &R::content_version),
                          db::column("exact_fingerprint", &R::exact_fingerprint),
                          db::column("similarity_length", &R::similarity_length),
                          db::column("stem_plain", &R::stem_plain),
                          db::column("options_plain", &R::options_plain),
                          db::column("answer_plain", &R::answer_plain)};
    }
};

// `rows` and `profile_at` are kept by reference: both must outlive the loader, and `profile_at`
// needs a slot for every row index used.
ProfileLoader::ProfileLoader(std::shared_ptr<db::ConnectionPool> pool, const std::vector<DuplicateScanRow>& rows,
                             std::vector<const BigramCounts*>& profile_at,
                             std::function<ApiResult<void>()> checkpoint)
    : pool_(std::move(pool)), rows_(rows), profile_at_(profile_at), checkpoint_(std::move(checkpoint)) {}

// Appends to `held` without clearing it. A row that was deleted or edited since the row query gets
// no profile, and its slot in `profile_at_` is left as it was.
ApiResult<void> ProfileLoader::bring_profiles(const std::vector<std::size_t>& needed,
                                              std::vector<ProfileCache::Profile>& held, std::size_t threads) {
    std::vector<std::size_t> missing;
    for (std::size_t at : needed) {
        if (auto profile = profile_cache().find(profile_key(rows_[at]))) {
            profile_at_[at] = profile.get();
            held.push_back(std::move(profile));
        } else {
            missing.push_back(at);
        }
    }
    if (missing.empty()) return {};
    std::unordered_map<std::string_view, std::size_t> position_of;
    position_of.reserve(missing.size());
    // The keys are views of the ids in `rows_`, so the rows may not change during the load.
    for (std::size_t at : missing) position_of.emplace(rows_[at].id, at);
    // With 10,000 rows, 2,500 misses give 2,500 * 4 = 10,000 and take the table pass; 2,499 are
    // looked up by id.
    if (missing.size() * kTableScanShare >= rows_.size()) return load_by_table_pass(position_of, held, threads);
    std::sort(missing.begin(), missing.end());
    for (std::size_t first = 0; first < missing.size(); first += kLoadSlice) {
        std::vector<ProfileTextRow> texts;
        {
            std::vector<std::string_view> ids;
            for (std::size_t k = first; k < std::min(missing.size(), first + kLoadSlice); ++k)
                ids.push_back(rows_[missing[k]].id);
            // The inner scope ends the connection's life before the profiles are computed, so it
            // is not occupied during that work.
            ASSIGN_OR_RETURN(auto connection, checked(pool_->acquire()));
            ASSIGN_OR_RETURN(texts, sql_all<ProfileTextRow>(*connection, profile_text_query(ids)));
        }
        build_profiles(texts, position_of, held, threads);
    }
    return {};
}

// One pass over the table keeps the texts of the rows asked for, a block at a time.
ApiResult<void> ProfileLoader::load_by_table_pass(
    const std::unordered_map<std::string_view, std::size_t>& position_of, std::vector<ProfileCache::Profile>& held,
    std::size_t threads) {
    ASSIGN_OR_RETURN(auto connection, checked(pool_->acquire()));
    ASSIGN_OR_RETURN(auto statement, checked(connection->prepare(kAllProfileTexts)));
    RETURN_IF_ERROR(checked(statement.bind_all(kCut)));
    std::vector<ProfileTextRow> block;
    for (;;) {
        ASSIGN_OR_RETURN(const bool more, checked(statement.step()));
        if (more) {
            // By position: a lookup by name searches the column names for every field of every row.
            const db::Row row = statement.row();
            // The id is read ahead of the other fields, so rows not asked for cost no copies of
            // their texts.
            ASSIGN_OR_RETURN(auto id, checked(row.get<std::string>(0)));
            if (position_of.contains(id)) {
                ProfileTextRow& text = block.emplace_back();
                text.id = std::move(id);
                ASSIGN_OR_RETURN(text.content_version, checked(row.get<std::int64_t>(1)));
                ASSIGN_OR_RETURN(text.exact_fingerprint, checked(row.get<db::Blob>(2)));
                ASSIGN_OR_RETURN(text.similarity_length, checked(row.get<std::int64_t>(3)));
                ASSIGN_OR_RETURN(text.stem_plain, checked(row.get<std::string>(4)));
                ASSIGN_OR_RETURN(text.options_plain, checked(row.get<std::string>(5)));
                ASSIGN_OR_RETURN(text.answer_plain, checked(row.get<std::string>(6)));
            }
        }
        // The second condition flushes the remainder after the last row: 40,000 wanted texts are
        // built as 32,768 and then 7,232.
        if (block.size() == kTextBlock || (!more && !block.empty())) {
            RETURN_IF_ERROR(checkpoint());
            build_profiles(block, position_of, held, threads);
            block.clear();
        }
        if (!more) return {};
    }
}

// Builds and caches the profiles of loaded texts; a row edited since the row query counts as
// deleted, as a question removed meanwhile.
void ProfileLoader::build_profiles(const std::vector<ProfileTextRow>& texts,
                                   const std::unordered_map<std::string_view, std::size_t>& position_of,
                                   std::vector<ProfileCache::Profile>& held, std::size_t threads) {
    // One slot per text lets the threads write without a lock, as they otherwise just read shared
    // data. A slot left null marks a text that no longer fits its row.
    std::vector<ProfileCache::Profile> built(texts.size());
    base::compute_pool().parallel_for(
        texts.size(),
        [&](std::size_t i) {
            const auto& text = texts[i];
            const auto at = position_of.find(text.id);
            if (at == position_of.end()) return;
            const auto& row = rows_[at->second];
            if (text.content_version != row.content_version || text.exact_fingerprint != row.exact_fingerprint ||
                text.similarity_length != row.similarity_length)
                return;
            built[i] = std::make_shared<const BigramCounts>(
                char_bigram_counts(scan_similarity_text(text.stem_plain, text.options_plain, text.answer_plain)));
        },
        threads);
    // Back on one thread, because `held` and `profile_at_` have no lock. The raw pointer is taken
    // before the move, which would leave `built[i]` null.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (!built[i]) continue;
        const std::size_t at = position_of.at(texts[i].id);
        profile_cache().insert(profile_key(rows_[at]), built[i]);
        profile_at_[at] = built[i].get();
        held.push_back(std::move(built[i]));
    }
}

// Column aliases must match `ProfileTextRow::columns()`. The `ids` are never empty here, since a
// slice starts below the number of misses.
db::StatementBuilder ProfileLoader::profile_text_query(const std::vector<std::string_view>& ids) {
    db::StatementBuilder query("SELECT id, content_version, exact_fingerprint, min(length(stem_plain), ");
    query.value(kCut).text(") + min(length(options_plain), ").value(kCut);
    query.text(") + min(length(answer_plain), ").value(kCut).text(") AS similarity_length, substr(stem_plain, 1, ");
    query.value(kCut).text(") AS stem_plain, substr(options_plain, 1, ").value(kCut);
    query.text(") AS options_plain, substr(answer_plain, 1, ").value(kCut);
    query.text(") AS answer_plain FROM questions WHERE deleted_at_ms IS NULL AND id IN (").values(ids).text(")");
    return query;
}

}  // namespace kevrano::api
