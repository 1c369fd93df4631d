// Start-up of the real kevrano-desktop under a private Xvfb, against a blank WebKitGTK window that
// this program builds itself (run with --blank-window) and the same window showing the onboarding's
// words and answering one script message (--text-window), and against reference pages of the same
// stack built from the web UI's own packages (--reference onboard, --reference workspace: Vue and
// Element Plus, one script message answered, see reference/), interleaved, medians of the runs:
// - paint: for the program, exec until the page's own mark after the first layout of the screen
//   the start ends on (the workspace with its tree, or onboarding), read from the console lines
//   the window writes when KEVRANO_CONSOLE is set; the screen cannot tell that screen from the
//   still loading skeleton before it. A reference page marks its screen the same way, the frame
//   after its mount. For the blank window and the text page, which have no page of ours, the
//   screen: the last change of some size before a quiet second, watched on the root window with
//   XDamage.
//   first_paint is the first change of the screen at all;
// - the page's phases on the same clock (its navigation's start, script start, app_initialize
//   answered, first layout, start-up tasks ended), from the page's marks; the window shown is the
//   first change of the screen; with the bank, the first page of the question
//   list drawn (bank_list_ms), which is what the teacher waits for, beside the same floor; the
//   elements and style rules each page drew, and its own work from app_initialize's answer;
// - a fresh data root (onboarding) and a generated bank (100 chapters, 500 tags, 10 % recycled);
// - the floor of the bank's start: the larger of the blank window and one check pass as the start
//   makes it (each table's quick_check + foreign_key_check) over the same file, timed in the same
//   run; the search index's own check follows the first paint and is not part of it;
// - memory: RSS and PSS summed over the program and its WebKit processes once painted and its
//   start-up tasks ended (the page's start-up steps, every command sent meanwhile answered and
//   drawn; the check pass ends before app_initialize answers), and their CPU use over two idle
//   seconds from a second after that mark, in all and by process (program, web, network), and
//   again, in all, once settled: from five seconds after it and after the page's update check;
// - the program beside the reference pages, round by round (min, median, max): its fresh start
//   and memory against the onboarding page, its bank's first list and memory against the workspace;
// - every window as the program ships: compositing on, painting chosen as the program chooses it.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../check_pass.hpp"
#include "db/data_root.hpp"
#include "db/initialize.hpp"
#include "db/pool.hpp"
#include "shell/painting.hpp"
#include "support/generated_bank.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace kevrano;
using Clock = std::chrono::steady_clock;

// Nine: a start varies by tens of milliseconds from one round to the next, and the median of five
// moved between runs by more than the changes it had to tell apart. KEVRANO_BENCH_ROUNDS sets
// another number.
constexpr int kRuns = 9;
constexpr std::int64_t kBankQuestions = 100000;
constexpr auto kQuiet = std::chrono::milliseconds(1000);  // no sizeable change for this long: settled
constexpr auto kGiveUp = std::chrono::seconds(30);
constexpr long kSizeableArea = 4000;  // pixels; smaller changes (a caret, a scroll bar) do not count
constexpr auto kIdleAfterEndMark = std::chrono::milliseconds(1000);
// Settled: five seconds after the end mark, and after the page's update check, scheduled 8 s
// after the first answer.
constexpr auto kSettledIdleAfterEndMark = std::chrono::milliseconds(5000);
constexpr double kSettledIdleAfterAnswerMs = 9000;

void must(bool ok, const std::string& what) {
    if (ok) return;
    std::fprintf(stderr, "startup benchmark: %s\n", what.c_str());
    std::exit(1);
}

