// The template commands through the dispatcher beside floors made of the same steps done
// directly: reading, hashing, validating the package, writing one flushed copy. Figures on a
// shared machine; peak memory is reported as counters.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "api/commands.hpp"
#include "data_root_fixture.hpp"
#include "api/state.hpp"
#include "base/codec/json_text.hpp"
#include "base/ids.hpp"
#include "db/initialize.hpp"
#include "db/pool.hpp"
#include "docx/package/edits.hpp"
#include "docx/package/validation.hpp"
#include "process_memory.hpp"
#include "support/dispatch.hpp"
#include "support/docx_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using kevrano::base::codec::Json;
using namespace kevrano;

// Shared by the large package and by both configure benchmarks, so a command and its floor work on
// documents of the same length.
constexpr std::size_t kParagraphs = 2000;

using Fixture = bench::DataRootFixture;
using bench::read_whole;
using bench::write_synced;

// Built on first use and then shared by the whole run: files and templates left by one benchmark
// are there for the next. That is why the loops that import a template also delete it.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// The answer's text, when the command succeeded.
std::string answer_text(std::string name, Json args) {
    std::string answer = test::call_command(fixture().env, std::move(name), std::move(args));
    // Only the start of the text is looked at, so a large answer is checked without the cost of
    // parsing it. A failed command ends the process; otherwise a quick refusal would be timed as a
    // quick success.
    if (!answer.starts_with("{\"ok\":")) {
        std::fprintf(stderr, "%s\n", answer.substr(0, 300).c_str());
        std::abort();
    }
    return answer;
}

// Parses the whole answer, so inside a timed loop the parse is part of the figure. Loops that must
// leave it out use answer_text.
Json call(std::string name, Json args) { return Json::parse(answer_text(std::move(name), std::move(args)))["ok"]; }

// The index in the text makes each paragraph differ from the others.
std::string paragraphs(std::size_t count) {
    std::string body;
    for (std::size_t i = 0; i < count; ++i)
        body += "<w:p><w:pPr><w:jc w:val=\"left\"/></w:pPr><w:r><w:rPr><w:sz w:val=\"21\"/></w:rPr><w:t>第 " +
                std::to_string(i) + " 段：题干文字与选项</w:t></w:r></w:p>";
    return body;
}

// A stored (not deflated) picture of about `size` bytes.
std::string big_picture(std::size_t size) {
    std::string data(size, 'x');
    // One byte in every 4096 is overwritten with its block number, so neighbouring blocks differ.
    // The number wraps at 256: offset 4096 gets 1, offset 1,048,576 (block 256) gets 0 again.
    for (std::size_t i = 0; i < data.size(); i += 4096) data[i] = static_cast<char>(i / 4096);
    return test::png(64, 64, test::png_chunk("IDAT", data));
}

const std::string kSideSeal =
    "<w:p><w:r><w:drawing><wp:anchor xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\">"
    "<wp:positionH relativeFrom=\"page\"><wp:posOffset>-365760</wp:posOffset></wp:positionH>"
    "<wp:extent cx=\"400000\" cy=\"9000000\"/></wp:anchor></w:drawing><w:t>班级姓名考号密封线</w:t></w:r></w:p>";

// About 10 MB: stored media, 2,000 paragraphs, a side seal, theme, header and footer.
std::string large_package(bool configured) {
    // The marker, when asked for, stands in a paragraph of its own ahead of the seal, giving 2,002
    // body paragraphs instead of 2,001.
    auto entries = test::docx_entries(
        (configured ? "<w:p><w:r><w:t>{{KX_QUESTIONS}}</w:t></w:r></w:p>" : "") + kSideSeal + paragraphs(kParagraphs));
    entries.push_back(test::entry("word/_rels/document.xml.rels", test::relationships_xml("")));
    // This entry has to stay stored: nearly all its bytes are the same letter, and deflating would
    // shrink 9.5 MB to a small fraction, leaving nothing like a 10 MB file.
    entries.push_back(test::entry("word/media/image1.png", big_picture(9'500'000)));
    entries.push_back(test::entry(
        "word/theme/theme1.xml",
        "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:majorFont><a:latin typeface=\"A\"/>"
        "</a:majorFont></a:theme>",
        true));
    for (const char* part : {"word/header1.xml", "word/footer1.xml"})
        entries.push_back(test::entry(part,
                                      "<w:ftr xmlns:w=\"" + std::string(test::kW) +
                                          "\"><w:p><w:r><w:instrText>PAGE</w:instrText></w:r></w:p></w:ftr>",
                                      true));
    return test::zip_bytes(entries);
}

