// The floating-point environment every plugMain call runs in, whatever the
// host's thread has set: round to nearest, every exception masked, no
// flush-to-zero or denormals-are-zero, in MXCSR and in the x87 control word,
// which also sets extended precision (the C library may compute on the x87:
// the 32-bit sine, MinGW's sine and printf; glibc's printf rounds as its
// control word says). Our frames are defined in it. The host gets back
// exactly its own, sticky flags included.
#pragma once

#include <cstdint>

class FloatEnvironmentGuard {
public:
    FloatEnvironmentGuard() noexcept {
        asm volatile("stmxcsr %0\n\tfnstcw %1\n\tfnstsw %2"
                     : "=m"(fHostMxcsr), "=m"(fHostX87Control), "=m"(fHostX87Status)
                     :
                     : "memory");
        // The flags change no result: raised by the host, they cost no write.
        if ((fHostMxcsr & ~kFlags) != kMxcsr) loadMxcsr(kMxcsr);
        if (fHostX87Control != kX87Control) loadX87Control(kX87Control);
    }

    ~FloatEnvironmentGuard() {
        std::uint16_t x87Status;
        asm volatile("fnstsw %0" : "=m"(x87Status) : : "memory");
        // A flag that the x87 raised can go only with the whole x87
        // environment, and must go before a control word that unmasks it
        // comes back.
        if (((x87Status ^ fHostX87Status) & kFlags) != 0)
            restoreX87(fHostX87Control, fHostX87Status);
        else if (fHostX87Control != kX87Control)
            loadX87Control(fHostX87Control);
        // Loading MXCSR costs less than reading it, when only flags differ.
        loadMxcsr(fHostMxcsr);
    }

    FloatEnvironmentGuard(const FloatEnvironmentGuard&) = delete;
    FloatEnvironmentGuard& operator=(const FloatEnvironmentGuard&) = delete;

private:
    static constexpr std::uint32_t kMxcsr = 0x1F80;
    static constexpr std::uint16_t kX87Control = 0x037F;
    static constexpr std::uint16_t kFlags = 0x3F;  // the six exception flags, in both

    static void loadMxcsr(std::uint32_t mxcsr) { asm volatile("ldmxcsr %0" : : "m"(mxcsr) : "memory"); }
    static void loadX87Control(std::uint16_t control) { asm volatile("fldcw %0" : : "m"(control) : "memory"); }

    [[gnu::noinline, gnu::cold]] static void restoreX87(std::uint16_t control, std::uint16_t status) {
        // fnstenv's layout, also in 64-bit mode; the register stack, its
        // tags and the condition codes stay as our code left them.
        struct {
            std::uint32_t control, status, rest[5];
        } x87;
        asm volatile("fnstenv %0" : "=m"(x87));
        constexpr std::uint32_t kHostStatusBits = 0x80FF;  // flags, stack fault, error summary, busy
        x87.control = (x87.control & 0xFFFF0000u) | control;
        x87.status = (x87.status & ~kHostStatusBits) | (status & kHostStatusBits);
        asm volatile("fldenv %0" : : "m"(x87) : "memory");
    }

    std::uint32_t fHostMxcsr;
    std::uint16_t fHostX87Control;
    std::uint16_t fHostX87Status;
};
