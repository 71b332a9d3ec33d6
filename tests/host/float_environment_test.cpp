// Every plug-in called from host threads in other floating-point
// environments: the same answers and frames as in the default one, no signal
// (a trap kills the test), and the host's environment handed back as it was
// from every call.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "host/test_picture.h"
#include "tests/support/fnv1a.h"
#include "tests/support/plugin_work.h"

namespace {

// What a host's thread keeps of its environment: the x87 control word and
// exception flags, and MXCSR with its flags. The x87 instruction and operand
// pointers change with any x87 instruction; no host relies on them.
struct FloatState {
    std::uint16_t x87Control;
    std::uint16_t x87Flags;
    std::uint32_t mxcsr;
    bool operator==(const FloatState&) const = default;
};

std::string describe(const FloatState& state) {
    char text[64];
    std::snprintf(text, sizeof text, "x87 control %04x flags %02x, MXCSR %08x", state.x87Control,
                  state.x87Flags, state.mxcsr);
    return text;
}

// Reads that never wait, so a pending trap does not fire here.
FloatState readState() {
    std::uint16_t control, status;
    std::uint32_t mxcsr;
    asm volatile("fnstcw %0\n\tfnstsw %1\n\tstmxcsr %2" : "=m"(control), "=m"(status), "=m"(mxcsr) : : "memory");
    return {control, static_cast<std::uint16_t>(status & 0x3F), mxcsr};
}

// The x87 environment as fnstenv stores it (the 32-bit layout, also in
// 64-bit mode): control word, status word, then fields we keep as they are.
struct X87Environment {
    std::uint32_t control, status, rest[5];
};

void writeState(const FloatState& state) {
    X87Environment x87;
    asm volatile("fnstenv %0" : "=m"(x87));
    x87.control = state.x87Control;
    x87.status = (x87.status & ~0x80FFu) | state.x87Flags;
    asm volatile("fldenv %0\n\tldmxcsr %1" : : "m"(x87), "m"(state.mxcsr) : "memory");
}

constexpr std::uint16_t kX87Default = 0x037F;  // all masked, nearest, extended precision
constexpr std::uint32_t kMxcsrDefault = 0x1F80;
constexpr int kMxcsrRoundingShift = 3;  // MXCSR's rounding field lies 3 bits above the x87 one
// Flags a host may well have raised already, in both units: inexact and
// underflow, masked in every environment below. A call keeps the host's
// flags and drops any it raises.
constexpr std::uint16_t kSomeFlags = 0x30, kNoFlags = 0;

struct Environment {
    const char* name;
    std::uint16_t x87Control;
    std::uint32_t mxcsr;
    std::uint16_t flags;
};

constexpr Environment rounding(const char* name, int mode, std::uint16_t flags) {
    const auto mxcsr = static_cast<std::uint32_t>(kMxcsrDefault | mode << kMxcsrRoundingShift);
    return {name, static_cast<std::uint16_t>(kX87Default | mode), mxcsr, flags};
}

const Environment kDefault = {"default", kX87Default, kMxcsrDefault, kSomeFlags};
const Environment kOthers[] = {
    rounding("toward zero", FE_TOWARDZERO, kNoFlags),
    rounding("downward", FE_DOWNWARD, kSomeFlags),
    rounding("upward", FE_UPWARD, kNoFlags),
    // Delphi's default: invalid operation, division by zero and overflow trap.
    {"trapping", 0x1332, 0x1900, kSomeFlags},
    {"flush-to-zero and denormals-are-zero", kX87Default, kMxcsrDefault | 0x8040, kNoFlags},
    {"x87 single precision", kX87Default & ~0x0300, kMxcsrDefault, kSomeFlags},
};

// A host thread in `environment`: it is set just before each plugMain call
// and the test's own put back right after, so no code of the test runs in
// it. Calls that do not hand it back unchanged are noted.
struct HostThread {
    const PluginLibrary& plugin;
    FloatState environment;
    std::vector<std::string> changed;
};

FFWord callFromHostThread(void* pHost, std::uint32_t functionCode, FFWord parameter, FFWord instance) {
    HostThread& host = *static_cast<HostThread*>(pHost);
    const FloatState own = readState();
    writeState(host.environment);
    // As the processor keeps it (the x87 control word's bit 6 reads as 1).
    const FloatState before = readState();
    const FFWord result = host.plugin.call(functionCode, parameter, instance);
    const FloatState after = readState();
    writeState(own);
    if (after != before)
        host.changed.push_back("code " + std::to_string(functionCode) + " left " + describe(after) +
                               " of " + describe(before));
    return result;
}

void keepOpen(void*) {}

constexpr float kInfinity = std::numeric_limits<float>::infinity();
const float kUnusual[] = {std::numeric_limits<float>::quiet_NaN(), kInfinity, -kInfinity,
                          std::numeric_limits<float>::denorm_min(), 1e30f, -1.0f, 2.0f};
constexpr int kUnusualSets = 3;

// The defaults, then ordinary values, then sets of values outside 0 to 1
// (each with a NaN somewhere) on one instance; what the host sees: results,
// frame digests, the values and display texts. All floating-point work is per
// frame, so frames are small and many: a rounding that differs in a phase
// accumulator may show only after a few dozen frames.
std::vector<std::string> hostWork(const PluginLibrary& plugin) {
    constexpr std::uint32_t kWidth = 32, kHeight = 18;
    constexpr int kFrames = 24;
    const std::vector<std::uint8_t> picture = makeTestPicture(kWidth, kHeight, 4);
    const std::uint32_t n = plugin.numParameters();
    std::vector<std::string> seen;
    const FFWord h = plugin.instantiate(kWidth, kHeight, FF_DEPTH_32);
    if (h == FF_FAIL) return {"instantiate failed"};
    for (int set = 0; set < 2 + kUnusualSets; ++set) {
        for (std::uint32_t i = 0; i < n && set > 0; ++i) {
            const float ordinary = std::fmod(0.13f + 0.29f * static_cast<float>(i), 1.0f);
            plugin.setParameter(h, i, set == 1 ? ordinary : kUnusual[(i + set) % std::size(kUnusual)]);
        }
        for (int frame = 1; frame <= kFrames; ++frame) {
            std::vector<std::uint8_t> pixels(picture);
            const FFWord result = plugin.processFrame(h, pixels.data());
            char line[80];
            std::snprintf(line, sizeof line, "set %d frame %d: %s %016llx", set, frame,
                          result == FF_SUCCESS ? "ok" : "failed", static_cast<unsigned long long>(fnv1a(pixels)));
            seen.push_back(line);
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            char line[80];
            std::snprintf(line, sizeof line, "set %d parameter %u: %08x \"%s\"", set, i,
                          std::bit_cast<std::uint32_t>(plugin.getParameter(h, i)),
                          plugin.parameterDisplay(h, i).c_str());
            seen.push_back(line);
        }
    }
    if (plugin.deInstantiate(h) != FF_SUCCESS) seen.push_back("deInstantiate failed");
    return seen;
}

// The first entry that differs, and how many do.
std::string firstDifference(const std::vector<std::string>& seen, const std::vector<std::string>& expected) {
    std::size_t count = 0, first = 0;
    for (std::size_t i = 0; i < std::max(seen.size(), expected.size()); ++i) {
        const bool same = i < seen.size() && i < expected.size() && seen[i] == expected[i];
        if (!same && count++ == 0) first = i;
    }
    if (count == 0) return "";
    auto at = [first](const std::vector<std::string>& lines) {
        return first < lines.size() ? lines[first] : "(none)";
    };
    return std::to_string(count) + " of " + std::to_string(expected.size()) + " differ, the first: " + at(seen) +
           " where the default gives " + at(expected);
}

class FloatEnvironment : public testing::TestWithParam<std::string> {};

TEST_P(FloatEnvironment, SameFramesAndTheHostsEnvironmentBack) {
    auto plugin = loadPlugin(GetParam());
    ASSERT_TRUE(plugin);
    auto runIn = [&](const Environment& environment, std::vector<std::string>& seen) {
        SCOPED_TRACE(environment.name);
        const FloatState state{environment.x87Control, environment.flags, environment.mxcsr | environment.flags};
        HostThread host{*plugin, state, {}};
        const auto inEnvironment = PluginLibrary::adopt({&host, callFromHostThread, keepOpen});
        seen = hostWork(*inEnvironment);
        EXPECT_TRUE(host.changed.empty()) << host.changed.size() << " calls did not restore the host's "
                                          << "environment, the first: " << host.changed.front();
    };
    std::vector<std::string> expected;
    runIn(kDefault, expected);
    for (const Environment& environment : kOthers) {
        std::vector<std::string> seen;
        runIn(environment, seen);
        EXPECT_EQ(firstDifference(seen, expected), "") << environment.name;
    }
}

INSTANTIATE_TEST_SUITE_P(AllPlugins, FloatEnvironment, testing::ValuesIn(allPluginPaths()),
                         [](const testing::TestParamInfo<std::string>& info) { return pluginName(info.param); });

}  // namespace