// An existing file is kept as it is, so a name must always stand for the same bytes. The caller
// still builds the bytes each time, which is why the calls sit ahead of the timed loops. The
// temporary stream closes at the end of its statement, so the file is complete on return.
fs::path written(const std::string& name, const std::string& bytes) {
    const fs::path path = fixture().dir / name;
    if (!fs::exists(path)) std::ofstream(path, std::ios::binary) << bytes;
    return path;
}



// Computed once, so that the floors don't pay for it in each iteration.
const docx::DocxLimits& limits() {
    static const auto l = docx::standard_docx_limits(true);
    return l;
}

// ---- import --------------------------------------------------------------------------------

void BM_ImportTemplate10MB(benchmark::State& state) {
    const fs::path source = written("large.docx", large_package(false));
    long extra_kib = 0;
    for (auto _ : state) {
        // Restarting the peak in each iteration ties the VmHWM reading below to this one import;
        // the largest difference over the iterations is reported.
        const long before = bench::restart_peak_rss_kib();
        // A fresh UUID as the name keeps names from repeating between iterations.
        const Json result = call("import_template", {{"sourcePath", source.string()}, {"name", base::new_uuid_v7()}});
        extra_kib = std::max(extra_kib, bench::status_kib("VmHWM") - before);
        state.PauseTiming();
        // Deleted off the clock, so each import meets a catalogue of the same size. A template
        // just imported and not yet changed is at row version 1.
        call("delete_template", {{"id", result["template"]["id"]}, {"baseRowVersion", 1}});
        state.ResumeTiming();
    }
    state.counters["file_MB"] = static_cast<double>(fs::file_size(source)) / 1e6;
    // KiB to decimal megabytes, the unit of file_MB: 20,000 KiB is 20.48 MB.
    state.counters["extra_peak_MB"] = static_cast<double>(extra_kib) * 1024 / 1e6;
}
// The count is fixed, so the library does not search for one, and real time is used because waits
// on the disk belong to the cost.
BENCHMARK(BM_ImportTemplate10MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_ImportFloor10MB(benchmark::State& state) {
    const fs::path source = written("large.docx", large_package(false));
    const fs::path copy = fixture().dir / "copy.docx";
    for (auto _ : state) {
        // Read again in each iteration, since the command too starts from a path and not from
        // bytes in memory.
        const std::string bytes = read_whole(source);
        benchmark::DoNotOptimize(base::sha256_of_bytes(bytes));
        benchmark::DoNotOptimize(docx::open_docx_package(base::as_bytes(bytes), limits()));
        write_synced(copy, bytes);
    }
}
BENCHMARK(BM_ImportFloor10MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// ---- layout preview -------------------------------------------------------------------------

std::string configured_id() {
    // The import runs on the first call only; later calls return the same id, and the template
    // stays in the catalogue for the rest of the run.
    static const std::string id = [] {
        const fs::path source = written("configured.docx", large_package(true));
        return call("import_template", {{"sourcePath", source.string()}, {"name", "排版"}})["template"]["id"]
            .get<std::string>();
    }();
    return id;
}

void BM_LayoutPreview10MB(benchmark::State& state) {
    // Fetched ahead of the loop, so the import behind it is not timed.
    const std::string id = configured_id();
    // The answer is not parsed here: the page's parser is not the command's cost.
    for (auto _ : state) benchmark::DoNotOptimize(answer_text("get_template_layout_preview", {{"id", id}}).size());
}
BENCHMARK(BM_LayoutPreview10MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The import floor without the written copy, on the very file the previewed template was imported
// from.
void BM_LayoutPreviewFloor10MB(benchmark::State& state) {
    const fs::path source = written("configured.docx", large_package(true));
    for (auto _ : state) {
        const std::string bytes = read_whole(source);
        benchmark::DoNotOptimize(base::sha256_of_bytes(bytes));
        benchmark::DoNotOptimize(docx::open_docx_package(base::as_bytes(bytes), limits()));
    }
}
BENCHMARK(BM_LayoutPreviewFloor10MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// ---- configuration, reported ------------------------------------------------------------------

std::string mathtype_package() {
    // One equation object is built and its bytes reused for all 50 parts.
    const std::string object =
        test::compound_file(test::mtef::native(test::mtef::equation(test::mtef::line(test::mtef::chars("x+1")))));
    std::string body = "<w:p><w:r><w:t>标题</w:t></w:r></w:p>";
    std::string rels;
    std::map<std::string, std::string> parts;
    for (int i = 0; i < 50; ++i) {
        // The ids run from rId100 to rId149. Each must match between the paragraph and its
        // relationship, and the relationship's target is relative to the word folder:
        // embeddings/oleObject0.bin names the part word/embeddings/oleObject0.bin.
        const std::string id = "rId" + std::to_string(100 + i);
        body += "<w:p><w:r><w:object><o:OLEObject Type=\"Embed\" ProgID=\"Equation.DSMT4\" r:id=\"" + id +
                "\"/></w:object></w:r></w:p>";
        rels += test::relationship(id, "oleObject", "embeddings/oleObject" + std::to_string(i) + ".bin");
        parts["word/embeddings/oleObject" + std::to_string(i) + ".bin"] = object;
    }
    // The title and the 50 objects take 51 paragraphs, so 1,949 plain ones bring the total to
    // 2,000.
    body += paragraphs(kParagraphs - 51);
    parts["word/_rels/document.xml.rels"] = test::relationships_xml(rels);
    return test::docx_bytes(body, parts);
}

void BM_ConfigureRegions2000Paragraphs50MathType(benchmark::State& state) {
    const fs::path source = written("mathtype.docx", mathtype_package());
    for (auto _ : state) {
        // Configuring changes the template, so each iteration imports a new one off the clock.
        state.PauseTiming();
        const Json imported = call("import_template", {{"sourcePath", source.string()}, {"name", base::new_uuid_v7()}});
        const Json id = imported["template"]["id"];
        state.ResumeTiming();
        // The 50 equation paragraphs come straight after the title, so a range from 1 to 60 takes
        // in all of them and some plain ones.
        call("configure_template_regions",
             {{"request",
               {{"templateId", id},
                {"baseRowVersion", 1},
                {"questions", {{"mode", "replace_range"}, {"paragraphIndex", 1}, {"endParagraphIndex", 60}}}}}});
        state.PauseTiming();
        // Configuring has moved the row from version 1 to 2, and the deletion must name the
        // current one or the run aborts.
        call("delete_template", {{"id", id}, {"baseRowVersion", 2}});
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ConfigureRegions2000Paragraphs50MathType)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_ConfigureFloor2000Paragraphs50MathType(benchmark::State& state) {
    const fs::path source = written("mathtype.docx", mathtype_package());
    for (auto _ : state) {
        const std::string bytes = read_whole(source);
        benchmark::DoNotOptimize(docx::open_docx_package(base::as_bytes(bytes), limits()));
        docx::PartReplacements replacements;
        // The new body is 2,000 plain paragraphs without objects; building it and copying it to
        // bytes is inside the clock.
        const std::string document = test::document_xml(paragraphs(kParagraphs));
        replacements.emplace("word/document.xml", docx::Bytes(document.begin(), document.end()));
        // The rewritten package stays in memory: this floor neither hashes nor writes a file.
        benchmark::DoNotOptimize(docx::rewrite_template_package(base::as_bytes(bytes), replacements, std::nullopt, limits()));
    }
}
BENCHMARK(BM_ConfigureFloor2000Paragraphs50MathType)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// ---- listing, reported -------------------------------------------------------------------------

void seed_catalogue() {
    // Both listing benchmarks call this, in whatever order or selection they run; the static makes
    // the 200 imports happen once.
    static const bool seeded = [] {
        const fs::path source = written("small.docx", test::docx_bytes(
                                                          "<w:p><w:r><w:t>{{KX_QUESTIONS}}</w:t></w:r></w:p>",
                                                          {{"word/_rels/document.xml.rels", test::relationships_xml("")}}));
        // All 200 come from the same small file and differ in name only.
        for (int i = 0; i < 200; ++i) call("import_template", {{"sourcePath", source.string()}, {"name", "模板 " + std::to_string(i)}});
        return true;
    }();
    (void)seeded;
}

void BM_ListTemplates200(benchmark::State& state) {
    seed_catalogue();
    for (auto _ : state) benchmark::DoNotOptimize(answer_text("list_templates", Json::object()).size());
}
// No fixed count here: a listing is short, so the library picks enough iterations for a steady
// figure.
BENCHMARK(BM_ListTemplates200)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ListTemplatesBareQuery200(benchmark::State& state) {
    seed_catalogue();
    for (auto _ : state) {
        auto connection = fixture().pool->acquire();
        // The join on the single settings row does not multiply the templates, but without that
        // row the result would be empty. Newest come first, with the id settling equal times.
        auto rows = (*connection)->query_all<std::string>(
            "SELECT wt.analysis_json FROM word_templates wt CROSS JOIN app_settings settings WHERE "
            "settings.singleton_id = 1 ORDER BY wt.updated_at_ms DESC, wt.id");
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_ListTemplatesBareQuery200)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
