// The readers of what the cloud service and the cloud folder hand us: the account answers, the
// stored session and address file, the sync wire records and the payload readers. What reads must
// write and read again to the same text; the canonical text of any JSON value is a fixed point.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "api/cloud/address.hpp"
#include "api/cloud/payloads.hpp"
#include "api/cloud/records.hpp"
#include "api/cloud/requests.hpp"

namespace {

using namespace kevrano::api;
using namespace kevrano::api::cloud;

template <class T>
void round_trip(std::string_view text) {
    const auto read = codec::read_json_text<T>(text);
    if (!read) return;
    const std::string written = codec::to_json_text(*read);
    const auto again = codec::read_json_text<T>(written);
    if (!again || codec::to_json_text(*again) != written) std::abort();
}

template <class P>
void payload_round_trip(const codec::Json& value) {
    const auto read = read_payload<P>(value);
    if (!read) return;
    const std::string text = codec::canonical_json_text(write_payload(*read));
    const auto again = read_payload<P>(write_payload(*read));
    if (!again || codec::canonical_json_text(write_payload(*again)) != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    round_trip<AuthResponse>(text);
    round_trip<CurrentAccountResponse>(text);
    round_trip<ErrorEnvelope>(text);
    round_trip<StoredSession>(text);
    round_trip<CloudConfigFile>(text);
    round_trip<SyncStatusResponse>(text);
    round_trip<PullResponse>(text);
    round_trip<PushResponse>(text);
    if (const auto envelope = read_stored_remote_envelope(text)) {
        const std::string stored = stored_remote_envelope_text(*envelope);
        const auto again = read_stored_remote_envelope(stored);
        if (!again || stored_remote_envelope_text(*again) != stored) std::abort();
    }
    const auto value = codec::parse_json(text);
    if (!value) return 0;
    const std::string canonical = codec::canonical_json_text(*value);
    const auto reparsed = codec::parse_json(canonical);
    if (!reparsed || codec::canonical_json_text(*reparsed) != canonical) std::abort();
    payload_round_trip<QuestionTypePayload>(*value);
    payload_round_trip<SubjectPayload>(*value);
    payload_round_trip<ChapterPayload>(*value);
    payload_round_trip<TagPayload>(*value);
    payload_round_trip<ResourcePayload>(*value);
    payload_round_trip<QuestionPayload>(*value);
    return 0;
}
