// Words that cannot be the address of the record or frame a call expects, in
// every place a host passes one: each is refused with FF_FAIL before anything
// is read through it, and the call changes nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/support/plugin_work.h"

namespace {

constexpr std::int32_t kW = 40, kH = 30;
constexpr std::size_t kFrameBytes = kW * kH * 3;

enum class Word { kOne, kLast16Bit, kFailedCall, kMisaligned, kWrapping };

struct WordCase {
    const char* what;
    Word word;
};

const WordCase kWords[] = {
    {"1", Word::kOne},
    {"0xFFFF", Word::kLast16Bit},
    {"0xFFFFFFFF", Word::kFailedCall},
    {"one byte off its alignment", Word::kMisaligned},
    {"ending past the address space", Word::kWrapping},
};

// The host's side of a good call on a 40 x 30 24-bit instance.
struct Host {
    std::vector<std::uint8_t> in = patternFrame(kFrameBytes, 1), out = patternFrame(kFrameBytes, 2);
    void* inputs[1] = {in.data()};
    ProcessFrameCopyStruct copy{1, inputs, out.data()};
    SetParameterStruct parameter{};
    VideoInfoStruct videoInfo{kW, kH, FF_DEPTH_24, 1};
    FrameSlotStruct inSlot = frameSlot(in.data(), kW, kH, 3), outSlot = frameSlot(out.data(), kW, kH, 3);
    MultiFrameStruct multi = oneSlotDescriptor(&inSlot, &outSlot);
    // Room for a copy of any record one byte off its alignment.
    alignas(std::max_align_t) std::uint8_t shifted[sizeof(MultiFrameStruct) + 1]{};

    Host() { parameter.value.FloatValue = 0.25f; }
    Host(const Host&) = delete;

    // Every byte the host owns, to show that a call left them as they were.
    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> all(in);
        all.insert(all.end(), out.begin(), out.end());
        auto add = [&all](const auto& object) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(&object);
            all.insert(all.end(), p, p + sizeof object);
        };
        add(inputs), add(copy), add(parameter), add(videoInfo), add(inSlot), add(outSlot), add(multi), add(shifted);
        return all;
    }
};

// What a word stands for: a record of the host's, or a frame (alignment 1).
struct Target {
    const void* pGood;
    std::size_t bytes, alignment;
};

template <class T>
Target record(const T& good) {
    return {&good, sizeof(T), alignof(T)};
}
Target frame(const std::vector<std::uint8_t>& good) { return {good.data(), good.size(), 1}; }

FFWord address(const void* p) { return reinterpret_cast<FFWord>(p); }
template <class T>
T* pointer(FFWord word) {
    return reinterpret_cast<T*>(word);
}

struct Placement {
    const char* what;
    std::uint32_t code;
    Target (*target)(const Host&);
    // Puts the word in its place and returns the call's parameter word.
    FFWord (*place)(Host&, FFWord word);
    const char* message;
};

const char kNoInput[] = "Qel_Multi: Error: No valid input data present\n";

FFWord itself(Host&, FFWord word) { return word; }

