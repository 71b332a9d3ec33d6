// qel-host: runs FreeFrame plug-ins outside a video host.
//
//   qel-host info PLUGIN
//   qel-host render PLUGIN [options]
//
// Exit status: 0 done, 1 the work failed, 2 a bad command line.
// --help or -h, anywhere an option may stand, prints the usage on standard output.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/frame_slots.h"
#include "host/loader.h"
#include "host/picture_io.h"
#include "host/plugin_info.h"
#include "host/test_picture.h"

namespace {

// Printed on standard output for --help or -h, and on standard error when run throws a Failure
// with empty text, as it does when no command is given.
const char kUsage[] =
    "usage: qel-host info PLUGIN\n"
    "       qel-host render PLUGIN [options]\n"
    "       qel-host --help\n"
    "options of render:\n"
    "  --input FILE         picture to process (PNG, JPEG or BMP); default: the built-in test picture\n"
    "  --size WxH           size of the built-in test picture (default 320x180)\n"
    "  --bits 24|32         frame depth (default 24)\n"
    "  --set NAME=VALUE     set a parameter by name or by index (repeatable)\n"
    "  --frames N           number of frames to run (default 1)\n"
    "  --path PATH          inplace (code 3, default), copy (code 14) or multi (code 16)\n"
    "  --output FILE        PNG to write (default NAME.png in the current folder, NAME being\n"
    "                       the plug-in's name, as in QelAurora1.png)\n"
    "  --every              write every frame, as FILE-0001.png, FILE-0002.png, ...\n";

// Every refusal in this file throws one of these; main catches it, prints fText or the usage when
// it is empty, and exits with fStatus.
struct Failure {
    int fStatus;
    std::string fText;
};

// Status 1 is for work that failed and status 2 for a bad command line, matching the exit statuses
// listed above.
[[noreturn]] void fail(const std::string& text) { throw Failure{1, text}; }
[[noreturn]] void usageError(const std::string& text) { throw Failure{2, text}; }

bool isHelp(const std::string& argument) { return argument == "--help" || argument == "-h"; }

// Loads the library and says initialise; the destructor says deInitialise.
struct OpenPlugin {
    std::unique_ptr<PluginLibrary> fLibrary;
    std::string fName;

    // If fail throws here, the destructor never runs, so FF_DEINITIALISE is not sent to a plug-in
    // that did not initialise, while fLibrary's unique_ptr is still destroyed. The information is
    // read before initialising so that the refusal can name the plug-in.
    explicit OpenPlugin(const std::string& path) {
        std::string error;
        fLibrary = PluginLibrary::open(path, error);
        if (!fLibrary) fail(error);
        const FFWord info = fLibrary->call(FF_GETINFO);
        if (!isRecord(info)) fail(path + " answers no plug-in information");
        fName = fixedText(reinterpret_cast<const PlugInfoStruct*>(info)->pluginName, 16);
        if (fLibrary->call(FF_INITIALISE) != FF_SUCCESS) fail(fName + " refuses to initialise");
    }
    ~OpenPlugin() {
        if (fLibrary) fLibrary->call(FF_DEINITIALISE);
    }
};

// Deinstantiates on every way out.
struct Instance {
    const PluginLibrary& fLibrary;
    FFWord fHandle;
    ~Instance() {
        // A refused instantiate leaves FF_FAIL, and then nothing is deinstantiated. fLibrary is a
        // reference, so the library must outlive this object.
        if (fHandle != FF_FAIL) fLibrary.deInstantiate(fHandle);
    }
};

int info(const OpenPlugin& open) {
    printPluginInfo(*open.fLibrary);
    return 0;
}

enum class FramePath { kInPlace, kCopy, kMulti };

struct RenderOptions {
    std::string fInput;
    int fWidth = 320;
    int fHeight = 180;
    // Set only by --size, so that parseRenderOptions can refuse --size beside --input: the 320x180
    // defaults alone could not tell whether the user asked for a size.
    bool fSizeGiven = false;
    int fBits = 24;
    std::vector<std::string> fSettings;
    long fFrames = 1;
    FramePath fPath = FramePath::kInPlace;
    std::string fOutput;
    bool fEvery = false;
};

// Refuses empty text, trailing characters, overflow and values outside low to high. For example,
// "12x" stops at 'x', and "0" is below 1 for --frames. A sign or leading blanks that strtol
// accepts still pass.
long parseCount(const std::string& text, const char* option, long low, long high) {
    char* pEnd = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &pEnd, 10);
    if (text.empty() || *pEnd != '\0' || errno != 0 || value < low || value > high)
        usageError(std::string(option) + " needs a whole number from " + std::to_string(low) +
                   " to " + std::to_string(high) + ", got \"" + text + "\"");
    return value;
}

