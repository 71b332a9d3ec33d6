// libFuzzer target: the input is a sequence of host calls against one plug-in
// library, loaded from the path in QEL_FUZZ_PLUGIN. Beyond the sanitizers it
// checks what a host relies on: instance codes refuse words that are not
// live, every code refuses a word that cannot be the record or frame it takes,
// a refused frame call leaves the host's frames as they were, code 16
// renders exactly when both slots describe the instance's frame, numbers
// come back in the low 32 bits, texts end inside their fields, and the
// identity records keep their contents.
#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

#include "framework/freeframe.h"

namespace {

using PlugMain = FFWord (*)(std::uint32_t, FFWord, FFWord);
PlugMain gPlugMain = nullptr;
PlugInfoStruct gInfo;  // the record's contents as the library first gave them
std::uint32_t gNumParams = 0;

[[noreturn]] void fail(const char* what, std::uint32_t code) {
    std::fprintf(stderr, "fuzz check failed: %s (function code %u)\n", what, code);
    std::abort();
}

void check(bool ok, const char* what, std::uint32_t code) {
    if (!ok) fail(what, code);
}

// Reads the input front to back; past its end every read gives zeros.
class Reader {
public:
    Reader(const std::uint8_t* pData, std::size_t size) : fData(pData), fSize(size) {}
    bool done() const { return fPos >= fSize; }
    std::uint8_t byte() { return fPos < fSize ? fData[fPos++] : 0; }
    std::uint32_t u32() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(byte()) << (8 * i);
        return value;
    }
    std::uint64_t u64() { return u32() | static_cast<std::uint64_t>(u32()) << 32; }

private:
    const std::uint8_t* fData;
    std::size_t fSize;
    std::size_t fPos = 0;
};

struct Instance {
    bool live;
    std::uint32_t width, height;
    int bytesPerPixel;
    std::size_t bytes() const { return std::size_t{width} * height * bytesPerPixel; }
};

// Instances one input may create: a plasma-noise instance builds its tables
// (half a million sines), which would otherwise take most of the run.
constexpr int kMaxCreated = 2;
// Room for frames past the 2048-column strips and the row bands.
constexpr std::uint64_t kMaxFrameBytes = 1 << 20;

// Frame-sized host buffers filled with a pattern, so a refused call that
// touched them shows.
std::vector<std::uint8_t> hostFrame(std::size_t bytes, std::uint8_t seed) {
    std::vector<std::uint8_t> frame(bytes > 0 ? bytes : 1);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 29 + seed);
    return frame;
}

// A host buffer of exactly the bytes a slot declares, at an address of its
// own even when that is none, so AddressSanitizer sees any access beyond it.
class SlotBuffer {
public:
    SlotBuffer(std::size_t bytes, std::uint8_t seed) : fData(new std::uint8_t[bytes]), fSize(bytes) {
        for (std::size_t i = 0; i < bytes; ++i) fData[i] = static_cast<std::uint8_t>(i * 29 + seed);
    }
    std::uint8_t* data() const { return fData.get(); }
    std::vector<std::uint8_t> contents() const { return {fData.get(), fData.get() + fSize}; }

private:
    std::unique_ptr<std::uint8_t[]> fData;
    std::size_t fSize;
};

// What a slot declares.
struct Shape {
    std::int32_t width, height, bytesPerPixel;
    bool operator==(const Shape&) const = default;
    // 0 for a shape with no pixels or a negative field.
    std::uint64_t bytes() const {
        if (width <= 0 || height <= 0 || bytesPerPixel <= 0) return 0;
        return std::uint64_t(width) * std::uint64_t(height) * std::uint64_t(bytesPerPixel);
    }
};

class Session {
public:
    explicit Session(Reader& in) : fIn(in) {}

    ~Session() {
        // Every instance the sequence left alive goes, so leaks show.
        for (auto& [word, instance] : fInstances)
            if (instance.live) check(call(FF_DEINSTANTIATE, 0, word) == FF_SUCCESS, "teardown", FF_DEINSTANTIATE);
    }

