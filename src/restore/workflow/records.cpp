/*
 * Turns the lenient stored summary into the strict page type; the values are positional and must
 * keep the field order.
 */
#include "restore/workflow/records.hpp"

namespace kevrano::restore {

RestoreDataSummaryApi to_data_summary_api(const RestoreCandidateSummary& summary) {
    return RestoreDataSummaryApi{summary.database_uuid,  summary.database_schema_version, summary.question_count,
                                 summary.paper_count,    summary.template_count,          summary.resource_count};
}

}  // namespace kevrano::restore
