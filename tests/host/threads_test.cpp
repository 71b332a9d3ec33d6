// Several host threads on one library at once: each creates, renders and
// destroys its own instances while others query identity and parameters.
// Every instance's output must equal the same work done on one thread. Run
// under ThreadSanitizer too (scripts/test-robust.sh).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/support/plugin_work.h"

namespace {

// Three workers, each with its own instances; the first test also starts this many threads, one
// per identity query.
constexpr int kWorkers = 3;
constexpr int kQueriers = 2;
constexpr int kFrames = 4;

// Two sizes per worker, fixed by its index so the single-thread replay can rebuild them: t = 0
// gives {9, 5, FF_DEPTH_24} and {3, 7, FF_DEPTH_32}, and t = 1 gives {13, 6, FF_DEPTH_32} and {4,
// 7, FF_DEPTH_24}, so neighbouring workers differ in both size and depth.
void workSizes(unsigned t, WorkSize (&sizes)[2]) {
    sizes[0] = {9 + 4 * t, 5 + t, t % 2 ? FF_DEPTH_32 : FF_DEPTH_24};
    sizes[1] = {3 + t, 7, t % 2 ? FF_DEPTH_24 : FF_DEPTH_32};
}

class Threads : public testing::TestWithParam<std::string> {};

// The identity records are shared: queries that come first from several
// threads at once must only read them, and all see the same contents.
TEST_P(Threads, FirstIdentityQueriesOnSeveralThreads) {
    auto plugin = loadPlugin(GetParam());
    ASSERT_TRUE(plugin);
    std::vector<PlugInfoStruct> infos(kWorkers);
    std::vector<PlugExtendedInfoStruct> extended(kWorkers);
    std::vector<std::thread> threads;
    for (int t = 0; t < kWorkers; ++t) {
        threads.emplace_back([&, t] {
            // Odd threads ask for the extended record before the basic one and even threads ask
            // after it, so each record may be touched first from more than one thread.
            if (t % 2) extended[t] = *plugin->getExtendedInfo();
            infos[t] = *plugin->getInfo();
            if (t % 2 == 0) extended[t] = *plugin->getExtendedInfo();
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kWorkers; ++t) {
        // Each thread's copy must match, byte for byte, what the plug-in answers once all threads
        // are done.
        EXPECT_EQ(std::memcmp(&infos[t], plugin->getInfo(), sizeof infos[t]), 0);
        EXPECT_EQ(std::memcmp(&extended[t], plugin->getExtendedInfo(), sizeof extended[t]), 0);
    }
}

TEST_P(Threads, ConcurrentInstancesMatchOneThread) {
    auto plugin = loadPlugin(GetParam());
    ASSERT_TRUE(plugin);
    // The reference answers are read on this thread before any other starts, so the queriers
    // compare against values that no concurrent call could have shaped.
    const std::uint32_t n = plugin->numParameters();
    const PlugInfoStruct info = *plugin->getInfo();
    std::vector<std::string> names;
    std::vector<float> defaults;
    for (std::uint32_t i = 0; i < n; ++i) {
        names.push_back(plugin->parameterName(i));
        defaults.push_back(plugin->parameterDefault(i));
    }

    std::vector<std::vector<std::uint8_t>> concurrent(kWorkers);
    // Counts the workers not yet finished; the queriers stop when it reaches 0, and their do-while
    // loop makes each one run at least one round even if every worker is already done.
    std::atomic<int> running{kWorkers};
    std::atomic<int> wrongAnswers{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < kWorkers; ++t) {
        threads.emplace_back([&, t] {
            WorkSize sizes[2];
            workSizes(t, sizes);
            // Each worker writes only its own slot of concurrent, so the vector needs no lock.
            concurrent[t] = runPluginWork(*plugin, t, sizes, kFrames);
            --running;
        });
    }
    for (int q = 0; q < kQueriers; ++q) {
        threads.emplace_back([&] {
            do {
                if (std::memcmp(plugin->getInfo(), &info, sizeof info) != 0) ++wrongAnswers;
                if (plugin->getExtendedInfo()->description == nullptr) ++wrongAnswers;
                if (plugin->numParameters() != n || plugin->pluginCaps(1) != 1) ++wrongAnswers;
                for (std::uint32_t i = 0; i < n; ++i)
                    if (plugin->parameterName(i) != names[i] || plugin->parameterDefault(i) != defaults[i])
                        ++wrongAnswers;
            } while (running > 0);
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrongAnswers, 0);

    // After all threads have joined, each worker's work is replayed here with the same index and
    // sizes, and its frames must equal what it produced alongside the others.
    for (unsigned t = 0; t < kWorkers; ++t) {
        WorkSize sizes[2];
        workSizes(t, sizes);
        EXPECT_EQ(concurrent[t], runPluginWork(*plugin, t, sizes, kFrames)) << "thread " << t;
    }
}

INSTANTIATE_TEST_SUITE_P(AllPlugins, Threads, testing::ValuesIn(allPluginPaths()),
                         [](const testing::TestParamInfo<std::string>& info) { return pluginName(info.param); });

}  // namespace