// One side of --size; -1 if it is no whole number. Its limits are a picture's.
long long parseSide(const std::string& text) {
    // Only digits pass, so there is no sign or blank. A number too large for long long sets ERANGE
    // and becomes LLONG_MAX, so sizeRefusal calls it too large instead of calling it no number.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return -1;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return errno == 0 ? value : LLONG_MAX;
}

std::string fileName(const std::string& value, const char* option) {
    if (value.empty()) usageError(std::string(option) + " needs a file name, got an empty one");
    return value;
}

struct ValueOption {
    const char* pName;
    void (*take)(RenderOptions& options, const std::string& value);
};

// Both parseRenderOptions and asksForHelp look names up here, so an option added to this table is
// known to both.
const ValueOption kValueOptions[] = {
    {"--input", [](RenderOptions& options, const std::string& value) {
         options.fInput = fileName(value, "--input");
     }},
    {"--size", [](RenderOptions& options, const std::string& value) {
         // For "640x360", x is 3, giving width 640 and height 360. "640x" leaves an empty height,
         // so parseSide returns -1 and the usage error follows.
         const std::size_t x = value.find('x');
         const long long width = x == std::string::npos ? -1 : parseSide(value.substr(0, x));
         const long long height = x == std::string::npos ? -1 : parseSide(value.substr(x + 1));
         if (width < 0 || height < 0)
             usageError("--size needs WIDTHxHEIGHT in whole numbers, got \"" + value + "\"");
         // A well-formed but refused size, such as 0x10 with no pixels, is a failed run with
         // status 1, not a usage error.
         const std::string refusal = sizeRefusal(width, height);
         if (!refusal.empty()) fail("--size " + value + " gives a picture " + refusal);
         options.fWidth = static_cast<int>(width);
         options.fHeight = static_cast<int>(height);
         options.fSizeGiven = true;
     }},
    {"--bits", [](RenderOptions& options, const std::string& value) {
         if (value != "24" && value != "32")
             usageError("--bits must be 24 or 32, got \"" + value + "\"");
         options.fBits = value == "24" ? 24 : 32;
     }},
    {"--set", [](RenderOptions& options, const std::string& value) {
         // Collected only. Names, indices and values are checked by applySetting once the plug-in
         // is instantiated.
         options.fSettings.push_back(value);
     }},
    {"--frames", [](RenderOptions& options, const std::string& value) {
         options.fFrames = parseCount(value, "--frames", 1, 1000000);
     }},
    {"--path", [](RenderOptions& options, const std::string& value) {
         if (value == "inplace") options.fPath = FramePath::kInPlace;
         else if (value == "copy") options.fPath = FramePath::kCopy;
         else if (value == "multi") options.fPath = FramePath::kMulti;
         else usageError("--path must be inplace, copy or multi, got \"" + value + "\"");
     }},
    {"--output", [](RenderOptions& options, const std::string& value) {
         options.fOutput = fileName(value, "--output");
     }},
};

const ValueOption* valueOption(const std::string& name) {
    for (const ValueOption& option : kValueOptions)
        if (name == option.pName) return &option;
    return nullptr;
}

// Whether --help or -h stands where a command, the plug-in or an option may;
// the word after a value option in its own argument is that option's value.
bool asksForHelp(int argc, char** argv) {
    const bool render = argc > 1 && std::string(argv[1]) == "render";
    for (int i = 1; i < argc; ++i) {
        if (isHelp(argv[i])) return true;
        // Render options start at argv[3]. Skipping the word after a value option means "--output
        // -h" names a file "-h" instead of asking for help. A "-h" in the plug-in position still
        // asks for help.
        if (render && i >= 3 && valueOption(argv[i]) != nullptr) ++i;
    }
    return false;
}

RenderOptions parseRenderOptions(int argc, char** argv, int first) {
    RenderOptions options;
    for (int i = first; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.empty() || argument[0] != '-')
            usageError("unexpected argument \"" + argument + "\"");
        // --option=value or --option value.
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        if (name == "--every") {
            if (equals != std::string::npos) usageError("--every takes no value");
            options.fEvery = true;
            continue;
        }
        const ValueOption* pOption = valueOption(name);
        if (pOption == nullptr) usageError("unknown option " + name);
        const bool joined = equals != std::string::npos;
        if (!joined && i + 1 >= argc) usageError(name + " needs a value");
        // The separate form takes the next argument whatever it is, even one beginning with '-'.
        pOption->take(options, joined ? argument.substr(equals + 1) : argv[++i]);
    }
    if (options.fSizeGiven && !options.fInput.empty())
        usageError("--size is for the built-in picture; a picture file keeps its own size");
    return options;
}

