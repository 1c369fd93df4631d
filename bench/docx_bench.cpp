// The Word package core under load: validation against a plain zlib pass, memory of the file
// and memory forms, adversarial archives, the document model's scaling, edits, MathType and the
// output writer. Floors are measured in the same run; ratios are reported as counters.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "base/xml/xml_reader.hpp"
#include "measure.hpp"
#include "base/zip/zip_writer.hpp"
#include "docx/document.hpp"
#include "docx/images.hpp"
#include "docx/mathtype/equations.hpp"
#include "docx/package/edits.hpp"
#include "docx/package/output.hpp"
#include "docx/package/validation.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kevrano;
using namespace kevrano::docx;
using Clock = std::chrono::steady_clock;
using bench::child_peak_mib;
using bench::ProgramRun;
using bench::run_program;
using bench::seconds_of;


// Wall time, for steps that wait on the disk.
double wall_seconds_of(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

Bytes as_vec(std::string_view s) { return Bytes(s.begin(), s.end()); }

const std::string kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

std::string document_xml(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"" + kW +
           "\" xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\""
           " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
           " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
           " xmlns:o=\"urn:schemas-microsoft-com:office:office\"><w:body>" +
           body + "</w:body></w:document>";
}

const std::string kContentTypes =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Override "
    "PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
const std::string kRootRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/>"
    "</Relationships>";

// A package whose media parts are made by `media(i)`; stored when `store` is set.
Bytes package(std::size_t media_count, const std::function<std::string(std::size_t)>& media,
              const std::string& body = "<w:p/>", std::vector<std::pair<std::string, std::string>> extra = {},
              bool store = false) {
    base::zip::BufferSink sink;
    base::zip::ZipWriter writer(sink);
    auto add = [&](std::string_view name, std::string_view data, bool stored) {
        base::zip::NewEntry e{.name = name};
        if (stored) e.method = base::zip::kMethodStored;
        (void)writer.add(e, base::as_bytes(data));
    };
    add("[Content_Types].xml", kContentTypes, false);
    add("_rels/.rels", kRootRels, false);
    add("word/document.xml", document_xml(body), false);
    for (const auto& [name, data] : extra) add(name, data, false);
    for (std::size_t i = 0; i < media_count; ++i) add("word/media/part" + std::to_string(i) + ".bin", media(i), store);
    (void)writer.finish();
    return std::move(sink.bytes());
}

// Text of 16 letters: deflates to about half.
std::string noise(std::size_t size, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(size, 'a');
    for (auto& c : s) c = static_cast<char>('a' + (rng() & 15));
    return s;
}

// Every stored entry inflated once through an 8 KiB buffer with zlib alone.
void inflate_all(ByteView archive) {
    auto reader = base::zip::ZipReader::open(base::zip::span_source(archive));
    std::uint8_t out[8192];
    for (std::size_t i = 0; i < reader->entries().size(); ++i) {
        const auto start = reader->data_offset(i).value();
        const auto& e = reader->entries()[i];
        z_stream z{};
        inflateInit2(&z, -MAX_WBITS);
        z.next_in = const_cast<Bytef*>(archive.data() + start);
        z.avail_in = static_cast<uInt>(e.compressed_size);
        int status;
        do {
            z.next_out = out;
            z.avail_out = sizeof out;
            status = inflate(&z, Z_NO_FLUSH);
        } while (status == Z_OK);
        inflateEnd(&z);
        benchmark::DoNotOptimize(out);
    }
}

const std::pair<std::string, std::string> kEmptyDocumentRels{
    "word/_rels/document.xml.rels",
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>"};

// `media_count` parts of noise behind the OPC parts and the body's empty relationships, so that
// the body, picture and equation readers all accept it.
Bytes media_package(std::size_t media_count) {
    return package(media_count, [](std::size_t i) { return noise(43500, static_cast<std::uint32_t>(i)); }, "<w:p/>",
                   {kEmptyDocumentRels});
}

const Bytes& large_package() {
    // Just under 100 MiB of archive in 4092 media parts plus four small parts.
    static const Bytes bytes = media_package(4092);
    return bytes;
}

void BM_ValidateAgainstZlibFloor(benchmark::State& state) {
    const Bytes& bytes = large_package();
    const DocxLimits limits = standard_docx_limits(false);
    double validate = 1e9, floor = 1e9;
    std::string outcome;
    for (auto _ : state) {
        validate = std::min(validate, seconds_of([&] {
                                auto r = open_docx_package(bytes, limits);
                                outcome = r ? std::to_string(r->diagnostics.size()) + " findings" : r.error().display();
                            }));
        floor = std::min(floor, seconds_of([&] { inflate_all(bytes); }));
    }
    state.SetLabel(outcome);
    state.counters["archive_MiB"] = bytes.size() / 1048576.0;
    state.counters["validate_s"] = validate;
    state.counters["zlib_floor_s"] = floor;
    state.counters["ratio"] = validate / floor;
}

void BM_ValidationMemory(benchmark::State& state) {
    const Bytes& big = large_package();
    const Bytes small = media_package(410);
    const fs::path dir = fs::temp_directory_path() / ("kevrano-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto save = [&](const Bytes& b, const char* name) {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        return dir / name;
    };
    const fs::path big_file = save(big, "big.docx"), small_file = save(small, "small.docx");
    const DocxLimits limits = standard_docx_limits(false);
    auto file_form = [&](const fs::path& p) {
        return child_peak_mib(
            [&] { (void)open_docx_package_file(platform::Descriptor(::open(p.c_str(), O_RDONLY)), limits); });
    };
    // The body, picture and equation readers over the open file, as Word import runs them.
    const DocxLimits import_limits = standard_docx_limits(true);
    auto reads_file_form = [&](const fs::path& p) {
        return child_peak_mib([&] {
            auto open = [&] { return platform::Descriptor(::open(p.c_str(), O_RDONLY | O_CLOEXEC)); };
            if (!read_docx_document(open(), import_limits) || !extract_docx_images(open(), import_limits) ||
                !extract_mathtype_equations(open(), import_limits))
                ::_exit(1);
        });
    };
    double baseline = 0, file_small = 0, file_big = 0, memory_big = 0, reads_small = 0, reads_big = 0;
    for (auto _ : state) {
        baseline = child_peak_mib([] {});
        file_small = file_form(small_file);
        file_big = file_form(big_file);
        memory_big = child_peak_mib([&] { (void)open_docx_package(big, limits); });
        reads_small = reads_file_form(small_file);
        reads_big = reads_file_form(big_file);
    }
    fs::remove_all(dir);
    state.counters["file_10MiB_MiB"] = file_small - baseline;
    state.counters["file_100MiB_MiB"] = file_big - baseline;
    state.counters["memory_form_over_archive_MiB"] = memory_big - baseline;  // the archive is already resident
    state.counters["reads_file_10MiB_MiB"] = reads_small - baseline;
    state.counters["reads_file_100MiB_MiB"] = reads_big - baseline;
}

void BM_Adversarial65534Entries(benchmark::State& state) {
    const Bytes bytes = package(65531, [](std::size_t) { return std::string("x"); });
    const DocxLimits limits = standard_docx_limits(false);
    for (auto _ : state) benchmark::DoNotOptimize(open_docx_package(bytes, limits));
    state.counters["entries"] = 65534;
}

// One entry declares 1000 bytes but inflates to 16 GiB of zeros.
Bytes lying_package(bool with_liar) {
    const Bytes plain = package(64, [](std::size_t i) { return noise(200000, static_cast<std::uint32_t>(i)); });
    if (!with_liar) return plain;
    std::string zeros(64u << 20, '\0');
    std::string block(zeros.size() / 500, '\0'), tail(64, '\0');
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(zeros.data());
    z.avail_in = static_cast<uInt>(zeros.size());
    z.next_out = reinterpret_cast<Bytef*>(block.data());
    z.avail_out = static_cast<uInt>(block.size());
    deflate(&z, Z_FULL_FLUSH);
    block.resize(block.size() - z.avail_out);
    z.next_out = reinterpret_cast<Bytef*>(tail.data());
    z.avail_out = static_cast<uInt>(tail.size());
    deflate(&z, Z_FINISH);
    tail.resize(tail.size() - z.avail_out);
    deflateEnd(&z);
    std::string stream;
    for (int i = 0; i < 256; ++i) stream += block;
    stream += tail;
    // Put the lying entry in by hand: stored bytes of a deflate stream, declared small.
    auto reader = base::zip::ZipReader::open(base::zip::span_source(plain)).value();
    base::zip::BufferSink sink;
    base::zip::ZipWriter writer(sink);
    for (std::size_t i = 0; i < reader.entries().size(); ++i)
        (void)writer.copy_raw(reader, i, base::zip::kDosEpochDate, 0, 0100644);
    Bytes lie;
    {
        base::zip::BufferSink one;
        base::zip::ZipWriter w(one);
        (void)w.add(base::zip::NewEntry{.name = "word/media/zero.bin", .method = base::zip::kMethodStored},
                    base::as_bytes(stream));
        (void)w.finish();
        auto r = base::zip::ZipReader::open(base::zip::span_source(one.bytes())).value();
        // Patch the method to deflate and the sizes to a small lie, in both headers.
        Bytes b = one.bytes();
        auto patch = [&](std::size_t at, std::uint16_t method_offset, std::uint16_t usize_offset) {
            b[at + method_offset] = 8;
            b[at + method_offset + 1] = 0;
            const std::uint32_t lie_size = 1000;
            std::memcpy(&b[at + usize_offset], &lie_size, 4);
        };
        patch(0, 8, 22);
        const std::size_t central = b.size() - 22 - (46 + 19);
        patch(central, 10, 24);
        lie = std::move(b);
    }
    auto r = base::zip::ZipReader::open(base::zip::span_source(lie)).value();
    (void)writer.copy_raw(r, 0, base::zip::kDosEpochDate, 0, 0100644);
    (void)writer.finish();
    return std::move(sink.bytes());
}

void BM_LyingSixteenGiBEntry(benchmark::State& state) {
    const Bytes plain = lying_package(false), liar = lying_package(true);
    const DocxLimits limits = standard_docx_limits(false);
    double with = 1e9, without = 1e9;
    std::string outcome;
    for (auto _ : state) {
        without = std::min(without, seconds_of([&] { benchmark::DoNotOptimize(open_docx_package(plain, limits)); }));
        with = std::min(with, seconds_of([&] {
                            auto r = open_docx_package(liar, limits);
                            outcome = r ? "accepted" : r.error().display();
                        }));
    }
    state.SetLabel(outcome);
    state.counters["archive_MiB"] = liar.size() / 1048576.0;
    state.counters["ratio_to_archive_without_it"] = with / without;
}

std::string mtef_native(const std::string& records) {
    std::string mtef =
        std::string("\x05\x01\x00\x07\x00", 5) + std::string("DSMT7\0\0", 7) + records + std::string(1, '\0');
    return std::string(28, '\x1c') + mtef;
}

void BM_SevenThousandMatrixEquation(benchmark::State& state) {
    std::string matrix("\x05\x00\x00\x00\x00\xff\xff", 7);
    matrix.append(64, '\0');
    matrix.append(64, '\0');
    matrix.push_back('\0');
    std::string records;
    for (int i = 0; i < 7000; ++i) records += matrix;
    const std::string stream = mtef_native(records);
    std::string outcome;
    for (auto _ : state) {
        auto r = convert_mtef_equation(base::as_bytes(std::string_view(stream).substr(28)));
        outcome = r ? "converted" : r.error().display();
    }
    state.SetLabel(outcome);
}

std::string body_of(std::size_t bytes) {
    std::string body;
    std::size_t i = 0;
    while (body.size() < bytes) {
        body += "<w:p><w:pPr><w:pStyle w:val=\"Normal\"/></w:pPr><w:r><w:t xml:space=\"preserve\">第" +
                std::to_string(i++) +
                "题 已知函数 f(x) = x&amp;2，求 </w:t></w:r><m:oMath><m:r><m:t>x+1</m:t></m:r></m:oMath></w:p>";
        if (i % 50 == 0) body += "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>A</w:t></w:r></w:p></w:tc></w:tr></w:tbl>";
    }
    return document_xml(body);
}

// The reader alone, resolving each element's namespace as every caller must.
void bare_reader_pass(std::string_view xml) {
    base::xml::XmlReader reader(xml);
    while (true) {
        auto e = reader.next();
        if (!e || e->kind == base::xml::EventKind::End) break;
        if (e->kind == base::xml::EventKind::StartTag || e->kind == base::xml::EventKind::EmptyTag ||
            e->kind == base::xml::EventKind::EndTag)
            benchmark::DoNotOptimize(reader.resolve_element(e->name));
    }
}

void BM_ParseDocumentXml(benchmark::State& state) {
    const std::size_t mib[] = {16, 32, 64};
    std::vector<std::string> documents;
    for (std::size_t m : mib) documents.push_back(body_of(m << 20));
    DocxLimits limits = standard_docx_limits(false);
    limits.max_xml_part_bytes = 1u << 30;
    std::vector<double> parse(3, 1e9), bare(3, 1e9);
    bool parsed = true;
    for (auto _ : state) {
        for (std::size_t i = 0; i < 3; ++i) {
            // The model is freed outside the timed part: its lifetime is the caller's.
            DocxResult<DocxDocument> document;
            parse[i] = std::min(parse[i], seconds_of([&] { document = parse_document_xml(documents[i], limits); }));
            parsed = parsed && document.has_value();
            bare[i] = std::min(bare[i], seconds_of([&] { bare_reader_pass(documents[i]); }));
        }
    }
    state.SetLabel(parsed ? "" : "PARSE FAILED");
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string size = std::to_string(mib[i]) + "MiB";
        state.counters["MBps_" + size] = documents[i].size() / 1e6 / parse[i];
        state.counters["bare_MBps_" + size] = documents[i].size() / 1e6 / bare[i];
        state.counters["ratio_to_bare_" + size] = parse[i] / bare[i];
    }
    state.counters["ratio_64_to_16"] = parse[2] / parse[0];
}

std::string compound_equation(const std::string& native);

void BM_ImportReadsOfALargeDocument(benchmark::State& state) {
    // 2,000 questions with 12,000 OMML formulas, read from the file as Word import does, against
    // pandoc converting the same file to LaTeX (when it is installed).
    std::string body;
    for (int q = 0; q < 2000; ++q) {
        body += "<w:p><w:r><w:t>" + std::to_string(q + 1) + ". 计算</w:t></w:r>";
        for (int f = 0; f < 6; ++f)
            body +=
                "<m:oMath><m:f><m:num><m:r><m:t>a</m:t></m:r></m:num><m:den><m:r><m:t>b</m:t></m:r></m:den></m:f></"
                "m:oMath>";
        body += "</w:p>";
    }
    const Bytes bytes = package(0, nullptr, body, {kEmptyDocumentRels});
    const fs::path dir = fs::temp_directory_path() / ("kevrano-bench-import-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "questions.docx";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const DocxLimits limits = standard_docx_limits(true);
    auto open = [&] { return platform::Descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC)); };
    auto reads = [&] {
        auto document = read_docx_document(open(), limits);
        auto images = extract_docx_images(open(), limits);
        auto equations = extract_mathtype_equations(open(), limits);
        return document && images && equations && document->formulas.size() == 12000;
    };
    double seconds = 1e9;
    bool read = false;
    for (auto _ : state) seconds = std::min(seconds, seconds_of([&] { read = reads(); }));
    const double peak = child_peak_mib([&] { (void)reads(); }) - child_peak_mib([] {});
    std::optional<ProgramRun> pandoc;
    if (run_program({"pandoc", "--version"}))
        pandoc = run_program({"pandoc", "-f", "docx", "-t", "latex", "-o", "/dev/null", file.string()});
    fs::remove_all(dir);
    state.counters["reads_s"] = seconds;
    state.counters["peak_MiB"] = peak;
    if (!pandoc) {
        state.SetLabel(std::string(read ? "" : "READS FAILED; ") + "pandoc is not installed: no comparison");
        return;
    }
    state.SetLabel(read ? "12000 formulas" : "READS FAILED");
    state.counters["pandoc_cpu_s"] = pandoc->cpu_s;
    state.counters["pandoc_wall_s"] = pandoc->wall_s;
    state.counters["pandoc_peak_MiB"] = pandoc->peak_mib;
    state.counters["time_to_pandoc"] = seconds / pandoc->cpu_s;  // target at most 1/30
    state.counters["rss_to_pandoc"] = peak / pandoc->peak_mib;   // target at most 1/10
}

