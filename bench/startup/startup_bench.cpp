// Start-up of the real kevrano-desktop under a private Xvfb, against a blank WebKitGTK window that
// this program builds itself (run with --blank-window), interleaved, medians of the runs:
// - paint: exec until the screen settles, found by watching the root window with XDamage: the
//   last change of some size before a quiet second (the workspace or onboarding drawn, past any
//   loading state); first_paint is the first change at all;
// - a fresh data root (onboarding) and a generated bank (100 chapters, 500 tags, 10 % recycled);
// - the floor of the bank's start: the larger of the blank window and one check pass
//   (quick_check + foreign_key_check) over the same file, timed in the same run;
// - memory: RSS and PSS summed over the program and its WebKit processes once settled, and
//   their CPU use over the two idle seconds that follow.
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
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "db/checks.hpp"
#include "db/data_root.hpp"
#include "db/initialize.hpp"
#include "db/pool.hpp"
#include "support/generated_bank.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace kevrano;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;
constexpr std::int64_t kBankQuestions = 100000;
constexpr auto kQuiet = std::chrono::milliseconds(1000);  // no sizeable change for this long: settled
constexpr auto kGiveUp = std::chrono::seconds(30);
constexpr long kSizeableArea = 4000;  // pixels; smaller changes (a caret, a scroll bar) do not count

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

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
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

Memory tree_memory(const std::vector<pid_t>& tree) {
    Memory total;
    for (pid_t pid : tree) {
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
    }
    return total;
}

double tree_cpu_seconds(const std::vector<pid_t>& tree) {
    double ticks = 0;
    for (pid_t pid : tree) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        std::string field;
        for (int i = 3; i <= 13; ++i) rest >> field;  // state .. cmajflt
        double utime = 0, stime = 0;
        rest >> utime >> stime;
        ticks += utime + stime;
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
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

    // From `start`, until sizeable changes stop for kQuiet.
    Paint wait_until_settled(Clock::time_point start) {
        Paint paint;
        Clock::time_point last_sizeable{};
        for (;;) {
            const auto now = Clock::now();
            if (paint.settled_ms >= 0 && now - last_sizeable >= kQuiet) return paint;
            if (now - start >= kGiveUp) return paint;
            pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
            poll(&fd, 1, 5);
            while (XPending(dpy_)) {
                XEvent event;
                XNextEvent(dpy_, &event);
                if (event.type != event_base_ + XDamageNotify) continue;
                const auto* notify = reinterpret_cast<XDamageNotifyEvent*>(&event);
                const auto at = Clock::now();
                if (paint.first_ms < 0) paint.first_ms = ms_since(start, at);
                if (static_cast<long>(notify->area.width) * notify->area.height >= kSizeableArea) {
                    paint.settled_ms = ms_since(start, at);
                    last_sizeable = at;
                }
            }
        }
    }

private:
    Display* dpy_ = nullptr;
    int event_base_ = 0;
    Damage damage_ = 0;
};

// ---- one start ----------------------------------------------------------------------------------

struct Sample {
    Paint paint;
    Memory memory;
    double idle_cpu_percent = 0;
};

Sample measure_start(ScreenWatch& screen, const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    screen.drain();
    const auto start = Clock::now();
    const pid_t pid = spawn(argv, env);
    Sample sample;
    sample.paint = screen.wait_until_settled(start);
    auto tree = process_tree(pid);
    sample.memory = tree_memory(tree);
    const double cpu_before = tree_cpu_seconds(tree);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    sample.idle_cpu_percent = (tree_cpu_seconds(tree) - cpu_before) / 2.0 * 100;
    stop_tree(pid);
    return sample;
}

fs::path fresh_folder() {
    std::string pattern = (fs::temp_directory_path() / "kevrano-startup-XXXXXX").string();
    must(mkdtemp(pattern.data()) != nullptr, "temporary folder");
    return pattern;
}