// Applies one NAME=VALUE or INDEX=VALUE setting.
void applySetting(const OpenPlugin& open, FFWord instance, const std::string& setting) {
    const PluginLibrary& plugin = *open.fLibrary;
    // The last '=' splits, so a parameter name may contain '=' but a value may not.
    const std::size_t equals = setting.rfind('=');
    if (equals == std::string::npos) usageError("--set needs NAME=VALUE, got \"" + setting + "\"");
    const std::string key = setting.substr(0, equals);
    const std::string text = setting.substr(equals + 1);
    // strtof passes over blanks before a number; those after it go here.
    const std::size_t last = text.find_last_not_of(" \t\n\v\f\r");
    // For example, "0.5 \t" becomes "0.5". Text that is all blanks becomes empty and is refused
    // below as not a number.
    const std::string number = text.substr(0, last == std::string::npos ? 0 : last + 1);
    const std::uint32_t count = plugin.numParameters();

    // count stands for "not found". The name search stops at the first match, so duplicate names
    // resolve to the lowest index.
    std::uint32_t index = count;
    // A key made only of digits is always read as an index, so a parameter whose name is all
    // digits can be set only by its index.
    if (!key.empty() && key.find_first_not_of("0123456789") == std::string::npos) {
        errno = 0;
        const unsigned long number = std::strtoul(key.c_str(), nullptr, 10);
        // For a plug-in with 3 parameters, "3=0.5" fails here because indices run from 0 to 2.
        if (errno != 0 || number >= count)
            fail("no parameter with index " + key + ": " + open.fName + " has " +
                 std::to_string(count) + " parameters");
        index = static_cast<std::uint32_t>(number);
    } else {
        for (std::uint32_t i = 0; i < count && index == count; ++i)
            if (plugin.parameterName(i) == key) index = i;
        if (index == count) fail("no parameter named \"" + key + "\" in " + open.fName);
    }

    const std::string name = std::to_string(index) + " (" + plugin.parameterName(index) + ")";
    char* pEnd = nullptr;
    errno = 0;
    // strtof also accepts "inf", which is then refused as above 1. "nan" is refused by the isnan
    // check.
    const float value = std::strtof(number.c_str(), &pEnd);
    if (number.empty() || *pEnd != '\0' || std::isnan(value))
        fail("value \"" + text + "\" for parameter " + name + " is not a number");
    // An overflow is infinite, so out of range; an underflow keeps its sign, and a
    // negative one (read as -0) is below 0 however near it.
    const bool belowZero = value < 0.0f || (errno == ERANGE && std::signbit(value));
    if (belowZero || value > 1.0f)
        fail("value \"" + text + "\" for parameter " + name + " is outside 0 to 1");
    if (plugin.setParameter(instance, index, value) != FF_SUCCESS)
        fail(open.fName + " refuses " + text + " for parameter " + name);
}

std::string numberedPath(const std::string& output, long frame) {
    char number[24];
    // For frame 7, "out.png" and "out" both give "out-0007.png". Frames past 9999 take more
    // digits, such as "-12345". A name of only ".png" is not shortened.
    std::snprintf(number, sizeof number, "-%04ld", frame);
    const bool png = output.size() > 4 && output.compare(output.size() - 4, 4, ".png") == 0;
    return (png ? output.substr(0, output.size() - 4) : output) + number + ".png";
}

void save(const std::string& path, const Picture& picture) {
    std::string error;
    if (!writePng(path, picture, error)) fail(error);
    std::printf("wrote %s\n", path.c_str());
}

