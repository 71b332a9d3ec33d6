// qel-host end to end: identity, rendering, parameters and the command line.
#include "tests/host_program/host_program.h"

namespace {

// Runs the program from another folder for as long as it lives.
struct InFolder {
    // Changes the working folder for its own lifetime and restores the previous one in its
    // destructor, also when a failed assertion leaves the scope early.
    explicit InFolder(const fs::path& folder) : fBefore(fs::current_path()) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(fBefore); }
    fs::path fBefore;
};

TEST_F(HostProgram, InfoOfTheTestPlugin) {
    const Outcome outcome = run({"info", kTestPlugin});
    ASSERT_EQ(outcome.fStatus, 0) << outcome.fErr;
    // Each piece is matched as a substring of standard output, so its order there is not checked;
    // a piece without a closing newline, such as the one for index 15, need not end its line.
    for (const char* line : {
             "unique ID:       qtst\n",
             "name:            QelTestInvert\n",
             "type:            0 (effect)\n",
             "API version:     1.0\n",
             "plug-in version: 3.1\n",
             "description:     Test plug-in: inverts its input\n",
             "about:           QelTestInvert - Version 3.x - for the framework's tests only\n",
             "   0      0  16-bit video\n",
             "  15      3  copy or in-place preference",
             "  17      2\n",
             "  21  65535\n",
             "parameters: 3\n",
             "      0  Level              10  0.53      0.530000\n",
             "      2  FX Amount          10  1         1.000000\n",
         })
        EXPECT_TRUE(contains(outcome.fOut, line)) << line << "\nin\n" << outcome.fOut;
    EXPECT_FALSE(contains(outcome.fOut, "  22 "));
    EXPECT_EQ(outcome.fErr, "");
}

TEST_F(HostProgram, InfoOfCataloguePlugins) {
    struct Case {
        const char* name;
        std::vector<const char*> lines;
    };
    const Case cases[] = {
        {"QelAurora1",
         {"unique ID:       vd4a\n", "plug-in version: 3.879\n",
          "description:     Adds plasma effect onto input - variation 1\n",
          "about:           QelAurora1 - Version 3.x - ", "parameters: 12\n",
          "     10  FX Amount          10  0.16      0.160000\n",
          "     11  Limit              10  0         0.000000\n"}},
        {"QelAuroraStorm1",
         {"unique ID:       vd4f\n", "plug-in version: 3.922\n",
          "description:     Adds a very dynamic plasma noise effect onto input - variation 1\n",
          "about:           QelAuroraStorm1 - Version 3.x - ", "parameters: 13\n",
          "     11  Blend              10  0.73      0.730000\n",
          "     12  Bleed              10  0.18      0.180000\n"}},
    };
    int found = 0;
    for (const Case& c : cases) {
        // A case whose library is not built is passed over rather than failed.
        if (!fs::exists(pluginPath(c.name))) continue;
        ++found;
        const Outcome outcome = run({"info", pluginPath(c.name)});
        ASSERT_EQ(outcome.fStatus, 0) << outcome.fErr;
        for (const char* line : c.lines)
            EXPECT_TRUE(contains(outcome.fOut, line)) << c.name << ": " << line << "\nin\n" << outcome.fOut;
    }
    // Skipping comes after the loop, so the checks of any plug-in that was built still count; only
    // a run with none of them built is reported as skipped.
    if (found == 0) GTEST_SKIP() << "no plasma or plasma-noise plug-in built yet";
}

TEST_F(HostProgram, RendersTheBuiltInPicture) {
    // The test plug-in at full amount gives the inverted picture.
    const std::string png = render(kTestPlugin, {"--size", "40x24"});
    // decode turns the PNG back into RGB bytes, which are compared against the built-in picture at
    // the same 40 x 24 size with every byte inverted.
    EXPECT_EQ(decode(png), builtInPicture(40, 24, true));
}

// In-place, copy and multi-frame processing must give byte-identical PNGs for the test plug-in and
// for each catalogue plug-in that is built, at 24 and 32 bits, rendering three frames of 37 x 21.
TEST_F(HostProgram, TheThreePathsGiveIdenticalFrames) {
    std::vector<std::string> plugins = {kTestPlugin};
    for (const char* name : {"QelAurora1", "QelAuroraStorm1"})
        if (fs::exists(pluginPath(name))) plugins.push_back(pluginPath(name));
    for (const std::string& plugin : plugins)
        for (const char* bits : {"24", "32"}) {
            std::string first;
            for (const char* path : {"inplace", "copy", "multi"}) {
                SCOPED_TRACE(plugin + " " + bits + " " + path);
                const std::string png =
                    render(plugin, {"--size", "37x21", "--bits", bits, "--frames", "3", "--path", path});
                ASSERT_FALSE(png.empty());
                // The in-place render, first in the list, becomes the reference, and each later
                // path is compared with it.
                if (first.empty()) first = png;
                EXPECT_EQ(png, first);
            }
        }
}