const Placement kPlacements[] = {
    {"code 3 frame", FF_PROCESSFRAME, [](const Host& x) { return frame(x.in); }, itself, ""},
    {"code 8 record", FF_SETPARAMETER, [](const Host& x) { return record(x.parameter); }, itself, ""},
    {"code 11 record", FF_INSTANTIATE, [](const Host& x) { return record(x.videoInfo); }, itself, ""},
    {"code 14 record", FF_PROCESSFRAMECOPY, [](const Host& x) { return record(x.copy); }, itself, ""},
    {"code 14 input list", FF_PROCESSFRAMECOPY, [](const Host& x) { return record(x.inputs[0]); },
     [](Host& x, FFWord w) { x.copy.InputFrames = pointer<void*>(w); return address(&x.copy); }, ""},
    {"code 14 input frame", FF_PROCESSFRAMECOPY, [](const Host& x) { return frame(x.in); },
     [](Host& x, FFWord w) { x.inputs[0] = pointer<void>(w); return address(&x.copy); }, ""},
    {"code 14 output frame", FF_PROCESSFRAMECOPY, [](const Host& x) { return frame(x.out); },
     [](Host& x, FFWord w) { x.copy.OutputFrame = pointer<void>(w); return address(&x.copy); }, ""},
    {"code 16 descriptor", FF_PROCESSMULTIFRAME, [](const Host& x) { return record(x.multi); }, itself, ""},
    {"code 16 input slot", FF_PROCESSMULTIFRAME, [](const Host& x) { return record(x.inSlot); },
     [](Host& x, FFWord w) { x.multi.inputs[0] = pointer<FrameSlotStruct>(w); return address(&x.multi); },
     kNoInput},
    {"code 16 output slot", FF_PROCESSMULTIFRAME, [](const Host& x) { return record(x.outSlot); },
     [](Host& x, FFWord w) { x.multi.outputs[0] = pointer<FrameSlotStruct>(w); return address(&x.multi); },
     kNoInput},
    {"code 16 input buffer", FF_PROCESSMULTIFRAME, [](const Host& x) { return frame(x.in); },
     [](Host& x, FFWord w) { x.inSlot.pData = pointer<void>(w); return address(&x.multi); }, kNoInput},
    {"code 16 output buffer", FF_PROCESSMULTIFRAME, [](const Host& x) { return frame(x.out); },
     [](Host& x, FFWord w) { x.outSlot.pData = pointer<void>(w); return address(&x.multi); }, kNoInput},
};

// The word, or 0 where the rule does not apply: a frame may start at any byte.
FFWord wordFor(Word word, const Target& target, std::uint8_t* pShifted) {
    switch (word) {
    case Word::kOne: return 1;
    case Word::kLast16Bit: return 0xFFFF;
    case Word::kFailedCall: return 0xFFFFFFFFu;
    case Word::kMisaligned:
        if (target.alignment == 1) return 0;
        std::memcpy(pShifted + 1, target.pGood, target.bytes);
        return address(pShifted + 1);
    case Word::kWrapping:
        // Aligned, and word + bytes past the largest word.
        return (FFWord{0} - (target.bytes - 1)) & ~FFWord{target.alignment - 1};
    }
    return 0;
}

class AddressWords : public testing::TestWithParam<std::string> {};

TEST_P(AddressWords, RefusedBeforeAnythingIsRead) {
    auto plugin = loadPlugin(GetParam());
    ASSERT_TRUE(plugin);
    const FFWord h = plugin->instantiate(kW, kH, FF_DEPTH_24);
    ASSERT_NE(h, FF_FAIL);
    for (const Placement& p : kPlacements) {
        SCOPED_TRACE(p.what);
        {
            // The good word passes, so each refusal below is the word's doing.
            Host x;
            const FFWord result = plugin->call(p.code, p.place(x, address(p.target(x).pGood)), h);
            if (p.code == FF_INSTANTIATE)
                EXPECT_EQ(plugin->deInstantiate(result), FF_SUCCESS);
            else
                EXPECT_EQ(result, FF_SUCCESS);
        }
        for (const WordCase& w : kWords) {
            SCOPED_TRACE(w.what);
            Host x;
            const FFWord word = wordFor(w.word, p.target(x), x.shifted);
            if (word == 0) continue;
            const FFWord parameter = p.place(x, word);
            const std::vector<std::uint8_t> before = x.bytes();
            plugin->setParameter(h, 0, 2.0f);
            FFWord result = 0;
            EXPECT_EQ(messagesOf([&] { result = plugin->call(p.code, parameter, h); }), p.message);
            EXPECT_EQ(result, FF_FAIL);
            EXPECT_EQ(x.bytes(), before);
            // Nothing stored; code 16 clamps before its checks.
            EXPECT_EQ(plugin->getParameter(h, 0), p.code == FF_PROCESSMULTIFRAME ? 1.0f : 2.0f);
        }
    }
    EXPECT_EQ(plugin->deInstantiate(h), FF_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(AllPlugins, AddressWords, testing::ValuesIn(allPluginPaths()),
                         [](const testing::TestParamInfo<std::string>& info) { return pluginName(info.param); });

}  // namespace