int render(const OpenPlugin& open, const RenderOptions& options) {
    const PluginLibrary& plugin = *open.fLibrary;
    const int bytesPerPixel = options.fBits / 8;
    // Capability 1 is asked for 24-bit frames and 2 for 32-bit frames. A zero answer stops the run
    // before any picture is read.
    if (plugin.pluginCaps(options.fBits == 24 ? 1 : 2) == 0)
        fail(open.fName + " does not take " + std::to_string(options.fBits) + "-bit frames");

    Picture source;
    if (!options.fInput.empty()) {
        std::string error;
        if (!readPicture(options.fInput, bytesPerPixel, source, error)) fail(error);
    } else {
        // For the built-in picture only the size is set here; its pixels are drawn after
        // instantiation.
        source.fWidth = options.fWidth;
        source.fHeight = options.fHeight;
        source.fBytesPerPixel = bytesPerPixel;
    }
    const std::string size = std::to_string(source.fWidth) + "x" + std::to_string(source.fHeight);

    // Declared before the instance so that they outlive it: after a code-16
    // render the instance's descriptor names these slots.
    Picture result{source.fWidth, source.fHeight, bytesPerPixel, {}};
    // The copy and multi paths read this buffer, so the plug-in never writes into source, which
    // every frame restarts from.
    std::vector<std::uint8_t> input;
    FrameSlotStruct inSlot = frameSlot(nullptr, source.fWidth, source.fHeight, bytesPerPixel);
    FrameSlotStruct outSlot = inSlot;
    // The slots are passed by address, so filling their pData once the buffers are sized later
    // needs no new descriptor.
    MultiFrameStruct multi = oneSlotDescriptor(&inSlot, &outSlot);

    Instance instance{plugin, plugin.instantiate(static_cast<std::uint32_t>(source.fWidth),
                                                 static_cast<std::uint32_t>(source.fHeight),
                                                 options.fBits == 24 ? FF_DEPTH_24 : FF_DEPTH_32)};
    if (instance.fHandle == FF_FAIL)
        fail(open.fName + " refuses " + size + " frames at " + std::to_string(options.fBits) + " bits");
    // Settings are applied in command-line order, so a later --set of the same parameter wins. A
    // refused setting throws, and the Instance destructor still deinstantiates.
    for (const std::string& setting : options.fSettings) applySetting(open, instance.fHandle, setting);

    // The built-in picture is drawn only once the plug-in has taken its size.
    if (options.fInput.empty())
        source.fPixels = makeTestPicture(source.fWidth, source.fHeight, bytesPerPixel);
    // Sized only now, because the built-in picture's pixels exist only from this point.
    result.fPixels.assign(source.fPixels.size(), 0);
    input.assign(source.fPixels.size(), 0);
    inSlot.pData = input.data();
    outSlot.pData = result.fPixels.data();
    // The one input frame for processFrameCopy, with the result buffer as its output.
    void* inputs[1] = {input.data()};
    const std::string output = options.fOutput.empty() ? open.fName + ".png" : options.fOutput;

    // Every frame starts from the source picture, as a still camera would give it.
    for (long frame = 1; frame <= options.fFrames; ++frame) {
        FFWord status;
        const char* pCall;
        switch (options.fPath) {
        case FramePath::kInPlace: {
            // The result is reset to the source on each frame, so the plug-in always works on an
            // unchanged frame and the result holds only the latest frame's output.
            std::copy(source.fPixels.begin(), source.fPixels.end(), result.fPixels.begin());
            status = plugin.processFrame(instance.fHandle, result.fPixels.data());
            pCall = "processFrame";
            break;
        }
        case FramePath::kCopy: {
            std::copy(source.fPixels.begin(), source.fPixels.end(), input.begin());
            ProcessFrameCopyStruct copy{1, inputs, result.fPixels.data()};
            status = plugin.processFrameCopy(instance.fHandle, copy);
            pCall = "processFrameCopy";
            break;
        }
        default: {
            std::copy(source.fPixels.begin(), source.fPixels.end(), input.begin());
            status = plugin.processMultiFrame(instance.fHandle, &multi);
            pCall = "the multi-frame render (code 16)";
            break;
        }
        }
        // Any answer other than FF_SUCCESS ends the run with status 1. Frames already written by
        // --every stay on disk.
        if (status != FF_SUCCESS)
            fail(open.fName + " failed frame " + std::to_string(frame) + " in " + pCall);
        if (options.fEvery) save(numberedPath(output, frame), result);
    }
    // Without --every, only the last frame's result is written, once all frames have run.
    if (!options.fEvery) save(output, result);
    return 0;
}

int run(int argc, char** argv) {
    if (argc < 2) usageError("");
    // Help is checked before the command is validated, so "qel-host foo -h" prints the usage
    // instead of refusing foo.
    if (asksForHelp(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const std::string command = argv[1];
    if (command != "info" && command != "render") usageError("unknown command " + command);
    // An empty plug-in argument is refused here, before any library is opened.
    if (argc < 3 || argv[2][0] == '\0') usageError(command + " needs the plug-in library to load");
    if (command == "info" && argc > 3) usageError("info takes the plug-in alone");
    RenderOptions options;
    // For info, options keep their defaults, so fOutput is empty and the output name check below
    // has an empty name.
    if (command == "render") options = parseRenderOptions(argc, argv, 3);
    // Refused before the plug-in is loaded: nothing is rendered for a name we would not write.
    const std::string refusal = outputNameRefusal(options.fOutput);
    if (!refusal.empty()) fail(refusal);
    const OpenPlugin plugin(argv[2]);
    // The plug-in is deinitialised when run returns or throws. The Instance inside render is
    // destroyed first, so deinstantiation comes before deinitialisation.
    return command == "info" ? info(plugin) : render(plugin, options);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const Failure& failure) {
        if (!failure.fText.empty()) std::fprintf(stderr, "qel-host: %s\n", failure.fText.c_str());
        if (failure.fText.empty()) std::fputs(kUsage, stderr);
        return failure.fStatus;
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "qel-host: %s\n", exception.what());
        return 1;
    }
}
