// Our own declarations of the FreeFrame 1.0 plug-in interface, plus the
// multi-frame descriptor that function code 16 shares with a host.
#pragma once

#include <cstddef>
#include <cstdint>

// One word of plugMain: 32 bits on 32-bit targets, 64 bits on 64-bit targets.
// Indexes and float patterns travel in the low 32 bits.
using FFWord = std::uintptr_t;

inline constexpr FFWord FF_SUCCESS = 0;
inline constexpr FFWord FF_FAIL = 0xFFFFFFFFu;

enum FFFunctionCode : std::uint32_t {
    FF_GETINFO = 0,
    FF_INITIALISE = 1,
    FF_DEINITIALISE = 2,
    FF_PROCESSFRAME = 3,
    FF_GETNUMPARAMETERS = 4,
    FF_GETPARAMETERNAME = 5,
    FF_GETPARAMETERDEFAULT = 6,
    FF_GETPARAMETERDISPLAY = 7,
    FF_SETPARAMETER = 8,
    FF_GETPARAMETER = 9,
    FF_GETPLUGINCAPS = 10,
    FF_INSTANTIATE = 11,
    FF_DEINSTANTIATE = 12,
    FF_GETEXTENDEDINFO = 13,
    FF_PROCESSFRAMECOPY = 14,
    FF_GETPARAMETERTYPE = 15,
    FF_PROCESSMULTIFRAME = 16,
};

inline constexpr std::uint32_t FF_EFFECT = 0;
inline constexpr std::uint32_t FF_TYPE_STANDARD = 10;

inline constexpr std::uint32_t FF_DEPTH_16 = 0;
inline constexpr std::uint32_t FF_DEPTH_24 = 1;
inline constexpr std::uint32_t FF_DEPTH_32 = 2;

struct PlugInfoStruct {
    std::uint32_t APIMajorVersion;
    std::uint32_t APIMinorVersion;
    std::uint8_t uniqueID[4];
    std::uint8_t pluginName[16];
    std::uint32_t pluginType;
};

struct PlugExtendedInfoStruct {
    std::uint32_t majorVersion;
    std::uint32_t minorVersion;
    const char* description;
    const char* about;
    std::uint32_t freeFrameExtendedDataSize;
    void* freeFrameExtendedDataBlock;
};

struct VideoInfoStruct {
    std::uint32_t frameWidth;
    std::uint32_t frameHeight;
    std::uint32_t bitDepth;
    std::uint32_t orientation;
};

struct ProcessFrameCopyStruct {
    std::uint32_t numInputFrames;
    void** InputFrames;
    void* OutputFrame;
};

// The value is a host-side union of a 32-bit unsigned, a float and a pointer:
// at offset 4 on 32-bit targets, at offset 8 on 64-bit ones, float in the low bytes.
union FFMixed {
    std::uint32_t UIntValue;
    float FloatValue;
    void* PointerValue;
};

struct SetParameterStruct {
    std::uint32_t index;
    FFMixed value;
};

inline constexpr std::int32_t SLOT_EMPTY = 1;
inline constexpr std::int32_t SLOT_FRAME = 1001;

struct FrameSlotStruct {
    std::int32_t state;
    std::int32_t bytesPerPixel;
    void* pData;
    std::int32_t width;
    std::int32_t height;
    void* pAuxData;
    std::int32_t reserved1;
    std::int32_t reserved2;
};

inline constexpr int kMaxSlots = 16;

struct MultiFrameStruct {
    std::uint32_t numInputs;
    FrameSlotStruct* inputs[kMaxSlots];
    std::uint32_t numOutputs;
    FrameSlotStruct* outputs[kMaxSlots];
};

static_assert(sizeof(PlugInfoStruct) == 32);
static_assert(offsetof(PlugInfoStruct, pluginName) == 12);
static_assert(sizeof(VideoInfoStruct) == 16);

#if UINTPTR_MAX == 0xFFFFFFFFu
// The 32-bit layouts a host shares with us byte for byte.
static_assert(sizeof(FFWord) == 4);
static_assert(sizeof(MultiFrameStruct) == 136);
static_assert(offsetof(MultiFrameStruct, inputs) == 4);
static_assert(offsetof(MultiFrameStruct, numOutputs) == 68);
static_assert(offsetof(MultiFrameStruct, outputs) == 72);
static_assert(sizeof(FrameSlotStruct) == 32);
static_assert(offsetof(FrameSlotStruct, bytesPerPixel) == 4);
static_assert(offsetof(FrameSlotStruct, pData) == 8);
static_assert(offsetof(FrameSlotStruct, width) == 12);
static_assert(offsetof(FrameSlotStruct, height) == 16);
static_assert(offsetof(FrameSlotStruct, pAuxData) == 20);
static_assert(offsetof(FrameSlotStruct, reserved1) == 24);
static_assert(offsetof(FrameSlotStruct, reserved2) == 28);
static_assert(sizeof(PlugExtendedInfoStruct) == 24);
static_assert(sizeof(ProcessFrameCopyStruct) == 12);
static_assert(offsetof(SetParameterStruct, value) == 4);
#else
static_assert(sizeof(FFWord) == 8);
static_assert(offsetof(SetParameterStruct, value) == 8);
static_assert(sizeof(MultiFrameStruct) == 272);
static_assert(sizeof(FrameSlotStruct) == 40);
#endif