TEST_F(HostProgram, EveryFrameAsNumberedFiles) {
    // A plain three-frame render gives the reference for the last numbered file.
    const std::string last = render(kTestPlugin, {"--size", "8x8", "--frames", "3"}, "last.png");
    const std::string output = (fOutDir / "clip.png").string();
    // With --every, each frame is written under the output name with a four-digit number counted
    // from 1 before the extension, and the bare output name itself is not written.
    const Outcome outcome = run({"render", kTestPlugin, "--size", "8x8", "--frames", "3", "--every",
                                 "--output", output});
    ASSERT_EQ(outcome.fStatus, 0) << outcome.fErr;
    for (const char* name : {"clip-0001.png", "clip-0002.png", "clip-0003.png"})
        EXPECT_TRUE(contains(outcome.fOut, (fOutDir / name).string())) << outcome.fOut;
    EXPECT_EQ(readFile(fOutDir / "clip-0003.png"), last);
    EXPECT_FALSE(fs::exists(output));
}

TEST_F(HostProgram, SetsParametersByNameAndByIndex) {
    // Parameter 2 is FX Amount; at 0 the plug-in must leave the built-in picture unchanged,
    // whether the parameter is named or given by index.
    const std::vector<std::uint8_t> picture = builtInPicture(16, 10, false);
    EXPECT_EQ(decode(render(kTestPlugin, {"--size", "16x10", "--set", "FX Amount=0"})), picture);
    EXPECT_EQ(decode(render(kTestPlugin, {"--size", "16x10", "--set", "2=0"})), picture);
    const std::string byName = render(kTestPlugin, {"--size", "16x10", "--set", "FX Amount=0.5"});
    const std::string byIndex = render(kTestPlugin, {"--size", "16x10", "--set", "2=0.5"});
    EXPECT_EQ(byName, byIndex);
    // Whitespace around the value is accepted, and 0x1p-1 is the hexadecimal form of 0.5, so both
    // give the same bytes as 2=0.5.
    EXPECT_EQ(render(kTestPlugin, {"--size", "16x10", "--set", "2= 0.5\t"}), byIndex);
    EXPECT_EQ(render(kTestPlugin, {"--size", "16x10", "--set", "2=0x1p-1"}), byIndex);
    // Too small for a float but within 0 to 1: the nearest float, 0.
    EXPECT_EQ(decode(render(kTestPlugin, {"--size", "16x10", "--set", "2=1e-400"})), picture);
    // At 0.5 the result must differ from both the unchanged and the fully inverted picture.
    EXPECT_NE(decode(byName), picture);
    EXPECT_NE(decode(byName), builtInPicture(16, 10, true));
}

TEST_F(HostProgram, OptionsTakeTheirValueJoinedOrApart) {
    // The joined --name=value forms must render the same bytes as the separated ones; in --set=FX
    // Amount=0.5 only the first = ends the option name.
    const std::vector<std::string> apart = {"--size", "16x10", "--bits", "32", "--set", "FX Amount=0.5",
                                            "--frames", "2", "--path", "copy"};
    const std::string expected = render(kTestPlugin, apart, "apart.png");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(render(kTestPlugin, {"--size=16x10", "--bits=32", "--set=FX Amount=0.5", "--frames=2",
                                   "--path=copy"}), expected);

    const std::string output = (fOutDir / "joined.png").string();
    // The PNG just written serves as --input, read from the output folder, and the joined and
    // separated forms must again agree.
    const Outcome joined = run({"render", kTestPlugin, "--input=" + (fOutDir / "apart.png").string(),
                                "--bits=32", "--set=FX Amount=0.5", "--output=" + output});
    ASSERT_EQ(joined.fStatus, 0) << joined.fErr;
    EXPECT_EQ(readFile(output), render(kTestPlugin, {"--input", (fOutDir / "apart.png").string(), "--bits",
                                                     "32", "--set", "FX Amount=0.5"}));
}

TEST_F(HostProgram, TheDefaultOutputIsThePluginsNameInTheCurrentFolder) {
    // InFolder lives only inside the lambda, so the working folder is restored before the
    // assertions run and before TearDown removes the temporary folder.
    const Outcome outcome = [&] {
        const InFolder inOutput(fOutDir);
        return run({"render", kTestPlugin, "--size", "8x8"});
    }();
    ASSERT_EQ(outcome.fStatus, 0) << outcome.fErr;
    // The default name is printed without a folder, relative to the working folder the program ran
    // in.
    EXPECT_EQ(outcome.fOut, "wrote QelTestInvert.png\n");
    EXPECT_EQ(decode(readFile(fOutDir / "QelTestInvert.png")), builtInPicture(8, 8, true));
    // The usage text must document the default name as well.
    EXPECT_TRUE(contains(run({"--help"}).fOut, "(default NAME.png in the current folder, NAME being\n"
                                               "                       the plug-in's name"));
}

