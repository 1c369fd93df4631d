#pragma once
// The similarity profiles the duplicate scan compares: a cache of those of stored questions, and
// the loader that brings a batch of them, built from the stored plain texts where the cache misses.
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "api/error.hpp"
#include "api/questions/duplicate_records.hpp"
#include "api/questions/similarity.hpp"
#include "db/pool.hpp"

namespace kevrano::api {

// Profiles of stored questions, keyed by what identifies their text: id, content version,
// fingerprint and length (a synchronised text may change without a new version). Tied to one
// open database; entries are shared, so eviction never frees one in use.
class ProfileCache {
public:
    using Profile = std::shared_ptr<const BigramCounts>;

    void attach(const std::shared_ptr<db::ConnectionPool>& pool);
    Profile find(const std::string& key);
    void insert(const std::string& key, Profile profile);
    void clear();
    std::size_t bytes();

private:
    struct Entry {
        Profile profile;
        std::list<std::string>::iterator place;
    };
    void clear_locked();

    std::mutex mutex_;
    std::weak_ptr<db::ConnectionPool> owner_;
    std::unordered_map<std::string, Entry> entries_;
    std::list<std::string> order_;
    std::size_t bytes_ = 0;
};

ProfileCache& profile_cache();

// What a row's profile and cache entry take, near enough to size a batch: the joined sequence
// has about one pair per character.
std::size_t estimated_profile_bytes(const DuplicateScanRow& row);

// Brings the profiles a batch of a scan compares into `profile_at`, by row of `rows`; `checkpoint`
// stops a long load once the scan is superseded.
class ProfileLoader {
public:
    ProfileLoader(std::shared_ptr<db::ConnectionPool> pool, const std::vector<DuplicateScanRow>& rows,
                  std::vector<const BigramCounts*>& profile_at, std::function<ApiResult<void>()> checkpoint);

    // Profiles of `needed` from the cache, the misses loaded and built.
    ApiResult<void> bring_profiles(const std::vector<std::size_t>& needed, std::vector<ProfileCache::Profile>& held,
                                   std::size_t threads);

private:
    struct ProfileTextRow;

    ApiResult<void> load_by_table_pass(const std::unordered_map<std::string_view, std::size_t>& position_of,
                                       std::vector<ProfileCache::Profile>& held, std::size_t threads);
    void build_profiles(const std::vector<ProfileTextRow>& texts,
                        const std::unordered_map<std::string_view, std::size_t>& position_of,
                        std::vector<ProfileCache::Profile>& held, std::size_t threads);
    static db::StatementBuilder profile_text_query(const std::vector<std::string_view>& ids);
    ApiResult<void> checkpoint() const { return checkpoint_(); }

    std::shared_ptr<db::ConnectionPool> pool_;
    const std::vector<DuplicateScanRow>& rows_;
    std::vector<const BigramCounts*>& profile_at_;
    std::function<ApiResult<void>()> checkpoint_;
};

}  // namespace kevrano::api
