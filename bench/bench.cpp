// Speed of the plug-ins at 1920 x 1080 on one core, as ratios to the floor:
// a memcpy of one frame of the same size, hot in cache.
//
//   qel-bench [--benchmark_filter=REGEX] [other Google Benchmark flags]
//
// Plug-ins are loaded from the build directory through the host loader; the
// ones not built are left out. Prints the kernel level in use (see
// QEL_KERNEL_LEVEL) and one table of medians.
#include <benchmark/benchmark.h>

#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/cpu.h"
#include "framework/framework.h"
#include "host/frame_slots.h"
#include "host/loader.h"
#include "host/test_picture.h"

namespace {

// Every benchmark runs at this size except noiseRebuild, which uses its own 8 x 8 frame.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// Each benchmark runs three repetitions of at least 0.2 s each, and the table shows the median of
// the three.
constexpr int kRepetitions = 3;
constexpr double kMinTime = 0.2;

// loadPlugins tries each name in turn. A name whose library does not open has no entry in
// libraries(), and registerAll then leaves out its benchmarks.
const char* const kPlugins[] = {
    "QelAurora1",  "QelAurora1A",  "QelAurora2",      "QelAurora2A",
    "QelAurora3",  "QelAurora3A",  "QelAurora4",      "QelAurora4A",
    "QelAurora5",  "QelAurora5A",  "QelAuroraStorm1", "QelAuroraStorm2",
};
// One plug-in of each family for the copying and host-descriptor paths.
const char* const kFamilyPlugins[] = {"QelAurora1", "QelAuroraStorm1"};
constexpr std::uint32_t kSeedIndex = 10;  // "Random Seed" in both plasma-noise plug-ins

// Four bytes per pixel gives FF_DEPTH_32, and any other value (3 here) gives FF_DEPTH_24.
std::uint32_t depthCode(int bpp) { return bpp == 4 ? FF_DEPTH_32 : FF_DEPTH_24; }

// The function-local map owns every opened library for the whole run. Benchmarks keep raw pointers
// into it, so no entry may be erased once registerAll has run.
std::map<std::string, std::unique_ptr<PluginLibrary>>& libraries() {
    static std::map<std::string, std::unique_ptr<PluginLibrary>> loaded;
    return loaded;
}

// Returns null for a name that did not load, and registerAll takes null to mean the benchmark is
// left out.
const PluginLibrary* library(const std::string& name) {
    auto found = libraries().find(name);
    return found == libraries().end() ? nullptr : found->second.get();
}

void loadPlugins() {
    for (const char* name : kPlugins) {
        std::string error;
        // The error text is dropped: a library that fails to open is simply left out of the map.
        auto plugin =
            PluginLibrary::open(std::string(QEL_PLUGIN_DIR) + "/" + name + QEL_PLUGIN_SUFFIX, error);
        if (plugin) libraries()[name] = std::move(plugin);
    }
}

// An instance at the benchmark's frame size, released with the benchmark.
struct Instance {
    // Held by reference, so an Instance must not outlive its library; the static map keeps every
    // library open for as long as the benchmarks run.
    const PluginLibrary& plugin;
    FFWord handle;
    // handle is FF_FAIL when instantiate fails, and the destructor only releases a real handle.
    Instance(const PluginLibrary& p, int bpp) : plugin(p), handle(p.instantiate(kWidth, kHeight, depthCode(bpp))) {}
    ~Instance() {
        if (handle != FF_FAIL) plugin.deInstantiate(handle);
    }
    // On failure the benchmark is marked skipped with an error, and the caller returns before its
    // timing loop.
    bool ok(benchmark::State& state) const {
        if (handle == FF_FAIL) state.SkipWithError("instantiate failed");
        return handle != FF_FAIL;
    }
};

// A failed call marks the benchmark with an error, and TableReporter then prints it as failed with
// this message.
void checkResult(benchmark::State& state, FFWord result) {
    if (result != FF_SUCCESS) state.SkipWithError("the frame call failed");
}

// One frame before the timing: in a stream of frames the slot buffers exist
// and their pages are mapped (touching fresh pages can cost far more than a frame).
template <class Frame>
bool warmUp(benchmark::State& state, Frame&& frame) {
    // The warm-up call is not timed; a failing call skips the benchmark before any timing starts.
    if (frame() == FF_SUCCESS) return true;
    state.SkipWithError("the frame call failed");
    return false;
}

// Gives the floor for the x memcpy column. The destination is filled with 1 on construction, so
// its pages are already mapped, and DoNotOptimize with ClobberMemory keep the copy from being
// removed.
void floorMemcpy(benchmark::State& state, int bpp) {
    std::vector<std::uint8_t> source = makeTestPicture(kWidth, kHeight, bpp);
    std::vector<std::uint8_t> destination(source.size(), 1);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), source.size());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
}

