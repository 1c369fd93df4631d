#pragma once
// A complete restore journal of a chosen format version, for tests of what a start does with
// a journal this build cannot carry out.
#include <string>

namespace kevrano::test {

inline std::string restore_journal_of_version(int version) {
    const std::string id = "0190a5b6-0000-7000-8000-000000000001";
    return R"({"version":)" + std::to_string(version) + R"(,"operationId":")" + id + R"(","restoreToken":")" + id +
           R"(","scheduledAt":1,"sourceDatabaseUuid":"u","archiveSha256Hex":"h","incomingSummary":)"
           R"({"databaseUuid":"u","databaseSchemaVersion":22,"questionCount":0,"paperCount":0,"templateCount":0,)"
           R"("resourceCount":0},"incomingTreeSha256Hex":"t","preRestoreBackup":null,"rescueMode":true})";
}

}  // namespace kevrano::test
