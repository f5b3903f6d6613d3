// Window start-up times, each against a bare Qt window started the same way:
// process start to the main window shown (against a bare window, the three
// starts taking turns), and a click to the editor shown (against a bare
// modal dialog).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/ratio_reporter.h"
#include "tests/fixture.h"
#include "ui/windows/editor_window.h"
#include "ui/windows/main_window.h"
#include "ui/windows/start_up.h"

extern char** environ;

namespace {

constexpr char kProbeFlag[] = "--probe=";
std::string self;
std::string cardPath;
constexpr std::size_t kRecord = rokan::test::cardBlockStart(1);

// In the probe child: show one window and leave as soon as it is on screen.
int probe(const std::string& which, int argc, char** argv) {
    QApplication app(argc, argv);
    std::unique_ptr<QWidget> window;
    if (which == "main") {
        rokan::ui::prepareApplication(app);
        window = std::make_unique<rokan::ui::MainWindow>();
    } else {
        window = std::make_unique<QWidget>();
        window->setFixedSize(258, 165);
        if (which == "text") {
            // Only to show where the time goes: the first text of a process
            // starts Qt's font system.
            new QLabel(QStringLiteral("再検査"), window.get());
        }
    }
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) {
        return 1;
    }
    std::fflush(nullptr);
    std::_Exit(0);
}

// Starts the probe for which and waits for it; false if it failed.
bool startProcess(const char* which) {
    const std::string flag = std::string(kProbeFlag) + which;
    char* args[] = {self.data(), const_cast<char*>(flag.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, args, environ) != 0) {
        return false;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times.empty() ? 0 : times[times.size() / 2];
}

// The three starts take turns (bare window, window with a label, main
// window), so whatever else the machine and the X server do at the moment
// falls on all three alike; their medians are compared.
struct StartMedians {
    double bare = 0;
    double text = 0;
    double main = 0;
} startMedians;

void BM_StartInTurns(benchmark::State& state) {
    const char* probes[] = {"bare", "text", "main"};
    std::vector<double> times[3];
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            const auto began = std::chrono::steady_clock::now();
            if (!startProcess(probes[i])) {
                state.SkipWithError("the probe failed");
                return;
            }
            times[i].push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
                    .count());
        }
    }
    startMedians = {median(times[0]), median(times[1]), median(times[2])};
    state.counters["bare_ms"] = startMedians.bare;
    state.counters["text_ms"] = startMedians.text;
    state.counters["main_ms"] = startMedians.main;
}

QWidget& owner() {
    static rokan::ui::MainWindow window;
    return window;
}

void BM_OpenBareDialog(benchmark::State& state) {
    for (auto _ : state) {
        auto* dialog = new QDialog(&owner());
        dialog->setModal(true);
        dialog->setFixedSize(460, 295);
        dialog->show();
        if (!QTest::qWaitForWindowExposed(dialog))
            state.SkipWithError("not shown");
        state.PauseTiming();
        delete dialog;
        state.ResumeTiming();
    }
}

// Loads the record into editor and shows it (timed).
void openEditor(benchmark::State& state, rokan::ui::EditorWindow* editor) {
    QSignalSpy loaded(editor, &rokan::ui::EditorWindow::loadFinished);
    editor->load(QString::fromStdString(cardPath), QString::number(kRecord),
                 QStringLiteral("レオン/05/シナリオ１ｓｔ"));
    if (!loaded.wait(10000) || !loaded.first().first().toBool())
        state.SkipWithError("load failed");
    editor->show();
    if (!QTest::qWaitForWindowExposed(editor))
        state.SkipWithError("not shown");
}

// What a click on an entry does before the editor is on screen: the main
// window keeps one editor for the whole run, built while idle and hidden
// between openings; the click loads the record into it (12 chosen items,
// 128 box rows, the fields) and shows it. Closing it (untimed) hides it and
// lets go of the record.
void BM_OpenEditor(benchmark::State& state) {
    auto* editor = new rokan::ui::EditorWindow(&owner());
    editor->prepareWindow();
    for (auto _ : state) {
        openEditor(state, editor);
        state.PauseTiming();
        editor->hide();
        editor->unload();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    delete editor;
}

// For reference: what building the editor costs the idle main window
// (once per run), and the whole opening when no editor is built yet.
void BM_PrepareEditor(benchmark::State& state) {
    for (auto _ : state) {
        auto* editor = new rokan::ui::EditorWindow(nullptr);
        editor->prepareWindow();
        state.PauseTiming();
        delete editor;
        state.ResumeTiming();
    }
}

void BM_OpenEditorUnprepared(benchmark::State& state) {
    for (auto _ : state) {
        auto* editor = new rokan::ui::EditorWindow(&owner());
        openEditor(state, editor);
        state.PauseTiming();
        delete editor;
        state.ResumeTiming();
    }
}

BENCHMARK(BM_StartInTurns)->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK(BM_OpenBareDialog)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_OpenEditor)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PrepareEditor)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_OpenEditorUnprepared)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strncmp(argv[1], kProbeFlag, std::strlen(kProbeFlag)) == 0) {
        return probe(argv[1] + std::strlen(kProbeFlag), argc, argv);
    }
    self = argv[0];
    rokan::test::TempDir dir;
    cardPath = dir.file("card.mcr").string();
    rokan::CardImage card = rokan::test::zeroImage(128 * 1024);
    rokan::test::plantRecord(card, kRecord);
    rokan::test::writeFile(cardPath, card);

    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    rokan::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nRatios against the baseline of the same run (platform %s):\n",
                QGuiApplication::platformName().toUtf8().constData());
    if (startMedians.bare > 0 && startMedians.text > 0) {
        const double r = startMedians.main / startMedians.bare;
        std::printf("%-40s %6.2fx  (goal 1.2x: %s; medians %.1f ms vs %.1f ms)\n",
                    "start to main window / bare window", r, r <= 1.2 ? "met" : "MISSED",
                    startMedians.main, startMedians.bare);
        std::printf("%-40s %6.2fx  (no goal; medians %.1f ms vs %.1f ms)\n",
                    "start to main window / window with a label",
                    startMedians.main / startMedians.text, startMedians.main, startMedians.text);
    }
    reporter.ratio("open editor / bare modal dialog", "BM_OpenEditor/min_time:1.000",
                   "BM_OpenBareDialog/min_time:1.000", 1.2);
    reporter.ratio("open editor, none kept ready / bare modal dialog",
                   "BM_OpenEditorUnprepared/min_time:1.000", "BM_OpenBareDialog/min_time:1.000", 0);
    return 0;
}