void compose(benchmark::State& state, int bpp) {
    std::vector<std::uint8_t> source = makeTestPicture(kWidth, kHeight, bpp);
    // The effect is the source's bytes in reverse order, so the two inputs differ. composeFrame
    // runs the over rule per byte at 24 bits and the plus rule per pixel at 32 bits, with amount
    // 128.
    std::vector<std::uint8_t> effect(source.rbegin(), source.rend());
    std::vector<std::uint8_t> destination(source.size(), 1);
    for (auto _ : state) {
        composeFrame(destination.data(), source.data(), effect.data(), kWidth, kHeight, bpp, 128);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
}

// The frame is processed in place, so each timed call reads the previous call's output.
void processFrame(benchmark::State& state, const PluginLibrary* plugin, int bpp) {
    Instance instance(*plugin, bpp);
    if (!instance.ok(state)) return;
    std::vector<std::uint8_t> frame = makeTestPicture(kWidth, kHeight, bpp);
    auto run = [&] { return plugin->processFrame(instance.handle, frame.data()); };
    if (!warmUp(state, run)) return;
    for (auto _ : state) checkResult(state, run());
}

void processFrameCopy(benchmark::State& state, const PluginLibrary* plugin, int bpp) {
    Instance instance(*plugin, bpp);
    if (!instance.ok(state)) return;
    std::vector<std::uint8_t> input = makeTestPicture(kWidth, kHeight, bpp);
    std::vector<std::uint8_t> output(input.size(), 1);
    void* inputs[1] = {input.data()};
    // One input frame and a separate output, both of the full frame size.
    ProcessFrameCopyStruct frames{1, inputs, output.data()};
    auto run = [&] { return plugin->processFrameCopy(instance.handle, frames); };
    if (!warmUp(state, run)) return;
    for (auto _ : state) checkResult(state, run());
}

void processMultiFrame(benchmark::State& state, const PluginLibrary* plugin, int bpp) {
    Instance instance(*plugin, bpp);
    if (!instance.ok(state)) return;
    std::vector<std::uint8_t> input = makeTestPicture(kWidth, kHeight, bpp);
    std::vector<std::uint8_t> output(input.size(), 1);
    FrameSlotStruct in = frameSlot(input.data(), kWidth, kHeight, bpp);
    FrameSlotStruct out = frameSlot(output.data(), kWidth, kHeight, bpp);
    // multi and the slots it points to live until the loop ends, so the descriptor stays valid for
    // every call.
    MultiFrameStruct multi = oneSlotDescriptor(&in, &out);
    auto run = [&] { return plugin->processMultiFrame(instance.handle, &multi); };
    if (!warmUp(state, run)) return;
    for (auto _ : state) checkResult(state, run());
}

// A cheap call, where entering plugMain shows: code 9, a thousand calls a
// timing, so the milliseconds read as microseconds a call. The host thread
// calls in `rounding`.
void getParameter(benchmark::State& state, const PluginLibrary* plugin, int rounding) {
    // The instance is created at 32 bits, since this benchmark does not depend on the frame.
    Instance instance(*plugin, 4);
    if (!instance.ok(state)) return;
    // With rounding downward the host's MXCSR differs from the plug-in's, so FloatEnvironmentGuard
    // must load MXCSR on entry as well as on exit; the two rounding modes measure the cost of that
    // switch.
    std::fesetround(rounding);
    for (auto _ : state)
        for (int i = 0; i < 1000; ++i) benchmark::DoNotOptimize(plugin->call(FF_GETPARAMETER, 0, instance.handle));
    // Rounding goes back to nearest so that later benchmarks on this thread are not affected.
    std::fesetround(FE_TONEAREST);
}

void instantiate(benchmark::State& state, const PluginLibrary* plugin, int bpp) {
    for (auto _ : state) {
        const FFWord handle = plugin->instantiate(kWidth, kHeight, depthCode(bpp));
        // The loop stops on failure, since there is no handle to release.
        if (handle == FF_FAIL) {
            state.SkipWithError("instantiate failed");
            break;
        }
        plugin->deInstantiate(handle);
    }
}

// Every frame has a new seed code, so every frame rebuilds the noise tables;
// the frame is small enough that drawing it costs next to nothing.
void noiseRebuild(benchmark::State& state, const PluginLibrary* plugin) {
    constexpr int kSide = 8;
    // The handle is managed by hand because Instance always uses the full kWidth x kHeight size.
    const FFWord handle = plugin->instantiate(kSide, kSide, FF_DEPTH_32);
    if (handle == FF_FAIL) {
        state.SkipWithError("instantiate failed");
        return;
    }
    std::vector<std::uint8_t> frame = makeTestPicture(kSide, kSide, 4);
    bool flip = false;
    for (auto _ : state) {
        // Alternating between two values makes every call a change of seed.
        plugin->setParameter(handle, kSeedIndex, flip ? 0.31f : 0.32f);
        flip = !flip;
        checkResult(state, plugin->processFrame(handle, frame.data()));
    }
    plugin->deInstantiate(handle);
}

// Every benchmark is reported in milliseconds, and only aggregates are reported, of which
// TableReporter keeps the median. Names end in " 32" or " 24", which Finalize uses to choose the
// floor.
template <class Fn, class... Args>
void add(const std::string& name, Fn fn, Args... args) {
    benchmark::RegisterBenchmark(name.c_str(), fn, args...)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(kMinTime)
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true);
}