double ms_since(Clock::time_point start, Clock::time_point at) {
    return std::chrono::duration<double, std::milli>(at - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// ---- processes -----------------------------------------------------------------------------------

// `output`, when given, receives the process's standard output and error; otherwise they go nowhere.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int output = -1) {
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output >= 0) {
        posix_spawn_file_actions_adddup2(&actions, output, 1);
        posix_spawn_file_actions_adddup2(&actions, output, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = 0;
    must(posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0, "cannot start " + argv[0]);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The process and every descendant, from /proc.
std::vector<pid_t> process_tree(pid_t root) {
    std::map<pid_t, pid_t> parent;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto close = line.rfind(')');
        std::istringstream rest(line.substr(close + 2));
        char state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        parent[std::stoi(name)] = ppid;
    }
    std::vector<pid_t> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        for (const auto& [pid, ppid] : parent) {
            if (ppid == tree[i]) tree.push_back(pid);
        }
    }
    return tree;
}

struct Memory {
    double rss_mib = 0, pss_mib = 0;
};

std::string process_kind(const std::string& name);
std::string process_name(pid_t pid);

// In all, and resident MiB by process kind into `rss_by_kind` when given.
Memory tree_memory(const std::vector<pid_t>& tree, std::map<std::string, double>* rss_by_kind = nullptr) {
    Memory total;
    for (pid_t pid : tree) {
        const double rss_before = total.rss_mib;
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        std::string line;
        while (std::getline(rollup, line)) {
            std::istringstream fields(line);
            std::string key;
            double kib = 0;
            if (!(fields >> key >> kib)) continue;
            if (key == "Rss:") total.rss_mib += kib / 1024;
            if (key == "Pss:") total.pss_mib += kib / 1024;
        }
        if (rss_by_kind) (*rss_by_kind)[process_kind(process_name(pid))] += total.rss_mib - rss_before;
    }
    return total;
}

// The processes of a start by what they are: the program itself, WebKit's web and network processes.
inline constexpr const char* kProcessKinds[] = {"program", "web", "network"};

std::string process_kind(const std::string& name) {
    if (name.starts_with("WebKitWeb")) return "web";
    if (name.starts_with("WebKitNetwork")) return "network";
    return "program";
}

std::string process_name(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// CPU seconds used so far, summed by process kind.
std::map<std::string, double> tree_cpu_seconds(const std::vector<pid_t>& tree) {
    std::map<std::string, double> seconds;
    for (pid_t pid : tree) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto open = line.find('('), close = line.rfind(')');
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        for (int i = 3; i <= 13; ++i) rest >> field;  // state .. cmajflt
        double utime = 0, stime = 0;
        rest >> utime >> stime;
        seconds[process_kind(line.substr(open + 1, close - open - 1))] +=
            (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    return seconds;
}

// Ends a process this program started, then whatever it left behind of its own tree.
void stop_tree(pid_t root) {
    const auto tree = process_tree(root);
    kill(root, SIGTERM);
    int status = 0;
    waitpid(root, &status, 0);
    for (int i = 0; i < 40; ++i) {
        bool any = false;
        for (pid_t pid : tree) any = any || (pid != root && kill(pid, 0) == 0);
        if (!any) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (pid_t pid : tree) {
        if (pid != root) kill(pid, SIGKILL);
    }
}

// ---- the X server and the watch on its screen ---------------------------------------------------

class Xvfb {
public:
    Xvfb() {
        int fds[2];
        must(pipe(fds) == 0, "pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"/usr/bin/Xvfb", "-displayfd", fd.c_str(), "-screen", "0",
                              "1920x1080x24",  "-nolisten",  "tcp",      nullptr};
        must(posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) == 0, "Xvfb");
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        char number[32] = {};
        const auto got = read(fds[0], number, sizeof number - 1);
        close(fds[0]);
        must(got > 0, "Xvfb gave no display number");
        display_ = ":" + std::string(number, std::strcspn(number, "\n"));
    }
    ~Xvfb() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = 0;
    std::string display_;
};

struct Paint {
    double first_ms = -1;
    double settled_ms = -1;
};

class ScreenWatch {
public:
    explicit ScreenWatch(const std::string& display) {
        dpy_ = XOpenDisplay(display.c_str());
        must(dpy_ != nullptr, "cannot open " + display);
        int error_base = 0;
        must(XDamageQueryExtension(dpy_, &event_base_, &error_base), "no DAMAGE extension");
        damage_ = XDamageCreate(dpy_, DefaultRootWindow(dpy_), XDamageReportRawRectangles);
        XSync(dpy_, False);
    }
    ~ScreenWatch() {
        XDamageDestroy(dpy_, damage_);
        XCloseDisplay(dpy_);
    }

    void drain() {
        XSync(dpy_, False);
        while (XPending(dpy_)) {
            XEvent event;
            XNextEvent(dpy_, &event);
        }
    }

    int fd() const { return ConnectionNumber(dpy_); }

    // From `start`, until sizeable changes stop for kQuiet.
    Paint wait_until_settled(Clock::time_point start) {
        Paint paint;
        Clock::time_point last_sizeable{};
        for (;;) {
            const auto now = Clock::now();
            if (paint.settled_ms >= 0 && now - last_sizeable >= kQuiet) return paint;
            if (now - start >= kGiveUp) return paint;
            pollfd watch{fd(), POLLIN, 0};
            poll(&watch, 1, 5);
            if (auto at = take_changes(start, paint)) last_sizeable = *at;
        }
    }

    // The changes that arrived, into `paint`; when the last sizeable one came, if any did.
    std::optional<Clock::time_point> take_changes(Clock::time_point start, Paint& paint) {
        std::optional<Clock::time_point> sizeable;
        while (XPending(dpy_)) {
            XEvent event;
            XNextEvent(dpy_, &event);
            if (event.type != event_base_ + XDamageNotify) continue;
            const auto* notify = reinterpret_cast<XDamageNotifyEvent*>(&event);
            const auto at = Clock::now();
            if (paint.first_ms < 0) paint.first_ms = ms_since(start, at);
            if (static_cast<long>(notify->area.width) * notify->area.height >= kSizeableArea) {
                paint.settled_ms = ms_since(start, at);
                sizeable = at;
            }
        }
        return sizeable;
    }

private:
    Display* dpy_ = nullptr;
    int event_base_ = 0;
    Damage damage_ = 0;
};

// ---- the page's marks ---------------------------------------------------------------------------

// The page writes each start-up mark as a console line holding "<name> <ms since its time origin>".
inline constexpr const char* kMarkNames[] = {"kevrano:script-start", "kevrano:app-initialize-answered",
                                             "kevrano:first-layout", "kevrano:first-list",
                                             "kevrano:startup-tasks-ended"};
enum Mark { script_start, app_initialize_answered, first_layout, first_list, startup_tasks_ended, mark_count };

struct PageSize {
    double elements = -1, css_rules = -1;
};

struct PageMarks {
    double page_ms[mark_count] = {-1, -1, -1, -1, -1};  // on the page's clock
    double read_ms[mark_count] = {-1, -1, -1, -1, -1};  // since exec, when this program read the line
    // The page's elements and style rules as drawn at a mark ("kevrano:page-size <mark without its
    // prefix> <elements> <rules>").
    PageSize size[mark_count];
    // The page's time origin, where its clock starts: its navigation's start, in ms since the
    // epoch ("kevrano:page-timing <origin>").
    double origin_epoch_ms = -1;

    bool has(Mark mark) const { return read_ms[mark] >= 0; }
    // On this program's clock (since exec): the page's clock shifted so that its first layout
    // falls where the line was read; the console's own delay is the same for every mark.
    double since_exec(Mark mark) const {
        if (!has(first_layout) || page_ms[mark] < 0) return -1;
        return page_ms[mark] + (read_ms[first_layout] - page_ms[first_layout]);
    }
};

// The read end of a pipe that the program's standard output and error go to, split into lines.
class ConsoleLines {
public:
    ConsoleLines() {
        int fds[2];
        must(pipe2(fds, O_CLOEXEC) == 0, "pipe");
        // Only this side waits for nothing: the program writes as it would to a terminal.
        must(fcntl(fds[0], F_SETFL, O_NONBLOCK) == 0, "pipe");
        read_ = fds[0];
        write_ = fds[1];
    }
    ~ConsoleLines() {
        close(read_);
        if (write_ >= 0) close(write_);
    }
    int read_fd() const { return read_; }
    int write_fd() const { return write_; }
    // Once the program has its copy: the pipe then ends when the program's tree does.
    void close_write_end() {
        close(write_);
        write_ = -1;
    }

    // Whatever has arrived, into `marks`.
    void take(Clock::time_point start, PageMarks& marks) {
        char chunk[4096];
        ssize_t got;
        while ((got = read(read_, chunk, sizeof chunk)) > 0) {
            pending_.append(chunk, static_cast<std::size_t>(got));
            for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
                take_line(pending_.substr(0, end), ms_since(start, Clock::now()), marks);
                pending_.erase(0, end + 1);
            }
        }
    }

private:
    static void take_line(const std::string& line, double read_ms, PageMarks& marks) {
        if (const auto at = line.find("kevrano:page-size "); at != std::string::npos) {
            take_page_size(line.substr(at), marks);
            return;
        }
        if (const auto at = line.find("kevrano:page-timing "); at != std::string::npos) {
            std::istringstream fields(line.substr(at + std::strlen("kevrano:page-timing ")));
            fields >> marks.origin_epoch_ms;
            return;
        }
        for (int mark = 0; mark < mark_count; ++mark) {
            const std::string name = std::string(kMarkNames[mark]) + ' ';
            const auto at = line.find(name);
            if (at == std::string::npos || marks.has(static_cast<Mark>(mark))) continue;
            marks.page_ms[mark] = std::strtod(line.c_str() + at + name.size(), nullptr);
            marks.read_ms[mark] = read_ms;
        }
    }

    static void take_page_size(const std::string& line, PageMarks& marks) {
        std::istringstream fields(line);
        std::string tag, name;
        PageSize size;
        if (!(fields >> tag >> name >> size.elements >> size.css_rules)) return;
        for (int mark = 0; mark < mark_count; ++mark) {
            if ("kevrano:" + name == kMarkNames[mark]) marks.size[mark] = size;
        }
    }

    int read_ = -1, write_ = -1;
    std::string pending_;
};

// ---- one start ----------------------------------------------------------------------------------

struct Sample {
    Paint paint;  // the program's: settled_ms is its first layout, from the page's mark
    PageMarks marks;
    double spawned_epoch_ms = -1;  // on the clock of the page's time origin
    Memory memory;
    std::map<std::string, double> rss_mib_by_kind;
    double idle_cpu_percent = 0;
    std::map<std::string, double> idle_cpu_percent_by_kind;
    // The same, settled (kSettledIdleAfterEndMark, kSettledIdleAfterAnswerMs): JavaScriptCore
    // collects the start's garbage on its own timers in the first seconds.
    double settled_idle_cpu_percent = 0;
};

// Keeps the pipes drained with `meanwhile` for `span`.
void drain_for(std::chrono::milliseconds span, const std::function<void()>& meanwhile) {
    const auto until = Clock::now() + span;
    while (Clock::now() < until) {
        meanwhile();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// CPU use of the tree over the next two seconds, in percent of one core, by process kind.
std::map<std::string, double> cpu_over_two_seconds(const std::vector<pid_t>& tree,
                                                   const std::function<void()>& meanwhile) {
    const auto cpu_before = tree_cpu_seconds(tree);
    drain_for(std::chrono::seconds(2), meanwhile);
    std::map<std::string, double> percent;
    for (const auto& [kind, seconds] : tree_cpu_seconds(tree)) {
        const auto before = cpu_before.find(kind);
        percent[kind] = (seconds - (before == cpu_before.end() ? 0 : before->second)) / 2.0 * 100;
    }
    return percent;
}

double total(const std::map<std::string, double>& by_kind) {
    double sum = 0;
    for (const auto& [kind, value] : by_kind) sum += value;
    return sum;
}

// Memory now, and CPU use over the next two seconds, while `meanwhile` keeps the pipes drained.
void sample_idle(pid_t pid, Sample& sample, const std::function<void()>& meanwhile) {
    auto tree = process_tree(pid);
    sample.memory = tree_memory(tree, &sample.rss_mib_by_kind);
    sample.idle_cpu_percent_by_kind = cpu_over_two_seconds(tree, meanwhile);
    sample.idle_cpu_percent = total(sample.idle_cpu_percent_by_kind);
}

// A window with no page of ours (the blank one, the text page): the screen says when it is drawn.
Sample measure_by_screen(ScreenWatch& screen, const std::vector<std::string>& argv,
                         const std::vector<std::string>& env) {
    screen.drain();
    const auto start = Clock::now();
    const pid_t pid = spawn(argv, env);
    Sample sample;
    sample.paint = screen.wait_until_settled(start);
    sample_idle(pid, sample, [] {});
    stop_tree(pid);
    return sample;
}

// What a start waits for: the program's first layout and start-up tasks ended, with the bank
// its first list too; a reference page's drawn screen (its own first-layout mark) alone.
enum class Ends { reference, fresh, bank };

bool ended(const PageMarks& marks, Ends ends) {
    if (!marks.has(first_layout)) return false;
    if (ends == Ends::reference) return true;
    return marks.has(startup_tasks_ended) && (ends == Ends::fresh || marks.has(first_list));
}

// A page that marks its start (the program, a reference page): painted at its first-layout mark;
// idle once the start has ended; for the program, settled idle later on.
Sample measure_by_marks(ScreenWatch& screen, const std::vector<std::string>& argv, const std::vector<std::string>& env,
                        Ends ends) {
    screen.drain();
    ConsoleLines console;
    const auto start = Clock::now();
    const auto spawned = std::chrono::system_clock::now();
    const pid_t pid = spawn(argv, env, console.write_fd());
    console.close_write_end();
    Sample sample;
    sample.spawned_epoch_ms = std::chrono::duration<double, std::milli>(spawned.time_since_epoch()).count();
    PageMarks& marks = sample.marks;
    while (!ended(marks, ends)) {
        must(Clock::now() - start < kGiveUp, "no first-layout, first-list and start-up-ended marks from the page");
        must(waitpid(pid, nullptr, WNOHANG) == 0, "the program ended before its page's marks");
        pollfd watch[] = {{screen.fd(), POLLIN, 0}, {console.read_fd(), POLLIN, 0}};
        poll(watch, 2, 5);
        screen.take_changes(start, sample.paint);
        console.take(start, marks);
    }
    sample.paint.settled_ms = marks.read_ms[first_layout];
    const auto keep_draining = [&] {
        screen.drain();
        console.take(start, marks);
    };
    // The frame drawn for the end mark is still painted and handed to the window after it.
    const auto marked = Clock::now();
    drain_for(kIdleAfterEndMark, keep_draining);
    sample_idle(pid, sample, keep_draining);
    if (ends != Ends::reference) {
        const auto settled_from =
            std::max(marked + kSettledIdleAfterEndMark,
                     start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(
                                 marks.since_exec(app_initialize_answered) + kSettledIdleAfterAnswerMs)));
        drain_for(std::chrono::duration_cast<std::chrono::milliseconds>(settled_from - Clock::now()), keep_draining);
        sample.settled_idle_cpu_percent = total(cpu_over_two_seconds(process_tree(pid), keep_draining));
    }
    stop_tree(pid);
    return sample;
}

fs::path fresh_folder() {
    std::string pattern = (fs::temp_directory_path() / "kevrano-startup-XXXXXX").string();
    must(mkdtemp(pattern.data()) != nullptr, "temporary folder");
    return pattern;
}

double load_average() {
    std::ifstream file("/proc/loadavg");
    double one_minute = -1;
    file >> one_minute;
    return one_minute;
}

std::vector<std::string> run_env(const std::string& display, const fs::path& home) {
    fs::create_directories(home / "Documents");
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
    std::vector<std::string> env = {
        "DISPLAY=" + display,       "HOME=" + home.string(), "XDG_RUNTIME_DIR=" + (home / "run").string(),
        "GSETTINGS_BACKEND=memory", "NO_AT_BRIDGE=1",        "LANG=C.UTF-8"};
    if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
    // Every window paints the way the program chose to paint on this machine, compositing included:
    // the program is measured as it ships.
    if (const char* cpu = std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING"))
        env.push_back(std::string("WEBKIT_SKIA_ENABLE_CPU_RENDERING=") + cpu);
    return env;
}

// The program writes its page's console lines out, where the marks come from.
std::vector<std::string> program_env(const std::string& display, const fs::path& home) {
    auto env = run_env(display, home);
    env.push_back("KEVRANO_CONSOLE=1");
    return env;
}

// A home whose default data root holds the generated bank.
fs::path bank_home(const fs::path& folder) {
    const fs::path home = folder / "bank-home";
    auto opened = db::initialize_database(home / "Documents" / "vazo", KEVRANO_APP_VERSION);
    must(opened.has_value(), "bank initialize");
    {
        auto connection = opened->pool->acquire();
        must(connection.has_value(), "bank connection");
        const std::string failure = test::fill_generated_bank(**connection, {.questions = kBankQuestions});
        must(failure.empty(), failure);
    }
    opened->pool->close();
    return home;
}

double one_check_pass_ms(const fs::path& home) {
    const auto file = db::data_root_layout(home / "Documents" / "vazo").database_file;
    const auto start = Clock::now();
    must(bench::one_sequential_check_pass(file), "check pass");
    return ms_since(start, Clock::now());
}

// KEVRANO_BENCH_DESKTOP names another build of the program to measure, for a before and after.
std::string desktop_program() {
    const char* other = std::getenv("KEVRANO_BENCH_DESKTOP");
    return other != nullptr && *other != '\0' ? other : KEVRANO_DESKTOP_PATH;
}

// KEVRANO_BENCH_BEFORE names a second build measured in the same rounds, beside the first (its
// figures under "fresh_before", "bank_before" and "..._before_vs_..."): a before and after that the
// machine's load cannot tell apart as two runs can. Each round alternates which of the two starts first.
std::optional<std::string> before_program() {
    const char* other = std::getenv("KEVRANO_BENCH_BEFORE");
    if (other == nullptr || *other == '\0') return std::nullopt;
    return std::string(other);
}

// KEVRANO_BENCH_PAIR=fresh starts only the fresh data root and the onboarding page, =bank only the
// bank and the workspace page; unset, every window.
bool pair_measured(const char* pair) {
    const char* chosen = std::getenv("KEVRANO_BENCH_PAIR");
    return chosen == nullptr || *chosen == '\0' || std::strcmp(chosen, pair) == 0;
}

int rounds() {
    const char* chosen = std::getenv("KEVRANO_BENCH_ROUNDS");
    return chosen != nullptr && std::atoi(chosen) > 0 ? std::atoi(chosen) : kRuns;
}

void BM_Startup(benchmark::State& state) {
    const std::string self = fs::canonical("/proc/self/exe");
    const std::string program = desktop_program();
    const auto before = before_program();
    const fs::path folder = fresh_folder();
    const bool fresh_pair = pair_measured("fresh"), bank_pair = pair_measured("bank"), floors = fresh_pair && bank_pair;
    const fs::path bank = bank_pair ? bank_home(folder) : fs::path();
    Xvfb xvfb;
    ScreenWatch screen(xvfb.display());

    std::map<std::string, std::vector<Sample>> samples;
    std::vector<double> checks;
    state.counters["load_at_start"] = load_average();
    // One start of each first, not counted: the page cache and WebKit's own caches warm up.
    for (int run = -1; run < rounds(); ++run) {
        std::map<std::string, Sample> round;
        if (floors) {
            round["blank"] =
                measure_by_screen(screen, {self, "--blank-window"}, run_env(xvfb.display(), folder / "blank"));
            round["text"] =
                measure_by_screen(screen, {self, "--text-window"}, run_env(xvfb.display(), folder / "text"));
        }
        if (fresh_pair)
            round["reference_onboard"] =
                measure_by_marks(screen, {self, "--reference", "onboard"},
                                 run_env(xvfb.display(), folder / "reference-onboard"), Ends::reference);
        if (bank_pair)
            round["reference_workspace"] =
                measure_by_marks(screen, {self, "--reference", "workspace"},
                                 run_env(xvfb.display(), folder / "reference-workspace"), Ends::reference);
        std::vector<std::pair<std::string, std::string>> programs{{"", program}};
        if (before) programs.insert(run % 2 ? programs.end() : programs.begin(), {"_before", *before});
        for (const auto& [suffix, binary] : programs) {
            if (fresh_pair)
                round["fresh" + suffix] = measure_by_marks(
                    screen, {binary},
                    program_env(xvfb.display(), folder / ("fresh" + suffix + "-" + std::to_string(run + 1))),
                    Ends::fresh);
            if (bank_pair)
                round["bank" + suffix] =
                    measure_by_marks(screen, {binary}, program_env(xvfb.display(), bank), Ends::bank);
        }
        const double check = floors ? one_check_pass_ms(bank) : 0;
        if (run < 0) continue;
        for (auto& [kind, sample] : round) samples[kind].push_back(std::move(sample));
        checks.push_back(check);
    }
    for (auto _ : state) state.SetIterationTime(1);

    auto values_of = [&](const std::string& kind, auto field) {
        std::vector<double> values;
        for (const auto& s : samples[kind]) values.push_back(field(s));
        return values;
    };
    auto med = [&](const std::string& kind, auto field) { return median(values_of(kind, field)); };
    // The median under `name`, the least and the most beside it.
    auto report = [&](const std::string& name, const std::vector<double>& values) {
        state.counters[name] = median(values);
        state.counters[name + "_min"] = *std::min_element(values.begin(), values.end());
        state.counters[name + "_max"] = *std::max_element(values.begin(), values.end());
    };
    auto spread = [&](const std::string& name, const std::string& kind, auto field) {
        report(name, values_of(kind, field));
    };
    const double check_ms = median(checks);
    for (const auto& kind : {"blank", "text", "reference_onboard", "reference_workspace", "fresh", "bank",
                             "fresh_before", "bank_before"}) {
        const std::string k = kind;
        if (samples[k].empty()) continue;
        spread(k + "_paint_ms", k, [](const Sample& s) { return s.paint.settled_ms; });
        state.counters[k + "_first_paint_ms"] = med(k, [](const Sample& s) { return s.paint.first_ms; });
        spread(k + "_rss_mib", k, [](const Sample& s) { return s.memory.rss_mib; });
        spread(k + "_pss_mib", k, [](const Sample& s) { return s.memory.pss_mib; });
        state.counters[k + "_idle_cpu_pct"] = med(k, [](const Sample& s) { return s.idle_cpu_percent; });
        // By process, the reference pages' too: where the program's memory differs from theirs.
        for (const std::string kind : kProcessKinds) {
            state.counters[k + "_rss_mib_" + kind] = med(k, [&kind](const Sample& s) {
                const auto found = s.rss_mib_by_kind.find(kind);
                return found == s.rss_mib_by_kind.end() ? 0.0 : found->second;
            });
        }
        if (!k.starts_with("fresh") && !k.starts_with("bank")) continue;
        state.counters[k + "_settled_idle_cpu_pct"] =
            med(k, [](const Sample& s) { return s.settled_idle_cpu_percent; });
        for (const std::string kind : kProcessKinds) {
            state.counters[k + "_idle_cpu_pct_" + kind] = med(k, [&kind](const Sample& s) {
                const auto found = s.idle_cpu_percent_by_kind.find(kind);
                return found == s.idle_cpu_percent_by_kind.end() ? 0.0 : found->second;
            });
        }
        for (const auto& [mark, name] :
             {std::pair{script_start, "_script_start_ms"}, std::pair{app_initialize_answered, "_init_answered_ms"},
              std::pair{startup_tasks_ended, "_tasks_ended_ms"}}) {
            state.counters[k + name] = med(k, [mark](const Sample& s) { return s.marks.since_exec(mark); });
        }
    }
    // What the teacher waits for with a bank: the first page of the list drawn, not the tree alone.
    for (const std::string k : {"bank", "bank_before"}) {
        if (!samples[k].empty()) spread(k + "_list_ms", k, [](const Sample& s) { return s.marks.read_ms[first_list]; });
    }
    // How much each page drew for the screen it is measured at: elements and style rules.
    for (const auto& [kind, mark] : {std::pair{"reference_onboard", first_layout}, std::pair{"fresh", first_layout},
                                     std::pair{"reference_workspace", first_layout}, std::pair{"bank", first_list},
                                     std::pair{"fresh_before", first_layout}, std::pair{"bank_before", first_list}}) {
        const std::string k = kind;
        if (samples[k].empty()) continue;
        if (k.starts_with("reference")) {
            for (const auto& [phase, name] :
                 {std::pair{script_start, "_script_start_ms"}, std::pair{app_initialize_answered, "_init_answered_ms"}})
                state.counters[k + name] = med(k, [phase](const Sample& s) { return s.marks.since_exec(phase); });
        }
        // Where the time before the script starts goes: until the page is asked for, and the page's own.
        state.counters[k + "_navigation_ms"] =
            med(k, [](const Sample& s) { return s.marks.origin_epoch_ms - s.spawned_epoch_ms; });
        state.counters[k + "_elements"] = med(k, [mark](const Sample& s) { return s.marks.size[mark].elements; });
        state.counters[k + "_css_rules"] = med(k, [mark](const Sample& s) { return s.marks.size[mark].css_rules; });
        // The page's own work for that screen, from app_initialize's answer.
        spread(k + "_after_answer_ms", k, [mark](const Sample& s) {
            return s.marks.since_exec(mark) - s.marks.since_exec(app_initialize_answered);
        });
    }
    state.counters["load_at_end"] = load_average();
    // Beside the blank window and the text page, when they were started.
    if (floors) {
        const double blank = state.counters["blank_paint_ms"];
        state.counters["check_pass_ms"] = check_ms;
        state.counters["check_pass_ms_min"] = *std::min_element(checks.begin(), checks.end());
        state.counters["check_pass_ms_max"] = *std::max_element(checks.begin(), checks.end());
        state.counters["fresh_vs_blank"] = state.counters["fresh_paint_ms"] / blank;
        state.counters["bank_vs_blank"] = state.counters["bank_paint_ms"] / blank;
        state.counters["bank_vs_floor"] = state.counters["bank_paint_ms"] / std::max(blank, check_ms);
        state.counters["bank_list_vs_floor"] = state.counters["bank_list_ms"] / std::max(blank, check_ms);
        state.counters["rss_vs_blank"] = state.counters["fresh_rss_mib"] / state.counters["blank_rss_mib"];
        state.counters["bank_rss_vs_blank"] = state.counters["bank_rss_mib"] / state.counters["blank_rss_mib"];
        // Beside the text page: what the program adds to a page of this stack that shows its first screen.
        state.counters["text_vs_blank"] = state.counters["text_paint_ms"] / blank;
        state.counters["fresh_vs_text"] = state.counters["fresh_paint_ms"] / state.counters["text_paint_ms"];
        state.counters["text_rss_vs_blank"] = state.counters["text_rss_mib"] / state.counters["blank_rss_mib"];
        state.counters["rss_vs_text"] = state.counters["fresh_rss_mib"] / state.counters["text_rss_mib"];
        state.counters["bank_rss_vs_text"] = state.counters["bank_rss_mib"] / state.counters["text_rss_mib"];
    }
    // Beside the reference pages, round by round (each round starts every window once, in turn).
    auto ratio = [&](const std::string& name, const std::string& of, auto of_field, const std::string& to,
                     auto to_field) {
        if (samples[of].empty()) return;
        std::vector<double> ratios;
        for (std::size_t i = 0; i < samples[of].size(); ++i)
            ratios.push_back(of_field(samples[of][i]) / to_field(samples[to][i]));
        report(name, ratios);
    };
    const auto paint = [](const Sample& s) { return s.paint.settled_ms; };
    const auto list = [](const Sample& s) { return s.marks.read_ms[first_list]; };
    const auto rss = [](const Sample& s) { return s.memory.rss_mib; };
    const auto pss = [](const Sample& s) { return s.memory.pss_mib; };
    for (const std::string suffix : {"", "_before"}) {
        const std::string fresh = "fresh" + suffix, bank = "bank" + suffix;
        const std::string of = suffix.empty() ? "" : suffix.substr(1) + "_";
        ratio(fresh + "_vs_reference_onboard", fresh, paint, "reference_onboard", paint);
        ratio(bank + "_list_vs_reference_workspace", bank, list, "reference_workspace", paint);
        ratio(of + "rss_vs_reference_onboard", fresh, rss, "reference_onboard", rss);
        ratio(of + "pss_vs_reference_onboard", fresh, pss, "reference_onboard", pss);
        ratio(bank + "_rss_vs_reference_workspace", bank, rss, "reference_workspace", rss);
        ratio(bank + "_pss_vs_reference_workspace", bank, pss, "reference_workspace", pss);
    }
    state.SetLabel(program);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
BENCHMARK(BM_Startup)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- the blank window and the text page ---------------------------------------------------------

// What the program's shell does, with nothing of the program: a window holding a web view,
// shown once its page has loaded.
GtkWidget* window_around(GtkWidget* view) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show(view);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer w) {
                         if (event == WEBKIT_LOAD_FINISHED) gtk_window_present(GTK_WINDOW(w));
                     }),
                     window);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    return window;
}

int run_blank_window(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* view = webkit_web_view_new();
    window_around(view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "about:blank");
    gtk_main();
    return 0;
}

// The onboarding's words in the page's fonts, regular and bold, and one message to the window
// answered as the bridge answers: what any page of this stack that shows this screen pays, with
// nothing of the program's page (no framework, no styles of its own).
constexpr const char* kTextPage = R"(<!doctype html><html lang="zh-CN"><head><meta charset="utf-8">
<style>body{font-family:'Microsoft YaHei UI','PingFang SC','Segoe UI',sans-serif;font-size:14px;margin:0;
display:grid;place-items:center;height:100vh;background:#f5f7fa}section{background:#fff;padding:32px;width:520px}
</style></head><body><section><h2>欢迎使用RAdadu</h2>
<p>软件已完成本地数据库和数据目录初始化。创建第一个学科后，就可以开始录题、导入 Word 和组卷。</p>
<ol><li><strong>创建学科</strong> 例如教育学、语文或数学</li><li><strong>录入或导入</strong> 支持手动录入和 .docx</li>
<li><strong>选题并导出</strong> 组卷后生成 Word 文件</li></ol>
<p><input placeholder="请输入第一个学科名称"> <button>创建并进入题库</button></p><p>暂时跳过，先看看空题库</p>
</section><script>window.webkit.messageHandlers.floor.postMessage('{}').then((a)=>{document.body.dataset.answer=a;});
</script></body></html>)";

gboolean answer_floor_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), "{}");
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

