// The Word import's preparation of a 2,000-question document with 12,000 structured Office Math
// formulas and 125 distinct pictures (the picture reader takes at most 128 per document), against pandoc converting the same file to LaTeX (when it is
// installed), and the whole begin_word_import command with the time it holds the command gate.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "api/docx/preparation.hpp"
#include "base/zip/zip_writer.hpp"
#include "measure.hpp"
#include "process_memory.hpp"
#include "api/commands.hpp"
#include "api/state.hpp"
#include "db/initialize.hpp"
#include "db/pool.hpp"
#include "support/dispatch.hpp"
#include "support/temp_dir.hpp"
#include "support/docx_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kevrano;

// The text goes into the XML unescaped, so callers must pass text without raw markup characters,
// as "b^2-4ac" is.
std::string run(const std::string& t) { return "<m:r><m:t>" + t + "</m:t></m:r>"; }
std::string el(const std::string& name, const std::string& inner) {
    return "<m:" + name + ">" + inner + "</m:" + name + ">";
}

// Six formulas of different structures.
const std::string& formulas() {
    // The static string is built on the first call and then returned by reference, so adding it to
    // 2,000 stems doesn't rebuild it. Six formulas in each of 2,000 stems give the 12,000.
    static const std::string six =
        "<m:oMath>" + el("f", el("num", run("a+1")) + el("den", run("b"))) + "</m:oMath>" + "<m:oMath>" +
        el("sSup", el("e", run("x")) + el("sup", run("2"))) + "</m:oMath>" + "<m:oMath>" +
        el("rad", el("radPr", "<m:degHide/>") + el("deg", "") + el("e", run("b^2-4ac"))) + "</m:oMath>" +
        "<m:oMath>" + el("d", el("e", run("x+1"))) + "</m:oMath>" + "<m:oMath>" +
        el("nary", el("naryPr", "<m:chr m:val=\"\u2211\"/>") + el("sub", run("i=1")) + el("sup", run("n")) +
                       el("e", run("i"))) +
        "</m:oMath>" + "<m:oMath>" + el("func", el("fName", run("sin")) + el("e", run("\u03B8"))) + "</m:oMath>";
    return six;
}

// Each question becomes six paragraphs: the stem with its formulas, four options and the answer
// line.
std::string build_document() {
    std::string body;
    std::string relationships;
    std::map<std::string, std::string> parts;
    for (int q = 0; q < 2000; ++q) {
        body += "<w:p><w:r><w:t>" + std::to_string(q + 1) + ". 计算下列各式的值 </w:t></w:r>" + formulas();
        // True for q = 0, 16, ..., 1984, which makes 125 pictures with ids rId10 to rId134. For q
        // = 32 the id is rId12 and the part is word/media/image2.png. The id in the blip must
        // equal the relationship's, and the relationship's target must name the part without
        // "word/", or the picture would not be found. Raising the question count or lowering 16
        // can pass the reader's limit of 128.
        if (q % 16 == 0) {
            const std::string id = "rId" + std::to_string(q / 16 + 10);
            body += "<w:r><w:drawing><a:blip r:embed=\"" + id + "\"/></w:drawing></w:r>";
            relationships += test::relationship(id, "image", "media/image" + std::to_string(q / 16) + ".png");
            parts["word/media/image" + std::to_string(q / 16) + ".png"] = test::decodable_png(10 + q / 16, 10);
        }
        body += "</w:p>";
        for (const char* option : {"A. 1", "B. 2", "C. 3", "D. 4"})
            body += std::string("<w:p><w:r><w:t>") + option + "</w:t></w:r></w:p>";
        body += "<w:p><w:r><w:t>答案：A</w:t></w:r></w:p>";
    }
    // Added after the loop, once the relationships of all pictures are gathered.
    parts["word/_rels/document.xml.rels"] = test::relationships_xml(relationships);
    base::zip::BufferSink sink;
    base::zip::ZipWriter writer(sink);
    for (const auto& entry : test::docx_entries(body, parts))
        (void)writer.add(base::zip::NewEntry{.name = entry.name}, base::as_bytes(entry.data));
    (void)writer.finish();
    // Copied into a string of its own, because the sink ends with this function.
    return std::string(base::as_text(sink.bytes()));
}