    void step() {
        switch (fIn.byte() % 12) {
        case 0: instantiate(); break;
        case 1: deInstantiate(); break;
        case 2: setParameter(); break;
        case 3: parameterQuery(); break;
        case 4: processFrame(); break;
        case 5: processFrameCopy(); break;
        case 6: case 7: processMultiFrame(); break;
        case 8: identity(); break;
        case 9: rawCall(); break;
        case 10: processFrame(); break;
        default: setParameter(); break;
        }
    }

private:
    FFWord call(std::uint32_t code, FFWord parameter, FFWord instance) {
        return gPlugMain(code, parameter, instance);
    }

    // Any width or height: mostly small, sometimes one that takes a frame
    // past a 2048-column strip, a 256-row strip or a band of rows, sometimes
    // one of the values where sizes overflow or reach the limit.
    std::uint32_t dimension() {
        static constexpr std::uint32_t kLarge[] = {2047, 2048, 2049, 2055, 2111, 4097, 255, 256, 257, 300, 700};
        static constexpr std::uint32_t kEdges[] = {0, 1, 46341, 65535, 65536, 1u << 30,
                                                   0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
        const std::uint8_t b = fIn.byte();
        if (b < 192) return b % 65;
        if (b < 232) return kLarge[b % std::size(kLarge)];
        return kEdges[b % std::size(kEdges)];
    }

    // A word where no record of `recordBytes` can be, nor a frame (for 0,
    // which may hold no bytes): a small integer, a failed call's answer, or
    // one whose record would end past the top of the address space.
    FFWord unaddressable(std::size_t recordBytes) {
        const std::uint8_t form = fIn.byte();
        if (form % 3 == 0) return FF_FAIL;
        if (form % 3 == 1 && recordBytes > 0) return FFWord{0} - (1 + form / 3 % recordBytes);
        return fIn.u32() % 65536;
    }

    // A word the plug-ins must refuse where `record` belongs: null, a copy of
    // it off its alignment, or an unaddressable word.
    template <class T>
    FFWord refusedRecordWord(const T& record) {
        const std::uint8_t form = fIn.byte();
        if (form % 4 == 0) return 0;
        if (form % 4 == 1 && alignof(T) > 1) {
            const std::size_t shift = 1 + form / 4 % (alignof(T) - 1);
            std::memcpy(fMisaligned + shift, &record, sizeof record);
            return reinterpret_cast<FFWord>(fMisaligned + shift);
        }
        return unaddressable(sizeof record);
    }

    std::vector<FFWord> wordsWhere(bool live) const {
        std::vector<FFWord> words;
        for (const auto& [word, instance] : fInstances)
            if (instance.live == live) words.push_back(word);
        return words;
    }

    // A live handle, a dead one, a never-issued word, a small integer, or the
    // address of some other host object.
    FFWord instanceWord() {
        const std::uint8_t kind = fIn.byte();
        const std::uint8_t pick = fIn.byte();
        switch (kind % 8) {
        case 0: case 1: case 2: case 3: {
            const auto live = wordsWhere(true);
            if (!live.empty()) return live[pick % live.size()];
            return pick;
        }
        case 4: {
            const auto dead = wordsWhere(false);
            if (!dead.empty()) return dead[pick % dead.size()];
            return 0;
        }
        case 5: return pick % 4;
        case 6: return fIn.u64();
        default: return reinterpret_cast<FFWord>(&gInfo);
        }
    }

    const Instance* liveInstance(FFWord word) const {
        const auto it = fInstances.find(word);
        return it != fInstances.end() && it->second.live ? &it->second : nullptr;
    }

    // For a word that is not live, a call that needs an instance fails
    // without touching anything.
    void expectRefusedIfNotLive(FFWord word, FFWord result, std::uint32_t code) {
        if (liveInstance(word) == nullptr) check(result == FF_FAIL, "a word that is not live was accepted", code);
    }

    void expectNumber(FFWord result, std::uint32_t code) {
        check(result <= 0xFFFFFFFFu, "a number with upper bits set", code);
    }

    void instantiate() {
        VideoInfoStruct info{dimension(), dimension(), 0, fIn.byte()};
        const std::uint8_t depth = fIn.byte();
        info.bitDepth = depth < 240 ? depth % 4 : fIn.u32();
        const bool refusedWord = fIn.byte() >= 0xF8;
        const int bytesPerPixel = info.bitDepth == FF_DEPTH_24 ? 3 : info.bitDepth == FF_DEPTH_32 ? 4 : 0;
        const std::uint64_t pixels = std::uint64_t{info.frameWidth} * info.frameHeight;
        const std::uint64_t bytes = pixels * bytesPerPixel;
        const bool refused = refusedWord || bytesPerPixel == 0 || pixels >= (1ull << 31) || bytes >= (1ull << 31);
        // Large frames that pass the limit only slow the search down.
        if (!refused && (bytes > kMaxFrameBytes || fCreated == kMaxCreated)) return;
        const FFWord result =
            call(FF_INSTANTIATE, refusedWord ? refusedRecordWord(info) : reinterpret_cast<FFWord>(&info), 0);
        if (refused) {
            check(result == FF_FAIL, "instantiate accepted a refused record", FF_INSTANTIATE);
            return;
        }
        if (result == FF_FAIL) return;  // allocation failure
        ++fCreated;
        check(liveInstance(result) == nullptr, "instantiate gave a live handle twice", FF_INSTANTIATE);
        fInstances[result] = Instance{true, info.frameWidth, info.frameHeight, bytesPerPixel};
    }

    void deInstantiate() {
        const FFWord word = instanceWord();
        const bool wasLive = liveInstance(word) != nullptr;
        const FFWord result = call(FF_DEINSTANTIATE, fIn.u64(), word);
        check(result == (wasLive ? FF_SUCCESS : FF_FAIL), "deInstantiate answer", FF_DEINSTANTIATE);
        if (wasLive) fInstances[word].live = false;
    }

    float anyFloat() {
        static constexpr std::uint32_t kPatterns[] = {
            0x7FC00000u, 0xFFC00001u, 0x7F800000u, 0xFF800000u, 0x00000001u, 0x807FFFFFu,
            0x80000000u, 0x7F7FFFFFu, 0xFF7FFFFFu, 0x4F000000u, 0xCF000000u, 0x3F800000u,
            0x3F000000u, 0x3F7FFFFFu, 0x3E9EB852u, 0x3F63D70Au};
        const std::uint8_t b = fIn.byte();
        const std::uint32_t bits = b < 128 ? kPatterns[b % (sizeof kPatterns / sizeof kPatterns[0])] : fIn.u32();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    std::uint32_t index() {
        const std::uint8_t b = fIn.byte();
        if (b < 200) return b % (gNumParams + 2);
        return fIn.u32();
    }

    void setParameter() {
        const FFWord word = instanceWord();
        SetParameterStruct record;
        std::memset(&record, 0xA5, sizeof record);  // undefined upper bytes of the union
        record.index = index();
        const float value = anyFloat();
        std::memcpy(&record.value, &value, sizeof value);
        const bool refusedWord = fIn.byte() >= 0xF8;
        const FFWord parameter = refusedWord ? refusedRecordWord(record) : reinterpret_cast<FFWord>(&record);
        const SetParameterStruct before = record;
        const FFWord result = call(FF_SETPARAMETER, parameter, word);
        check(std::memcmp(&before, &record, sizeof record) == 0, "setParameter wrote into the host's record",
              FF_SETPARAMETER);
        expectRefusedIfNotLive(word, result, FF_SETPARAMETER);
        if (liveInstance(word) == nullptr) return;
        const bool good = !refusedWord && record.index < gNumParams;
        check(result == (good ? FF_SUCCESS : FF_FAIL), "setParameter answer", FF_SETPARAMETER);
        if (!good) return;
        const FFWord stored = call(FF_GETPARAMETER, record.index | (fIn.u64() << 32), word);
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        check(stored == bits, "getParameter differs from the value set", FF_GETPARAMETER);
    }

    void checkText(FFWord result, std::uint32_t code) {
        if (result == FF_FAIL) return;
        const char* pText = reinterpret_cast<const char*>(result);
        check(pText != nullptr && std::memchr(pText, '\0', 16) != nullptr, "text without NUL in 16 bytes", code);
    }

    void parameterQuery() {
        static constexpr std::uint32_t kCodes[] = {FF_GETPARAMETERNAME, FF_GETPARAMETERDEFAULT,
                                                   FF_GETPARAMETERDISPLAY, FF_GETPARAMETER,
                                                   FF_GETPARAMETERTYPE, FF_GETPLUGINCAPS,
                                                   FF_GETNUMPARAMETERS};
        const std::uint32_t code = kCodes[fIn.byte() % (sizeof kCodes / sizeof kCodes[0])];
        const std::uint32_t i = index();
        const FFWord parameter = i | (static_cast<FFWord>(fIn.u32()) << 32);  // upper bits undefined
        const FFWord word = instanceWord();
        const FFWord result = call(code, parameter, word);
        switch (code) {
        case FF_GETPARAMETERNAME:
            check((result == FF_FAIL) == (i >= gNumParams), "getParameterName answer", code);
            checkText(result, code);
            break;
        case FF_GETPARAMETERDISPLAY:
            expectRefusedIfNotLive(word, result, code);
            if (liveInstance(word) != nullptr)
                check((result == FF_FAIL) == (i >= gNumParams), "getParameterDisplay answer", code);
            checkText(result, code);
            break;
        case FF_GETPARAMETER:
            expectRefusedIfNotLive(word, result, code);
            expectNumber(result, code);
            break;
        default:
            expectNumber(result, code);
        }
    }

    // The frame a live instance expects, or a small buffer for any other word.
    std::vector<std::uint8_t> frameFor(FFWord word, std::uint8_t seed) {
        const Instance* pInstance = liveInstance(word);
        return hostFrame(pInstance != nullptr ? pInstance->bytes() : 16, seed);
    }

    void processFrame() {
        const FFWord word = instanceWord();
        std::vector<std::uint8_t> frame = frameFor(word, fIn.byte());
        const std::uint8_t form = fIn.byte();
        const bool refusedWord = form >= 0xF8;
        const FFWord parameter =
            form == 0xFF ? 0 : refusedWord ? unaddressable(0) : reinterpret_cast<FFWord>(frame.data());
        const std::vector<std::uint8_t> before = frame;
        const FFWord result = call(FF_PROCESSFRAME, parameter, word);
        expectRefusedIfNotLive(word, result, FF_PROCESSFRAME);
        check(result == FF_SUCCESS || result == FF_FAIL, "processFrame answer", FF_PROCESSFRAME);
        if (refusedWord)
            check(result == FF_FAIL, "processFrame accepted a word that cannot be a frame", FF_PROCESSFRAME);
        if (result == FF_FAIL) check(frame == before, "a refused processFrame changed the frame", FF_PROCESSFRAME);
    }

    void processFrameCopy() {
        const FFWord word = instanceWord();
        std::vector<std::uint8_t> input = frameFor(word, 1);
        std::vector<std::uint8_t> output = frameFor(word, 2);
        void* list[kMaxSlots];
        for (void*& pFrame : list) pFrame = input.data();
        const std::uint8_t form = fIn.byte();
        if (form & 1) list[0] = nullptr;
        ProcessFrameCopyStruct record{form & 2 ? fIn.u32() : 1u, form & 4 ? nullptr : list,
                                      form & 8 ? nullptr : (form & 16 ? input.data() : output.data())};
        FFWord parameter = form & 32 ? 0 : reinterpret_cast<FFWord>(&record);
        // One of the four words that should be addresses cannot be one.
        const bool refusedWord = form & 64;
        if (refusedWord) {
            switch (fIn.byte() % 4) {
            case 0: parameter = refusedRecordWord(record); break;
            case 1: record.InputFrames = reinterpret_cast<void**>(refusedRecordWord(list[0])); break;
            case 2: list[0] = reinterpret_cast<void*>(unaddressable(0)); break;
            default: record.OutputFrame = reinterpret_cast<void*>(unaddressable(0)); break;
            }
        }
        const std::vector<std::uint8_t> inputBefore = input;
        const std::vector<std::uint8_t> outputBefore = output;
        const FFWord result = call(FF_PROCESSFRAMECOPY, parameter, word);
        expectRefusedIfNotLive(word, result, FF_PROCESSFRAMECOPY);
        check(result == FF_SUCCESS || result == FF_FAIL, "processFrameCopy answer", FF_PROCESSFRAMECOPY);
        if (refusedWord)
            check(result == FF_FAIL, "processFrameCopy accepted a word that cannot be an address", FF_PROCESSFRAMECOPY);
        if (record.OutputFrame != input.data())
            check(input == inputBefore, "processFrameCopy changed its input", FF_PROCESSFRAMECOPY);
        if (liveInstance(word) == nullptr || refusedWord)
            check(output == outputBefore, "a refused processFrameCopy changed the output", FF_PROCESSFRAMECOPY);
    }

    static std::int32_t wrapped(std::int32_t value, std::int32_t step) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) + static_cast<std::uint32_t>(step));
    }

    // The instance's frame as a slot declares it, or that shape changed the
    // way a careless host changes it: a pixel more or less on a side, another
    // pixel size, any numbers at all.
    Shape slotShape(const Instance* pInstance) {
        Shape shape{0, 0, 3};
        if (pInstance != nullptr)
            shape = {static_cast<std::int32_t>(pInstance->width), static_cast<std::int32_t>(pInstance->height),
                     pInstance->bytesPerPixel};
        const std::uint8_t form = fIn.byte();
        const std::int32_t step = form & 0x10 ? 1 + (form >> 5) : -1 - (form >> 5);
        switch (form % 8) {
        case 4: shape.width = wrapped(shape.width, step); break;
        case 5: shape.height = wrapped(shape.height, step); break;
        case 6: shape.bytesPerPixel = form & 0x10 ? 7 - shape.bytesPerPixel : form >> 5; break;
        case 7:
            shape = {static_cast<std::int32_t>(fIn.u32()), static_cast<std::int32_t>(fIn.u32()),
                     static_cast<std::int32_t>(fIn.byte() % 6)};
            break;
        default: break;  // the instance's own
        }
        return shape;
    }

    void processMultiFrame() {
        const FFWord word = instanceWord();
        const Instance* pInstance = liveInstance(word);
        const Shape shapes[2] = {slotShape(pInstance), slotShape(pInstance)};
        // Each buffer holds what its slot declares; a declared size beyond any
        // frame here gets the instance's frame size, which it cannot reach.
        std::vector<SlotBuffer> buffers;
        buffers.reserve(2);
        for (int k = 0; k < 2; ++k) {
            const std::uint64_t declared = shapes[k].bytes();
            buffers.emplace_back(declared <= kMaxFrameBytes ? declared : pInstance ? pInstance->bytes() : 16,
                                 static_cast<std::uint8_t>(3 + k));
        }
        FrameSlotStruct slots[2];
        for (int k = 0; k < 2; ++k) {
            FrameSlotStruct& slot = slots[k];
            const std::uint8_t form = fIn.byte();
            slot.state = form & 1 ? static_cast<std::int32_t>(fIn.u32()) : SLOT_FRAME;
            slot.bytesPerPixel = shapes[k].bytesPerPixel;
            slot.pData = form & 4 ? nullptr : buffers[k].data();
            if (form & 64) slot.pData = reinterpret_cast<void*>(unaddressable(0));
            slot.width = shapes[k].width;
            slot.height = shapes[k].height;
            slot.pAuxData = form & 32 ? buffers[0].data() : nullptr;
            slot.reserved1 = static_cast<std::int32_t>(fIn.byte());
            slot.reserved2 = 0;
        }
        MultiFrameStruct multi;
        const std::uint8_t form = fIn.byte();
        multi.numInputs = form & 1 ? fIn.u32() : 1;
        multi.numOutputs = form & 2 ? fIn.u32() : 1;
        for (int i = 0; i < kMaxSlots; ++i) {
            multi.inputs[i] = i == 0 && !(form & 4) ? &slots[0] : (form & 16 ? &slots[1] : nullptr);
            multi.outputs[i] = i == 0 && !(form & 8) ? &slots[1] : (form & 16 ? &slots[0] : nullptr);
        }
        if (form & 32) multi.outputs[0] = &slots[0];  // in place

        // The descriptor where a host keeps it, or one byte or more off its
        // alignment; or a word that is no address: 0, a small integer, a
        // failed call's answer, or an unaddressable word of any kind.
        alignas(MultiFrameStruct) std::uint8_t place[sizeof multi + alignof(MultiFrameStruct)];
        const std::uint8_t wordForm = fIn.byte();
        const std::size_t shift = wordForm >= 0xE0 && wordForm < 0xF0 ? 1 + wordForm % (alignof(MultiFrameStruct) - 1) : 0;
        std::memcpy(place + shift, &multi, sizeof multi);
        FFWord parameter = reinterpret_cast<FFWord>(place + shift);
        if (wordForm == 0xFF) parameter = 0;
        else if (wordForm == 0xFE) parameter = FF_FAIL;
        else if (wordForm >= 0xF0) parameter = 1 + fIn.u32() % 65535;
        else if (wordForm >= 0xD8 && wordForm < 0xE0) parameter = unaddressable(sizeof multi);

        auto holdsFrame = [&](const FrameSlotStruct* pSlot) {
            const int k = pSlot == &slots[0] ? 0 : 1;
            return pSlot != nullptr && pSlot->pData == buffers[k].data() && pInstance != nullptr &&
                   shapes[k] == Shape{static_cast<std::int32_t>(pInstance->width),
                                      static_cast<std::int32_t>(pInstance->height), pInstance->bytesPerPixel};
        };
        const bool complete = pInstance != nullptr && shift == 0 && parameter == reinterpret_cast<FFWord>(place) &&
                              multi.numInputs != 0 && multi.numOutputs != 0 && holdsFrame(multi.inputs[0]) &&
                              holdsFrame(multi.outputs[0]);
        FrameSlotStruct slotsBefore[2];
        std::memcpy(slotsBefore, slots, sizeof slots);
        const std::vector<std::uint8_t> inputBefore = buffers[0].contents();
        const std::vector<std::uint8_t> outputBefore = buffers[1].contents();
        const FFWord result = call(FF_PROCESSMULTIFRAME, parameter, word);
        check(result == (complete ? FF_SUCCESS : FF_FAIL), "processMultiFrame answer", FF_PROCESSMULTIFRAME);
        check(std::memcmp(place + shift, &multi, sizeof multi) == 0, "the host's descriptor changed",
              FF_PROCESSMULTIFRAME);
        check(std::memcmp(slotsBefore, slots, sizeof slots) == 0, "the host's slots changed", FF_PROCESSMULTIFRAME);
        if (result == FF_FAIL) {
            check(buffers[0].contents() == inputBefore && buffers[1].contents() == outputBefore,
                  "a refused processMultiFrame changed a frame", FF_PROCESSMULTIFRAME);
        }
    }

    void identity() {
        const bool extended = fIn.byte() & 1;
        const FFWord result = call(extended ? FF_GETEXTENDEDINFO : FF_GETINFO, fIn.u64(), instanceWord());
        check(result != 0 && result != FF_FAIL, "identity record missing", FF_GETINFO);
        if (extended) return;
        auto* pInfo = reinterpret_cast<PlugInfoStruct*>(result);
        check(std::memcmp(pInfo, &gInfo, sizeof gInfo) == 0, "identity record changed", FF_GETINFO);
        // A host may scribble on the record; the next query rewrites it.
        if (fIn.byte() & 1) std::memset(pInfo->pluginName, fIn.byte(), sizeof pInfo->pluginName);
    }

    // Any function code; for a code that takes a record or frame, a word that
    // cannot be one.
    void rawCall() {
        const std::uint8_t b = fIn.byte();
        const std::uint32_t code = b < 128 ? b % 24 : fIn.u32();
        const FFWord word = instanceWord();
        FFWord parameter = fIn.u64();
        switch (code) {
        case FF_PROCESSFRAME: parameter = unaddressable(0); break;
        case FF_SETPARAMETER: parameter = unaddressable(sizeof(SetParameterStruct)); break;
        case FF_INSTANTIATE: parameter = unaddressable(sizeof(VideoInfoStruct)); break;
        case FF_PROCESSFRAMECOPY: parameter = unaddressable(sizeof(ProcessFrameCopyStruct)); break;
        case FF_PROCESSMULTIFRAME: parameter = unaddressable(sizeof(MultiFrameStruct)); break;
        default: break;
        }
        const bool wasLive = liveInstance(word) != nullptr;
        const FFWord result = call(code, parameter, word);
        if (code > FF_PROCESSMULTIFRAME) check(result == FF_FAIL, "unknown function code accepted", code);
        switch (code) {
        case FF_DEINSTANTIATE:
            check(result == (wasLive ? FF_SUCCESS : FF_FAIL), "deInstantiate answer", code);
            if (wasLive) fInstances[word].live = false;
            break;
        case FF_PROCESSFRAME: case FF_SETPARAMETER: case FF_INSTANTIATE: case FF_PROCESSFRAMECOPY:
        case FF_PROCESSMULTIFRAME:
            check(result == FF_FAIL, "a word that cannot be a record or frame was accepted", code);
            break;
        case FF_GETINFO: case FF_GETPARAMETERNAME: case FF_GETEXTENDEDINFO: case FF_GETPARAMETERDISPLAY:
            break;
        default:
            expectNumber(result, code);
        }
    }

    Reader& fIn;
    std::map<FFWord, Instance> fInstances;
    int fCreated = 0;
    // Room for a copy of a record off its alignment.
    alignas(std::max_align_t) std::uint8_t fMisaligned[sizeof(MultiFrameStruct) + alignof(std::max_align_t)];
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* path = std::getenv("QEL_FUZZ_PLUGIN");
    if (path == nullptr) {
        std::fprintf(stderr, "set QEL_FUZZ_PLUGIN to the plug-in library to fuzz\n");
        std::exit(2);
    }
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        std::exit(2);
    }
    gPlugMain = reinterpret_cast<PlugMain>(dlsym(library, "plugMain"));
    if (gPlugMain == nullptr) {
        std::fprintf(stderr, "%s has no plugMain\n", path);
        std::exit(2);
    }
    std::memcpy(&gInfo, reinterpret_cast<const void*>(gPlugMain(FF_GETINFO, 0, 0)), sizeof gInfo);
    gNumParams = static_cast<std::uint32_t>(gPlugMain(FF_GETNUMPARAMETERS, 0, 0));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t size) {
    Reader in(pData, size);
    Session session(in);
    for (int steps = 0; !in.done() && steps < 64; ++steps) session.step();
    return 0;
}
