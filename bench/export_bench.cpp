// Exports under load, with their peers measured in the same run: a paper of 100 questions with
// 600 formulas and 20 distinct photograph-like pictures, through every step of the paper pipeline
// and end to end through the command, against pandoc turning the same content into a .docx; the bank of 100,000 questions to Excel against loading plus one deflate of the
// same sheet; the bank of 10,000 questions to Word.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "api/paper_export/content_check.hpp"
#include "api/state.hpp"
#include "api/question_bank_export/command.hpp"
#include "api/question_bank_export/loading.hpp"
#include "api/db_calls.hpp"
#include "bank_filler.hpp"
#include "base/ids.hpp"
#include "base/zip/zip_reader.hpp"
#include "db/initialize.hpp"
#include "docx/package/output.hpp"
#include "docx/paper/builtin_bank_template.hpp"
#include "docx/template_config/anchors.hpp"
#include "docx/paper/package_images.hpp"
#include "docx/paper/page_setup.hpp"
#include "docx/paper/paper_document.hpp"
#include "measure.hpp"
#include "process_memory.hpp"
#include "support/dispatch.hpp"
#include "support/docx_fixtures.hpp"
#include "support/temp_dir.hpp"

// POSIX leaves it to the program to declare this variable; run_pandoc passes it on so that the
// child gets this process's environment.
extern char** environ;