std::vector<std::string> run_env(const std::string& display, const fs::path& home) {
    fs::create_directories(home / "Documents");
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
    std::vector<std::string> env = {"DISPLAY=" + display,
                                    "HOME=" + home.string(),
                                    "XDG_RUNTIME_DIR=" + (home / "run").string(),
                                    "WEBKIT_DISABLE_COMPOSITING_MODE=1",
                                    "GSETTINGS_BACKEND=memory",
                                    "NO_AT_BRIDGE=1",
                                    "LANG=C.UTF-8"};
    if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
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
    auto connection = db::open_database_connection(file, false);
    must(connection.has_value() && db::check_connection_integrity(*connection).has_value(), "check pass");
    return ms_since(start, Clock::now());
}

// KEVRANO_BENCH_DESKTOP names another build of the program to measure, for a before and after.
std::string desktop_program() {
    const char* other = std::getenv("KEVRANO_BENCH_DESKTOP");
    return other != nullptr && *other != '\0' ? other : KEVRANO_DESKTOP_PATH;
}

void BM_Startup(benchmark::State& state) {
    const std::string self = fs::canonical("/proc/self/exe");
    const std::string program = desktop_program();
    const fs::path folder = fresh_folder();
    const fs::path bank = bank_home(folder);
    Xvfb xvfb;
    ScreenWatch screen(xvfb.display());

    std::map<std::string, std::vector<Sample>> samples;
    std::vector<double> checks;
    // One start of each first, not counted: the page cache and WebKit's own caches warm up.
    for (int run = -1; run < kRuns; ++run) {
        auto blank = measure_start(screen, {self, "--blank-window"}, run_env(xvfb.display(), folder / "blank"));
        const fs::path fresh_home = folder / ("fresh-" + std::to_string(run + 1));
        auto fresh = measure_start(screen, {program}, run_env(xvfb.display(), fresh_home));
        auto banked = measure_start(screen, {program}, run_env(xvfb.display(), bank));
        const double check = one_check_pass_ms(bank);
        if (run < 0) continue;
        samples["blank"].push_back(blank);
        samples["fresh"].push_back(fresh);
        samples["bank"].push_back(banked);
        checks.push_back(check);
    }
    for (auto _ : state) state.SetIterationTime(1);

    auto med = [&](const std::string& kind, auto field) {
        std::vector<double> values;
        for (const auto& s : samples[kind]) values.push_back(field(s));
        return median(values);
    };
    const double check_ms = median(checks);
    for (const auto& kind : {"blank", "fresh", "bank"}) {
        const std::string k = kind;
        state.counters[k + "_paint_ms"] = med(k, [](const Sample& s) { return s.paint.settled_ms; });
        state.counters[k + "_first_paint_ms"] = med(k, [](const Sample& s) { return s.paint.first_ms; });
        state.counters[k + "_rss_mib"] = med(k, [](const Sample& s) { return s.memory.rss_mib; });
        state.counters[k + "_pss_mib"] = med(k, [](const Sample& s) { return s.memory.pss_mib; });
        state.counters[k + "_idle_cpu_pct"] = med(k, [](const Sample& s) { return s.idle_cpu_percent; });
    }
    const double blank = state.counters["blank_paint_ms"];
    state.counters["check_pass_ms"] = check_ms;
    state.counters["fresh_vs_blank"] = state.counters["fresh_paint_ms"] / blank;
    state.counters["bank_vs_blank"] = state.counters["bank_paint_ms"] / blank;
    state.counters["bank_vs_floor"] = state.counters["bank_paint_ms"] / std::max(blank, check_ms);
    state.counters["rss_vs_blank"] = state.counters["fresh_rss_mib"] / state.counters["blank_rss_mib"];
    state.SetLabel(program);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
BENCHMARK(BM_Startup)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- the blank window ---------------------------------------------------------------------------

// What the program's shell does, with nothing of the program: a window holding a web view,
// shown once about:blank has loaded.
int run_blank_window(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show(view);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer w) {
                         if (event == WEBKIT_LOAD_FINISHED) gtk_window_present(GTK_WINDOW(w));
                     }),
                     window);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "about:blank");
    gtk_main();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--blank-window") == 0) return run_blank_window(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
