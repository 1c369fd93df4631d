/*
 * Each change first records the variable's present state in a list, and the destructor walks that
 * list backwards to undo the changes.
 */
#pragma once
// Environment variables changed for one test and put back as they were afterwards.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace kevrano::test {

class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        // Newest first matters when a name is changed twice: from "a", set to "b" and then "c",
        // the list holds "a", "b"; undoing writes "b", then "a".
        for (auto saved = saved_.rbegin(); saved != saved_.rend(); ++saved) {
            if (saved->value) {
                ::setenv(saved->name.c_str(), saved->value->c_str(), 1);
            } else {
                ::unsetenv(saved->name.c_str());
            }
        }
    }

    void set(const std::string& name, const std::string& value) {
        remember(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        remember(name);
        ::unsetenv(name.c_str());
    }

private:
    struct Saved {
        std::string name;
        std::optional<std::string> value;
    };
    void remember(const std::string& name) {
        const char* value = std::getenv(name.c_str());
        // The value is copied because the setenv that follows may invalidate getenv's pointer;
        // nullopt keeps an unset variable apart from an empty one.
        saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    std::vector<Saved> saved_;
};

}  // namespace kevrano::test