void BM_EditWithUntouchedMedia(benchmark::State& state) {
    // 90 MiB of stored media copied raw; a new body and 20 new images deflated.
    const Bytes source = package(
        90, [](std::size_t i) { return noise(1u << 20, static_cast<std::uint32_t>(i)); }, "<w:p/>", {}, true);
    const DocxLimits limits = standard_docx_limits(false);
    DocxPackageEdits edits;
    edits.replacements.emplace("word/document.xml", as_vec(body_of(4u << 20)));
    for (int i = 0; i < 20; ++i)
        edits.additions.emplace("word/media/kevrano-image-" + std::to_string(i) + ".png", as_vec(noise(100000, i)));
    double edit = 1e9, validate = 1e9, floor = 1e9;
    for (auto _ : state) {
        validate = std::min(validate, seconds_of([&] { benchmark::DoNotOptimize(open_docx_package(source, limits)); }));
        base::zip::BufferSink sink;
        sink.bytes().reserve(source.size() + (8u << 20));
        edit = std::min(edit,
                        seconds_of([&] { benchmark::DoNotOptimize(edit_docx_package(source, sink, edits, limits)); }));
        floor = std::min(floor, seconds_of([&] {
                             Bytes copy(source.begin(), source.end());
                             benchmark::DoNotOptimize(copy);
                             for (const auto& [name, bytes] : edits.additions) {
                                 std::vector<Bytef> out(compressBound(bytes.size()));
                                 uLongf n = out.size();
                                 compress2(out.data(), &n, bytes.data(), bytes.size(), 6);
                             }
                             for (const auto& [name, bytes] : edits.replacements) {
                                 std::vector<Bytef> out(compressBound(bytes.size()));
                                 uLongf n = out.size();
                                 compress2(out.data(), &n, bytes.data(), bytes.size(), 6);
                             }
                         }));
    }
    state.counters["beyond_validation_s"] = edit - validate;
    state.counters["copy_plus_deflate_s"] = floor;
    state.counters["ratio"] = (edit - validate) / floor;
}

