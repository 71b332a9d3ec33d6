// A host's side of function code 16: slot records for the host's own frames
// and a descriptor that names one input slot and one output slot.
#pragma once

#include <cstdint>

#include "framework/freeframe.h"

// A filled slot record describing a frame of the host's.
inline FrameSlotStruct frameSlot(void* pData, std::int32_t width, std::int32_t height,
                                 std::int32_t bytesPerPixel) {
    return {SLOT_FRAME, bytesPerPixel, pData, width, height, nullptr, 0, 0};
}

// Input slot 0 and output slot 0 (one record for a frame composed in place);
// the records must outlive every call that passes the descriptor.
inline MultiFrameStruct oneSlotDescriptor(FrameSlotStruct* pInput, FrameSlotStruct* pOutput) {
    MultiFrameStruct multi{};
    multi.numInputs = 1;
    multi.inputs[0] = pInput;
    multi.numOutputs = 1;
    multi.outputs[0] = pOutput;
    return multi;
}