void registerAll() {
    // All 32-bit benchmarks are registered before the 24-bit ones, and the table lists rows in the
    // order they are reported.
    for (int bpp : {4, 3}) {
        const std::string bits = bpp == 4 ? " 32" : " 24";
        add("floor memcpy" + bits, floorMemcpy, bpp);
        add("composeFrame" + bits, compose, bpp);
        for (const char* name : kPlugins)
            if (const PluginLibrary* plugin = library(name))
                add(std::string("processFrame ") + name + bits, processFrame, plugin, bpp);
        for (const char* name : kFamilyPlugins) {
            if (const PluginLibrary* plugin = library(name)) {
                add(std::string("processFrameCopy ") + name + bits, processFrameCopy, plugin, bpp);
                add(std::string("code 16 ") + name + bits, processMultiFrame, plugin, bpp);
            }
        }
    }
    // Instantiation is timed at 32 bits only.
    for (const char* name : kFamilyPlugins)
        if (const PluginLibrary* plugin = library(name))
            add(std::string("instantiate ") + name + " 32", instantiate, plugin, 4);
    if (const PluginLibrary* plugin = library("QelAurora1")) {
        add("code 9 x 1000 QelAurora1", getParameter, plugin, FE_TONEAREST);
        add("code 9 x 1000 QelAurora1 downward", getParameter, plugin, FE_DOWNWARD);
    }
    if (const PluginLibrary* plugin = library("QelAuroraStorm1"))
        add("noise rebuild QelAuroraStorm1 32", noiseRebuild, plugin);
}

// Collects the medians and prints them as one table at the end.
class TableReporter : public benchmark::BenchmarkReporter {
public:
    // Writes to stderr, so stdout holds only the kernel level line and the table; returning true
    // lets the run go on.
    bool ReportContext(const Context& context) override {
        std::fprintf(stderr, "running on %d CPUs at %.0f MHz...\n", context.cpu_info.num_cpus,
                     context.cpu_info.cycles_per_second / 1e6);
        return true;
    }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Only the median aggregate is kept; runs that are not aggregates pass this filter.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            Row row{run.run_name.function_name, run.error_occurred, run.error_message, 0.0};
            if (!run.error_occurred)
                row.milliseconds = run.GetAdjustedRealTime() *
                                   (run.time_unit == benchmark::kMillisecond ? 1.0 : 1e-6);
            fRows.push_back(row);
        }
    }
    void Finalize() override {
        // A floor that is missing or failed stays 0, and rows using it then print 0.00 in the x
        // memcpy column.
        double floor24 = 0, floor32 = 0;
        for (const Row& row : fRows) {
            if (row.name == "floor memcpy 24") floor24 = row.milliseconds;
            if (row.name == "floor memcpy 32") floor32 = row.milliseconds;
        }
        std::printf("%-36s %10s %10s %8s\n", "1920 x 1080, one core (median)", "ms", "per s",
                    "x memcpy");
        for (const Row& row : fRows) {
            if (row.failed) {
                std::printf("%-36s  failed: %s\n", row.name.c_str(), row.error.c_str());
                continue;
            }
            // "processFrame QelAurora1 24" ends in " 24" and is compared with the 24-bit floor.
            // Every other row, including "code 9 x 1000 QelAurora1", is compared with the 32-bit
            // floor.
            const bool is24 = row.name.size() > 3 && row.name.compare(row.name.size() - 3, 3, " 24") == 0;
            const double floor = is24 ? floor24 : floor32;
            // A 4 ms frame prints 250.0 per s; with a 0.5 ms floor its ratio prints 8.00.
            std::printf("%-36s %10.3f %10.1f %8.2f\n", row.name.c_str(), row.milliseconds,
                        1000.0 / row.milliseconds, floor > 0 ? row.milliseconds / floor : 0.0);
        }
    }

private:
    // milliseconds stays 0 for a failed row, and error holds the message given to SkipWithError.
    struct Row {
        std::string name;
        bool failed;
        std::string error;
        double milliseconds;
    };
    std::vector<Row> fRows;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags that Google Benchmark knows, and any argument still left makes
    // the program exit with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::printf("kernel level %s\n", kernelLevelName(chosenKernelLevel()));
    // The level line is flushed before any benchmark runs.
    std::fflush(stdout);
    // Libraries are loaded before registerAll, because registration looks each one up in
    // libraries().
    loadPlugins();
    registerAll();
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