namespace {

using namespace kevrano;
namespace fs = std::filesystem;

// Measures elapsed time and not CPU time, because pandoc works in a child process whose CPU time
// is not charged to this one. steady_clock is not moved by changes to the system time.
double wall_seconds_of(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each pattern holds exactly one %, which formula() replaces with the question number. A pattern
// without one would make the replace there throw std::out_of_range.
constexpr const char* kFormulas[] = {"\\frac{a_{%}}{b+1}", "x^{2}+y^{%}", "\\sqrt[3]{x+%}",
                                     "\\sum_{i=1}^{n} i^{%}", "\\begin{pmatrix}1&%\\\\0&1\\end{pmatrix}",
                                     "\\alpha+\\beta=\\gamma_{%}"};

// Question 7 with k = 0 gives \frac{a_{7}}{b+1}. Since the number goes into the text, 100
// questions with six patterns yield 600 different formulas, and none can be answered from an
// earlier identical one.
std::string formula(int question, int k) {
    std::string latex = kFormulas[k % 6];
    latex.replace(latex.find('%'), 1, std::to_string(question));
    return latex;
}

// Makes the ids of the fixtures in general, not just of images. The callers keep their ranges
// apart: 0 to 19 for pictures, 10,000 to 10,099 for questions, 90,000 for the paper and 91,000 to
// 91,099 for its items.
std::string image_id(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-7000-8000-%012d", n);
    return text;
}

// 100 questions, six formulas each, one image in every fifth stem.
std::vector<api::QuestionApi> paper_questions() {
    std::vector<api::QuestionApi> questions;
    for (int q = 0; q < 100; ++q) {
        api::QuestionApi question;
        question.id = image_id(10'000 + q);
        question.type = q < 50 ? "single_choice" : "short_answer";
        std::string html = "<p>第" + std::to_string(q + 1) + "题：已知 ";
        // Patterns 0 to 3 go into the stem, 4 into the answer and 5 into the explanation.
        // paper_markdown follows the same split, so both sides convert the same formulas.
        for (int k = 0; k < 4; ++k) html += "<span data-latex=\"" + formula(q, k) + "\"></span>，";
        // The questions 0, 5, ... 95 use the pictures 0, 1, ... 19, so each of the twenty appears
        // once.
        if (q % 5 == 0) html += "<img data-resource-id=\"" + image_id(q / 5) + "\" alt=\"图\">";
        question.stem = bench::slot("");
        question.stem.html = html + "求值。</p>";
        question.answer = bench::slot("");
        question.answer.html = "<p><span data-latex=\"" + formula(q, 4) + "\"></span></p>";
        question.explanation = bench::slot("");
        question.explanation.html = "<p>由 <span data-latex=\"" + formula(q, 5) + "\"></span> 可得。</p>";
        for (const char* option : {"A", "B", "C", "D"}) {
            api::QuestionOptionApi o;
            o.content = bench::slot(std::string("选项") + option);
            question.options.push_back(o);
        }
        questions.push_back(std::move(question));
    }
    return questions;
}

// The same content as Markdown with TeX math, for pandoc.
std::string paper_markdown(const fs::path& folder) {
    std::string md = "# 期中测验\n\n";
    for (int q = 0; q < 100; ++q) {
        md += std::to_string(q + 1) + ". 第" + std::to_string(q + 1) + "题：已知 ";
        for (int k = 0; k < 4; ++k) md += "$" + formula(q, k) + "$，";
        // Refers to the picture by its path, so img0.png to img19.png have to be in the folder
        // before pandoc runs; both paper benchmarks write them there.
        if (q % 5 == 0) md += "![图](" + (folder / ("img" + std::to_string(q / 5) + ".png")).string() + ")";
        md += "求值。\n\n    A. 选项A  B. 选项B  C. 选项C  D. 选项D\n\n";
    }
    md += "## 参考答案\n\n";
    for (int q = 0; q < 100; ++q)
        md += std::to_string(q + 1) + ". $" + formula(q, 4) + "$ 由 $" + formula(q, 5) + "$ 可得。\n\n";
    return md;
}

// The time covers starting the process, the conversion and waiting for the exit, so pandoc's
// start-up counts as part of its result.
double run_pandoc(const fs::path& markdown, const fs::path& output) {
    return wall_seconds_of([&] {
        std::vector<std::string> argv = {"/usr/bin/pandoc", markdown.string(), "-f", "markdown", "-o", output.string()};
        // posix_spawn wants an array of char pointers closed by a null pointer. These point into
        // the strings of argv, which is complete by now and not changed again; adding to it later
        // could move the strings and leave the pointers dangling.
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        pid_t pid = 0;
        bench::must(posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) == 0, "spawn pandoc");
        int status = 0;
        waitpid(pid, &status, 0);
        // The exit code means something only after a normal exit, so WIFEXITED is tested first; a
        // pandoc killed by a signal counts as a failure too.
        bench::must(WIFEXITED(status) && WEXITSTATUS(status) == 0, "pandoc");
    });
}

base::Bytes plain_template() {
    std::vector<test::FixtureEntry> entries;
    for (const auto& part : docx::builtin_bank_template_parts()) {
        std::string text(part.text);
        // Replacing zero characters is an insertion: the title paragraph goes in front of the
        // first plain paragraph of the document. If the part had no such paragraph, find would
        // return npos and replace would throw instead of leaving a template without a title.
        if (part.name == "word/document.xml")
            text.replace(text.find("<w:p>"), 0, "<w:p><w:r><w:t>{{KX_TITLE}}</w:t></w:r></w:p>");
        entries.push_back(test::entry(std::string(part.name), text, true));
    }
    const std::string zip = test::zip_bytes(entries);
    return base::Bytes(zip.begin(), zip.end());
}

void BM_PaperExportAgainstPandoc(benchmark::State& state) {
    const fs::path folder = bench::fresh_folder();
    const auto questions = paper_questions();
    std::vector<docx::ExportImage> images;
    // Twenty distinct pictures that compress like photographs (about 4 MB together).
    std::uint64_t picture_bytes = 0;
    // The loop number seeds the picture, so the twenty differ. The same bytes go to disk for
    // pandoc and into images for the export, which keeps the two inputs equal.
    for (int n = 0; n < 20; ++n) {
        const std::string png = test::photo_png(320, 240, static_cast<std::uint32_t>(n));
        picture_bytes += png.size();
        test::write_file(folder / ("img" + std::to_string(n) + ".png"), png);
        images.push_back({image_id(n), "image/png", base::Bytes(png.begin(), png.end()), 320, 240});
    }
    test::write_file(folder / "paper.md", paper_markdown(folder));
    const base::Bytes template_bytes = plain_template();
    const docx::DocxLimits limits = docx::standard_docx_limits(false);
    // Running totals in seconds over all iterations, one for each step; they are divided by the
    // iteration count at the end.
    double check = 0, parts = 0, write = 0, output = 0, verify = 0;
    std::vector<double> export_runs_ms, pandoc_runs_ms, ratio_runs;
    int run = 0;
    for (auto _ : state) {
        // The totals keep growing, so the time of one run is their sum after it less their sum
        // before it: 0.30 s before and 0.42 s after means 0.12 s for this run.
        const double steps_before = check + parts + write + output + verify;
        // A new file for each run, so no export meets an earlier one's output. The counter is
        // raised here and pandoc's name uses it afterwards: the first iteration writes paper0.docx
        // and pandoc1.docx.
        const fs::path target = folder / ("paper" + std::to_string(run++) + ".docx");
        // Declared outside the timed lambda, as are edits and document below, because the later
        // steps need the result after the lambda has ended.
        std::optional<docx::PaperExportContent> content;
        check += wall_seconds_of([&] {
            content = api::check_export_rich_content("期中测验", questions, docx::ExportContentMode::PaperAnswersExplanations).value();
        });
        std::optional<docx::ExportPackageParts> edits;
        // Has to come before the writing: its image_relationships let the document refer to the
        // pictures, and its replaced and added parts are what the output step then packs.
        parts += wall_seconds_of([&] { edits = docx::build_export_package_edits(template_bytes, images).value(); });
        std::string document;
        write += wall_seconds_of([&] {
            // The conversion step works in a chain: find the document part of the template, write
            // the questions into it with the relationships from the step before, then apply the
            // page size to the XML that came out.
            auto inspection = docx::inspect_template_anchors(template_bytes, {"KX_QUESTIONS"}, limits);
            bench::must(inspection && inspection->document_xml, "template");
            const base::Bytes& xml = *inspection->document_xml;
            const std::string source(reinterpret_cast<const char*>(xml.data()), xml.size());
            auto written = docx::write_paper_document(source, *content, edits->image_relationships, nullptr, limits);
            bench::must(written.has_value(), "paper writer");
            document = docx::apply_paper_page_setup(written->document_xml, 11906, 16838).value();
        });
        std::uint64_t bytes = 0;
        output += wall_seconds_of([&] {
            auto report = docx::write_docx_output(template_bytes, target.string(), base::Bytes(document.begin(), document.end()),
                                                  edits->replaced_parts, edits->added_parts);
            bench::must(report && report->written, "output");
            bytes = *report->output_bytes;
        });
        // Reads the finished file back in full. The length is held against the one the writer
        // reported; the digest is 64 hex digits by definition, so that term is there to have the
        // hash computed and timed.
        verify += wall_seconds_of([&] {
            std::ifstream in(target, std::ios::binary);
            const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            bench::must(file.size() == bytes && base::sha256_hex(file).size() == 64, "verify");
        });
        // Runs straight after the export in the same iteration, so a ratio compares two
        // neighbouring runs under much the same load.
        const double pandoc_s = run_pandoc(folder / "paper.md", folder / ("pandoc" + std::to_string(run) + ".docx"));
        const double export_s = check + parts + write + output + verify - steps_before;
        export_runs_ms.push_back(export_s * 1000);
        pandoc_runs_ms.push_back(pandoc_s * 1000);
        ratio_runs.push_back(export_s / pandoc_s);
    }
    const double n = static_cast<double>(state.iterations());
    // Each run beside the pandoc run that followed it: median, least and most.
    bench::put_spread(state, "export_ms", export_runs_ms);
    bench::put_spread(state, "pandoc_ms", pandoc_runs_ms);
    bench::put_spread(state, "export_over_pandoc", ratio_runs);  // target: at most 0.2
    state.counters["content_check_ms"] = check / n * 1000;
    state.counters["image_parts_ms"] = parts / n * 1000;
    state.counters["conversion_ms"] = write / n * 1000;
    state.counters["package_write_flush_ms"] = output / n * 1000;
    state.counters["verification_ms"] = verify / n * 1000;
    state.counters["picture_mib"] = static_cast<double>(picture_bytes) / (1024.0 * 1024.0);
}
// Real time is needed because the child's work is missing from this process's CPU time. The
// library's own figure covers the export and pandoc together; the counters hold them apart.
BENCHMARK(BM_PaperExportAgainstPandoc)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The same paper end to end through the command export_paper_docx, as the page asks for it: a data
// root holding the twenty pictures as ready resources, the template imported through its command
// and the paper stored with its items' snapshots; each export beside a pandoc run.
void BM_PaperExportCommandAgainstPandoc(benchmark::State& state) {
    const fs::path folder = bench::fresh_folder();
    auto opened = db::initialize_database(folder / "vazo", "0.1.77");
    bench::must(opened.has_value(), "data root");
    api::CommandEnv env;
    env.state = std::make_shared<api::AppState>(opened->paths.root, "0.1.77",
                                                api::OpenDatabase{opened->paths, opened->pool});
    std::uint64_t picture_bytes = 0;
    // Sends one command with JSON arguments and returns the value under "ok". An answer that does
    // not begin with that key fails the benchmark, and the answer itself serves as the message.
    const auto call = [&](std::string name, base::codec::Json args) {
        const std::string answer = test::call_command(env, std::move(name), std::move(args));
        bench::must(answer.starts_with("{\"ok\""), answer.c_str());
        return base::codec::parse_json(answer).value()["ok"];
    };
    {
        // The block gives up the connection before any command runs, since the commands work on
        // the same pool.
        auto connection = opened->pool->acquire();
        bench::must(connection.has_value(), "connection");
        db::Connection& c = **connection;
        bench::fill_questions(c, 0);
        for (int n = 0; n < 20; ++n) {
            const std::string png = test::photo_png(320, 240, static_cast<std::uint32_t>(n));
            picture_bytes += png.size();
            // The row stores the path relative to the resources folder, and the file is written at
            // that place under the same name. Row and file have to agree, as do the hash and size
            // below, which are computed from the very bytes written.
            const std::string rel = "images/" + std::to_string(n) + ".png";
            fs::create_directories(opened->paths.resources_dir / "images");
            test::write_file(opened->paths.resources_dir / rel, png);
            test::write_file(folder / ("img" + std::to_string(n) + ".png"), png);
            bench::must(c.execute("INSERT INTO resources (id, sha256, resource_kind, mime_type, storage_rel_path, "
                                  "byte_size, intrinsic_width_px, intrinsic_height_px, created_at_ms) VALUES "
                                  "(?, unhex(?), 'image', 'image/png', ?, ?, 320, 240, 1)",
                                  image_id(n), base::sha256_hex(png), rel, static_cast<std::int64_t>(png.size()))
                             .has_value(),
                         "resource");
        }
        // The row version stored here is 1, and the export request below names 1 as the version it
        // expects; the two have to change together.
        bench::must(c.execute("INSERT INTO papers (id, title, composition_mode, paper_status, export_content_mode, "
                              "row_version, created_at_ms, updated_at_ms, saved_at_ms) VALUES (?, '期中测验', "
                              "'manual', 'saved', 'paper_answers_explanations', 1, 1, 1, 1)",
                              image_id(90'000))
                         .has_value(),
                     "paper");
        auto questions = paper_questions();
        for (std::size_t position = 0; position < questions.size(); ++position) {
            auto& q = questions[position];
            // paper_questions leaves subject and chapter unset. They are filled in before the
            // insert, so the snapshot columns and the snapshot JSON carry the same values.
            q.subject_id = std::string(bench::kSubjectId);
            q.chapter_id = std::string(bench::kChapterId);
            bench::must(c.execute("INSERT INTO paper_items (id, paper_id, position, question_type, "
                                  "subject_id_snapshot, chapter_id_snapshot, tag_ids_snapshot_json, snapshot_json, "
                                  "created_at_ms, updated_at_ms) VALUES (?, ?, ?, ?, ?, ?, '[]', ?, 1, 1)",
                                  image_id(91'000 + static_cast<int>(position)), image_id(90'000),
                                  static_cast<std::int64_t>(position), q.type, q.subject_id, q.chapter_id,
                                  base::codec::to_json_text(q))
                             .has_value(),
                         "paper item");
        }
    }
    const base::Bytes template_bytes = plain_template();
    test::write_file(folder / "模板.docx", std::string(template_bytes.begin(), template_bytes.end()));
    // The template is imported from the file just written, and the id in the answer is what the
    // export request refers to. This happens once, outside the measured exports.
    const std::string template_id =
        call("import_template", {{"sourcePath", (folder / "模板.docx").string()}, {"name", nullptr}})["template"]["id"]
            .get<std::string>();
    test::write_file(folder / "paper.md", paper_markdown(folder));
    std::vector<double> export_ms, pandoc_ms, ratios;
    int run = 0;
    for (auto _ : state) {
        const fs::path target = folder / ("command" + std::to_string(run++) + ".docx");
        base::codec::Json answer;
        // Covers the whole command, including encoding the arguments and parsing the answer; the
        // check of the answer's size comes after the clock has stopped.
        const double exported = wall_seconds_of([&] {
            answer = call("export_paper_docx", {{"request",
                                        {{"paperId", image_id(90'000)},
                                         {"expectedPaperRowVersion", 1},
                                         {"templateId", template_id},
                                         {"outputPath", target.string()}}}});
        });
        // The pictures are stored as they are: a package smaller than they are lost some.
        bench::must(answer["outputBytes"].get<std::uint64_t>() > picture_bytes, "the pictures in the package");
        const double pandoc = run_pandoc(folder / "paper.md", folder / ("pandoc" + std::to_string(run) + ".docx"));
        export_ms.push_back(exported * 1000);
        pandoc_ms.push_back(pandoc * 1000);
        ratios.push_back(exported / pandoc);
    }
    bench::put_spread(state, "export_ms", export_ms);
    bench::put_spread(state, "pandoc_ms", pandoc_ms);
    bench::put_spread(state, "export_over_pandoc", ratios);  // target: at most 0.2
}
BENCHMARK(BM_PaperExportCommandAgainstPandoc)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// A database with count questions in a folder of its own. folder has an initialiser, so it is
// ready when the constructor body opens the database inside it; pool and database share one
// connection pool.
struct BenchBank {
    fs::path folder = bench::fresh_folder();
    std::shared_ptr<db::ConnectionPool> pool;
    api::OpenDatabase database;

    explicit BenchBank(std::int64_t count) {
        auto opened = db::initialize_database(folder / "root", "0.0.0");
        bench::must(opened.has_value(), "open");
        pool = opened->pool;
        database = api::OpenDatabase{opened->paths, opened->pool};
        auto connection = pool->acquire();
        bench::must(connection.has_value(), "connection");
        bench::fill_questions(**connection, count);
    }
};

void BM_BankToExcel(benchmark::State& state) {
    BenchBank bank(state.range(0));
    double export_s = 0, load_s = 0, deflate_s = 0;
    long load_peak = 0, export_peak = 0, baseline = 0;
    int run = 0;
    for (auto _ : state) {
        // Restarts the peak and keeps the starting level, against which both the load and the
        // export are measured. Like the two peaks, it is overwritten each time, so the memory
        // counters describe the last iteration.
        baseline = bench::restart_peak_rss_kib();
        // The first half of the floor: the questions loaded and nothing done with them. The
        // transaction is just read in, so it ends without a commit.
        load_s += wall_seconds_of([&] {
            auto connection = bank.pool->acquire();
            auto tx = db::Transaction::begin(**connection);
            auto questions = api::load_bank_questions(**connection);
            bench::must(questions.has_value(), "load");
            load_peak = bench::status_kib("VmHWM");
        });
        // The peak has to be restarted once more, or a high point of the load would pass for one
        // of the export. baseline is deliberately left alone here, so the two peaks are counted
        // from the same start.
        bench::restart_peak_rss_kib();
        const fs::path target = bank.folder / ("bank" + std::to_string(run++) + ".xlsx");
        export_s += wall_seconds_of([&] {
            auto result = api::run_question_bank_export("xlsx", target.string(), bank.database);
            bench::must(result.has_value(), "export");
        });
        export_peak = bench::status_kib("VmHWM");
        // The floor's deflate: the sheet the export wrote, compressed once.
        std::ifstream in(target, std::ios::binary);
        const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto reader = base::zip::ZipReader::open(base::zip::span_source(base::as_bytes(file))).value();
        // Reading the file and inflating the sheet stay outside the timers. The limit of 1ull <<
        // 31 caps the inflated sheet at 2 GiB.
        const auto sheet = base::zip::read_entry_capped(reader, *reader.find("xl/worksheets/sheet1.xml"), 1ull << 31).value();
        deflate_s += wall_seconds_of([&] {
            // compressBound gives the largest size the output can reach, so one compress2 call is
            // enough and cannot run out of room. Allocating that buffer is part of the timed
            // floor.
            uLongf size = compressBound(sheet.size());
            std::vector<Bytef> out(size);
            bench::must(compress2(out.data(), &size, sheet.data(), sheet.size(), 6) == Z_OK, "deflate");
        });
        state.counters["sheet_MiB"] = sheet.size() / 1048576.0;
        state.counters["file_MiB"] = file.size() / 1048576.0;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["export_s"] = export_s / n;
    state.counters["floor_s"] = (load_s + deflate_s) / n;
    // Dividing the sums gives the same ratio as dividing the means, since both cover the same
    // iterations.
    state.counters["time_over_floor"] = export_s / (load_s + deflate_s);  // target: at most 1.5
    state.counters["load_peak_over_start_MiB"] = (load_peak - baseline) / 1024.0;
    state.counters["export_peak_over_start_MiB"] = (export_peak - baseline) / 1024.0;
    // What the export needs beyond holding the questions in memory, as the load's own peak is
    // taken off.
    state.counters["peak_over_load_MiB"] = (export_peak - load_peak) / 1024.0;  // target: at most 32
}
BENCHMARK(BM_BankToExcel)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_BankToWord(benchmark::State& state) {
    BenchBank bank(state.range(0));
    int run = 0;
    double seconds = 0;
    long peak = 0, baseline = 0;
    std::uint64_t document_bytes = 0;
    for (auto _ : state) {
        baseline = bench::restart_peak_rss_kib();
        const fs::path target = bank.folder / ("bank" + std::to_string(run++) + ".docx");
        seconds += wall_seconds_of([&] {
            auto result = api::run_question_bank_export("docx", target.string(), bank.database);
            bench::must(result.has_value(), "export");
        });
        peak = bench::status_kib("VmHWM");
        std::ifstream in(target, std::ios::binary);
        const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto reader = base::zip::ZipReader::open(base::zip::span_source(base::as_bytes(file))).value();
        // The size comes from the archive's entry list, so the document does not have to be
        // inflated to learn it.
        document_bytes = reader.entries()[*reader.find("word/document.xml")].uncompressed_size;
    }
    // Average size of a question in the document XML, from which the last counter estimates how
    // many would fill 64 MiB. If 10,000 questions took 40 MiB, the estimate would be 16,000. It
    // assumes that the size grows in proportion to the count.
    const double per_question = static_cast<double>(document_bytes) / state.range(0);
    state.counters["export_s"] = seconds / state.iterations();
    state.counters["peak_over_start_MiB"] = (peak - baseline) / 1024.0;
    state.counters["document_xml_MiB"] = document_bytes / 1048576.0;
    state.counters["questions_at_64MiB"] = (64.0 * 1048576.0) / per_question;
}
BENCHMARK(BM_BankToWord)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