void BM_WriteDocxOutputSplit(benchmark::State& state) {
    const Bytes source = package(20, [](std::size_t i) { return noise(1u << 20, static_cast<std::uint32_t>(i)); });
    const fs::path dir = fs::temp_directory_path() / ("kevrano-bench-out-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const DocxLimits limits = standard_docx_limits(false);
    double total = 0, edit = 0, fsync_s = 0, revalidate = 0;
    int n = 0;
    for (auto _ : state) {
        const fs::path target = dir / ("out" + std::to_string(n++) + ".docx");
        total = wall_seconds_of([&] {
            benchmark::DoNotOptimize(write_docx_output(source, target.string(), as_vec(body_of(1u << 20)), {}, {}));
        });
        // The parts on their own, on the same input.
        base::zip::BufferSink sink;
        edit = wall_seconds_of([&] { benchmark::DoNotOptimize(edit_docx_package(source, sink, {}, limits)); });
        const int fd = ::open(target.c_str(), O_RDWR);
        fsync_s = wall_seconds_of([&] { ::fsync(fd); });
        ::close(fd);
        revalidate = wall_seconds_of(
            [&] { (void)open_docx_package_file(platform::Descriptor(::open(target.c_str(), O_RDONLY)), limits); });
    }
    fs::remove_all(dir);
    state.counters["total_s"] = total;
    state.counters["edit_s"] = edit;
    state.counters["fsync_s"] = fsync_s;
    state.counters["revalidate_s"] = revalidate;
    state.counters["commit_and_rest_s"] = total - edit - fsync_s - revalidate;
}

void BM_FiveHundredTwelveMathTypeObjects(benchmark::State& state) {
    // 512 distinct objects, each a compound file with a small fraction.
    std::string body, rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    std::vector<std::pair<std::string, std::string>> parts;
    const std::string frac = std::string("\x01\x00", 2) + std::string("\x03\x00\x0b\x00\x00", 5) +
                             std::string("\x01\x00\x02\x00\x00\x31\x00\x00", 8) +
                             std::string("\x01\x00\x02\x00\x00\x32\x00\x00", 8) + std::string(1, '\0') +
                             std::string(1, '\0');
    const std::string object = compound_equation(mtef_native(frac));
    for (int i = 0; i < 512; ++i) {
        const std::string id = "rId" + std::to_string(i + 10);
        body += "<w:p><w:r><w:object><o:OLEObject Type=\"Embed\" ProgID=\"Equation.DSMT4\" r:id=\"" + id +
                "\"/></w:object></w:r></w:p>";
        rels += "<Relationship Id=\"" + id +
                "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/oleObject\" "
                "Target=\"embeddings/oleObject" +
                std::to_string(i) + ".bin\"/>";
        parts.emplace_back("word/embeddings/oleObject" + std::to_string(i) + ".bin", object);
    }
    parts.emplace_back("word/_rels/document.xml.rels", rels + "</Relationships>");
    const Bytes bytes = package(0, nullptr, body, parts);
    const DocxLimits limits = standard_docx_limits(true);
    double seconds = 0;
    std::string outcome;
    for (auto _ : state) {
        seconds = seconds_of([&] {
            auto r = extract_mathtype_equations(bytes, limits);
            outcome = r ? std::to_string(r->size()) + " equations" : r.error().display();
        });
    }
    state.SetLabel(outcome);
    state.counters["per_object_us"] = seconds / 512 * 1e6;
}

// A version-3 compound file holding one mini stream "Equation Native".
std::string compound_equation(const std::string& native) {
    auto le16 = [](std::string& o, std::uint32_t v) {
        o.push_back(char(v & 0xFF));
        o.push_back(char((v >> 8) & 0xFF));
    };
    auto le32 = [&](std::string& o, std::uint32_t v) {
        le16(o, v & 0xFFFF);
        le16(o, v >> 16);
    };
    std::string data = native;
    data.resize((data.size() + 63) / 64 * 64, '\0');
    std::string header("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    header.append(16, '\0');
    le16(header, 0x3E);
    le16(header, 3);
    le16(header, 0xFFFE);
    le16(header, 9);
    le16(header, 6);
    header.append(6, '\0');
    le32(header, 0);
    le32(header, 1);
    le32(header, 1);
    le32(header, 0);
    le32(header, 4096);
    le32(header, 2);
    le32(header, 1);
    le32(header, 0xFFFFFFFE);
    le32(header, 0);
    le32(header, 0);
    while (header.size() < 512) le32(header, 0xFFFFFFFF);
    const std::uint32_t data_sectors = static_cast<std::uint32_t>((data.size() + 511) / 512);
    std::string fat;
    le32(fat, 0xFFFFFFFD);
    le32(fat, 0xFFFFFFFE);
    le32(fat, 0xFFFFFFFE);
    for (std::uint32_t i = 0; i < data_sectors; ++i) le32(fat, i + 1 < data_sectors ? 4 + i : 0xFFFFFFFE);
    while (fat.size() < 512) le32(fat, 0xFFFFFFFF);
    auto entry = [&](std::string_view name, std::uint8_t type, std::uint32_t child, std::uint32_t start,
                     std::uint32_t size) {
        std::string e;
        for (char c : name) le16(e, static_cast<unsigned char>(c));
        le16(e, 0);
        e.resize(64, '\0');
        le16(e, static_cast<std::uint32_t>(name.size() * 2 + 2));
        e.push_back(char(type));
        e.push_back(1);
        le32(e, 0xFFFFFFFF);
        le32(e, 0xFFFFFFFF);
        le32(e, child);
        e.resize(0x74, '\0');
        le32(e, start);
        le32(e, size);
        le32(e, 0);
        return e;
    };
    std::string directory = entry("Root Entry", 5, 1, 3, static_cast<std::uint32_t>(data.size())) +
                            entry("Equation Native", 2, 0xFFFFFFFF, 0, static_cast<std::uint32_t>(native.size()));
    directory.resize(512, '\0');
    std::string mini_fat;
    const std::uint32_t mini = static_cast<std::uint32_t>(data.size() / 64);
    for (std::uint32_t i = 0; i < mini; ++i) le32(mini_fat, i + 1 < mini ? i + 1 : 0xFFFFFFFE);
    while (mini_fat.size() < 512) le32(mini_fat, 0xFFFFFFFF);
    data.resize(data_sectors * 512, '\0');
    return header + fat + directory + mini_fat + data;
}

}  // namespace

BENCHMARK(BM_ValidateAgainstZlibFloor)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValidationMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Adversarial65534Entries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LyingSixteenGiBEntry)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SevenThousandMatrixEquation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseDocumentXml)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportReadsOfALargeDocument)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditWithUntouchedMedia)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteDocxOutputSplit)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FiveHundredTwelveMathTypeObjects)->Unit(benchmark::kMillisecond);
