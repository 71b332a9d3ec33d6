/*
 * Parameter values are clamped to 0 to 1, written as display text of at most 15 characters, and
 * scaled to a 0 to 255 amount.
 */
#include <cstdio>
#include <cstring>

#include "framework/identity.h"
#include "framework/numeric.h"

void clampParameters(ParamValue* pParams, std::uint32_t count) {
    // A NaN value fails both comparisons below, so it is left as it is.
    for (std::uint32_t i = 0; i < count; ++i) {
        float& value = pParams[i].value;
        if (value > 1.0f)
            value = 1.0f;
        else if (value < 0.0f)
            value = 0.0f;
    }
}

const char* formatParameterDisplay(ParamValue& param) {
    char text[64];
    const double value = param.value;
    // For example, 0.5 gives "0.500000", 8 characters; only values large enough to need more than
    // 15 characters take the exponent form.
    int length = std::snprintf(text, sizeof text, "%f", value);
    // Past 15 characters the field cannot hold "%f": the exponent form still
    // reads as the value and needs at most 13.
    if (length < 0 || length > 15) length = std::snprintf(text, sizeof text, "%.6e", value);
    // If even the exponent form fails or is too long, the field is left empty, since display holds
    // 15 characters and a terminator.
    if (length < 0 || length > 15) length = 0;
    // Blanking first leaves spaces, not old text, in the bytes after the terminator.
    std::memset(param.display, ' ', sizeof param.display);
    std::memcpy(param.display, text, static_cast<std::size_t>(length));
    param.display[length] = '\0';
    return param.display;
}

std::int32_t amountFromParameter(float value) {
    // 1.0 gives 255, and 0.5 gives 127.5, which truncates to 127; NaN gives 0.
    return truncToInt32(value * 255.0f);
}