TEST_F(HostProgram, HelpPrintsTheUsageOnStandardOutput) {
    // A help flag wins wherever it stands: after a plug-in, after an unknown option and an invalid
    // --bits, and even with --output left without a value; every case exits 0, prints the usage on
    // standard output and writes nothing.
    const std::vector<std::string> asks[] = {
        {"--help"},
        {"-h"},
        {"info", "--help"},
        {"render", kTestPlugin, "--help"},
        {"info", kTestPlugin, "-h"},
        {"render", kTestPlugin, "--size", "8x8", "--bogus", "--bits=16", "-h", "--output"},
    };
    for (const std::vector<std::string>& args : asks) {
        const Outcome outcome = run(args);
        // args.back() identifies which case failed.
        EXPECT_EQ(outcome.fStatus, 0) << args.back();
        EXPECT_EQ(outcome.fOut.rfind("usage: qel-host info PLUGIN\n", 0), 0u) << outcome.fOut;
        EXPECT_TRUE(contains(outcome.fOut, "  --every ")) << outcome.fOut;
        EXPECT_EQ(outcome.fErr, "");
    }
    EXPECT_TRUE(fs::is_empty(fOutDir));

    // With nothing to do, the usage is the complaint.
    const Outcome bare = run({});
    // Without arguments, the exit status is 2 and standard error carries exactly the usage that
    // --help prints.
    EXPECT_EQ(bare.fStatus, 2);
    EXPECT_EQ(bare.fOut, "");
    EXPECT_EQ(bare.fErr, run({"--help"}).fOut);
}