void BM_PrepareWordImport(benchmark::State& state) {
    test::TempDir dir;
    const fs::path file = dir.path() / "questions.docx";
    test::write_file(file, build_document());
    const api::AnalyzeDocxRequestApi request{file.string()};
    std::size_t formula_count = 0, image_count = 0;
    std::string failure;
    // Starts above any real measurement, so the first iteration replaces it and the lowest one is
    // kept.
    double cpu = 1e9;
    for (auto _ : state) {
        // The prepared import lives inside the lambda; only the counts and the error text leave
        // it, through the captured variables.
        cpu = std::min(cpu, bench::seconds_of([&] {
            auto prepared = api::prepare_word_import(request);
            formula_count = prepared ? prepared->formulas.size() : 0;
            if (!prepared) failure = prepared.error().code + " " + prepared.error().message;
            image_count = prepared ? prepared->images.size() : 0;
        }));
    }
    // The peak is measured on a separate run after the timed ones. The earlier level is
    // subtracted, so the counter shows only what this run adds, in MiB.
    const long before = bench::restart_peak_rss_kib();
    (void)api::prepare_word_import(request);
    const double peak = (bench::status_kib("VmHWM") - before) / 1024.0;

    // The command as the page calls it; it holds the exclusive gate from its start to its answer.
    double begin_s = 0;
    {
        auto opened = db::initialize_database(dir.path() / "root", "0.1.77");
        if (!opened) {
            state.SkipWithError("the data root could not be initialised");
            return;
        }
        api::CommandEnv env;
        env.state = std::make_shared<api::AppState>(opened->paths.root, "0.1.77",
                                                    api::OpenDatabase{opened->paths, opened->pool});
        // The clock starts after the database and the state are ready, so their setup is not
        // counted.
        const auto start = bench::Clock::now();
        const std::string answer = test::call_command(
            env, "begin_word_import", base::codec::Json{{"request", base::codec::Json{{"inputPath", file.string()}}}});
        begin_s = std::chrono::duration<double>(bench::Clock::now() - start).count();
        // A refused command doesn't stop the benchmark; the first 300 characters of its answer go
        // into the label.
        if (!answer.starts_with("{\"ok\"")) failure += " BEGIN FAILED: " + answer.substr(0, 300);
        opened->pool->close();
    }
    state.counters["prepare_cpu_s"] = cpu;
    state.counters["peak_MiB"] = peak;
    state.counters["begin_s"] = begin_s;
    state.counters["gate_held_s"] = begin_s;
    state.counters["formulas"] = static_cast<double>(formula_count);
    state.counters["images"] = static_cast<double>(image_count);
    std::optional<bench::ProgramRun> pandoc;
    // The version call only finds out whether pandoc can be run; the conversion is measured by the
    // second call.
    if (bench::run_program({"pandoc", "--version"}))
        pandoc = bench::run_program({"pandoc", "-f", "docx", "-t", "latex", "-o", "/dev/null", file.string()});
    if (!failure.empty()) state.SetLabel(failure);
    if (!pandoc) {
        // A second SetLabel replaces the first, so the failure text is repeated here.
        state.SetLabel(failure + " pandoc is not installed: no comparison");
        return;
    }
    state.counters["pandoc_cpu_s"] = pandoc->cpu_s;
    state.counters["pandoc_peak_MiB"] = pandoc->peak_mib;
    // The lowest of our iterations is divided by pandoc's single run: 0.5 s against 5 s gives 0.1,
    // just on the target.
    state.counters["time_to_pandoc"] = cpu / pandoc->cpu_s;      // target at most 1/10
    state.counters["rss_to_pandoc"] = peak / pandoc->peak_mib;   // target at most 1/5
}
BENCHMARK(BM_PrepareWordImport)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