int run_text_window(int argc, char** argv) {
    gtk_init(&argc, &argv);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "floor", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::floor", G_CALLBACK(&answer_floor_message), nullptr);
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    window_around(view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kTextPage, nullptr);
    gtk_main();
    return 0;
}

// ---- the reference pages --------------------------------------------------------------------

// The reference pages, built from the web UI's own packages (bench/startup/reference), served as
// the program serves its page: through a scheme of its own, from memory.
const char* reference_content_type(const fs::path& file) {
    const auto ext = file.extension();
    if (ext == ".html") return "text/html";
    if (ext == ".js") return "text/javascript";
    if (ext == ".css") return "text/css";
    if (ext == ".woff2") return "font/woff2";
    if (ext == ".svg") return "image/svg+xml";
    return "application/octet-stream";
}

void serve_reference(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    const fs::path file = fs::path(KEVRANO_REFERENCE_DIR) / fs::path(path ? path : "").relative_path();
    gchar* contents = nullptr;
    gsize size = 0;
    if (!g_file_get_contents(file.c_str(), &contents, &size, nullptr)) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such reference file");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GBytes* bytes = g_bytes_new_take(contents, size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_content_type(response, reference_content_type(file));
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// `page` is "onboard" or "workspace"; the page's mark of its drawn screen goes to standard output.
int run_reference_window(int argc, char** argv, const std::string& page) {
    gtk_init(&argc, &argv);
    must(fs::exists(fs::path(KEVRANO_REFERENCE_DIR) / (page + ".html")),
         "no reference page " + page + " (cmake --build <build> --target kevrano_reference_pages)");
    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, "reference", &serve_reference, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "reference");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "reference");
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "reference", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::reference", G_CALLBACK(&answer_floor_message),
                     nullptr);
    GtkWidget* view = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                                TRUE);
    window_around(view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), ("reference://bench/" + page + ".html").c_str());
    gtk_main();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--blank-window") == 0) return run_blank_window(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--text-window") == 0) return run_text_window(argc, argv);
    if (argc > 2 && std::strcmp(argv[1], "--reference") == 0) return run_reference_window(argc, argv, argv[2]);
    kevrano::shell::choose_web_painting();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