TEST_F(HostProgram, BadCommandLinesGetOneLineAndNoOutput) {
    const std::string text = (fDir / "notes.txt").string();
    // A text file that is neither a picture nor a library, made in the temporary folder outside
    // the output folder.
    std::ofstream(text) << "not a picture, not a library\n";
    const std::string output = (fOutDir / "frame.png").string();
    // In these cases, status 1 marks a plug-in that cannot be used or a value that is wrong for
    // it, and status 2 a malformed command line; 8193x8192 is refused even though both sides are
    // within 16384, so the limit is not on the sides alone.
    const RefusalCase cases[] = {
        {{"render", text}, 1, "cannot load " + text},
        {{"info", QEL_NO_PLUGMAIN}, 1, std::string(QEL_NO_PLUGMAIN) + " has no plugMain"},
        {{"render", kTestPlugin, "--size", "20000x20000"}, 1,
         "--size 20000x20000 gives a picture larger than qel-host takes (16384 pixels on a side"},
        {{"render", kTestPlugin, "--size", "8193x8192"}, 1, "--size 8193x8192 gives a picture larger"},
        {{"render", kTestPlugin, "--size", "0x0"}, 1, "--size 0x0 gives a picture with no pixels"},
        {{"render", kTestPlugin, "--size", "20x"}, 2, "--size needs WIDTHxHEIGHT in whole numbers"},
        {{"render", kTestPlugin, "--bits", "16"}, 2, "--bits must be 24 or 32"},
        {{"render", kTestPlugin, "--set", "Volume=1"}, 1, "no parameter named \"Volume\" in QelTestInvert"},
        {{"render", kTestPlugin, "--set", "3=1"}, 1, "no parameter with index 3: QelTestInvert has 3"},
        {{"render", kTestPlugin, "--set", "FX Amount=half"}, 1,
         "value \"half\" for parameter 2 (FX Amount) is not a number"},
        {{"render", kTestPlugin, "--set", "1=nan"}, 1, "is not a number"},
        {{"render", kTestPlugin, "--set", "1= "}, 1, "value \" \" for parameter 1 (Mix) is not a number"},
        {{"render", kTestPlugin, "--set", "FX Amount=0x10"}, 1,
         "value \"0x10\" for parameter 2 (FX Amount) is outside 0 to 1"},
        {{"render", kTestPlugin, "--set", "1=-5"}, 1, "value \"-5\" for parameter 1 (Mix) is outside 0 to 1"},
        // Past a float's range, or its infinities: out of range all the same.
        {{"render", kTestPlugin, "--set", "0=1e308"}, 1,
         "value \"1e308\" for parameter 0 (Level) is outside 0 to 1"},
        {{"render", kTestPlugin, "--set", "0=1e39"}, 1, "is outside 0 to 1"},
        {{"render", kTestPlugin, "--set", "0=-1e308"}, 1, "is outside 0 to 1"},
        {{"render", kTestPlugin, "--set", "0=0x1p200"}, 1, "is outside 0 to 1"},
        {{"render", kTestPlugin, "--set", "0=inf"}, 1,
         "value \"inf\" for parameter 0 (Level) is outside 0 to 1"},
        {{"render", kTestPlugin, "--set", "0=-Infinity"}, 1, "is outside 0 to 1"},
        // Below 0 however near, though a float reads it as -0.
        {{"render", kTestPlugin, "--set", "0=-1e-400"}, 1,
         "value \"-1e-400\" for parameter 0 (Level) is outside 0 to 1"},
        {{"render", kTestPlugin, "--set", "0=-0x1p-200"}, 1, "is outside 0 to 1"},
        {{"render", kTestPlugin, "--set", "0=-nan"}, 1, "is not a number"},
        {{"render", kTestPlugin, "--set", "0=1e"}, 1, "is not a number"},
        // The command line itself.
        {{"render"}, 2, "render needs the plug-in library to load"},
        {{"info"}, 2, "info needs the plug-in library to load"},
        {{"info", ""}, 2, "info needs the plug-in library to load"},
        {{"draw", kTestPlugin}, 2, "unknown command draw"},
        {{"info", kTestPlugin, "--size", "8x8"}, 2, "info takes the plug-in alone"},
        {{"render", kTestPlugin, "--input", ""}, 2, "--input needs a file name, got an empty one"},
        {{"render", kTestPlugin, "--input="}, 2, "--input needs a file name"},
        {{"render", kTestPlugin, "--output", ""}, 2, "--output needs a file name, got an empty one"},
        {{"render", kTestPlugin, "--output="}, 2, "--output needs a file name"},
        {{"render", kTestPlugin, "--bogus"}, 2, "unknown option --bogus"},
        {{"render", kTestPlugin, "--bogus=1"}, 2, "unknown option --bogus"},
        {{"render", kTestPlugin, "-x"}, 2, "unknown option -x"},
        {{"render", kTestPlugin, "--every=1"}, 2, "--every takes no value"},
        {{"render", kTestPlugin, "--frames"}, 2, "--frames needs a value"},
        {{"render", kTestPlugin, "--frames=0"}, 2, "--frames needs a whole number from 1 to 1000000"},
        {{"render", kTestPlugin, "--size=8x8", "--input=" + text}, 2, "--size is for the built-in picture"},
        {{"render", kTestPlugin, "frame.png"}, 2, "unexpected argument \"frame.png\""},
    };
    // A default-named output would land in the output folder too.
    const InFolder inOutput(fOutDir);
    for (const RefusalCase& c : cases) {
        std::vector<std::string> args = c.args;
        // Ahead of the options, so that each case's last word stays last.
        if (args[0] == "render" && args.size() > 1) args.insert(args.begin() + 2, {"--output", output});
        // Besides the status and message, nothing may appear in the output folder, which is also
        // the working folder here.
        expectRefused(run(args), c.status, c.message);
    }
}

TEST_F(HostProgram, RefusalsOfThePlugin) {
    const std::string output = (fOutDir / "frame.png").string();
    // The refusing plug-in turns down 32-bit frames and a 5000 x 2 frame, and the host reports
    // each refusal in one exact line with status 1.
    const Outcome deep = run({"render", QEL_REFUSING_PLUGIN, "--bits", "32", "--output", output});
    EXPECT_EQ(deep.fStatus, 1);
    EXPECT_EQ(deep.fErr, "qel-host: QelRefusing does not take 32-bit frames\n");
    const Outcome wide = run({"render", QEL_REFUSING_PLUGIN, "--size", "5000x2", "--output", output});
    EXPECT_EQ(wide.fStatus, 1);
    EXPECT_EQ(wide.fErr, "qel-host: QelRefusing refuses 5000x2 frames at 24 bits\n");

    // Its message-box line passes through, then the host says what failed.
    for (const char* path : {"inplace", "copy", "multi"}) {
        // On each of the three paths, the plug-in's own error line comes first on standard error,
        // then the host's line naming frame 1; only the start of standard error is checked.
        const Outcome frame = run({"render", QEL_REFUSING_PLUGIN, "--path", path, "--output", output});
        EXPECT_EQ(frame.fStatus, 1);
        EXPECT_EQ(frame.fErr.rfind("Refusing Error: no frame today\n"
                                   "qel-host: QelRefusing failed frame 1 in ", 0), 0u)
            << frame.fErr;
    }
    // None of these refusals may leave a file in the output folder.
    EXPECT_TRUE(fs::is_empty(fOutDir));
}

}  // namespace
