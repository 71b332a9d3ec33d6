// qel-host writing pictures: where it writes, and what it leaves.
#include "tests/host_program/host_program.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

namespace {

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST_F(HostProgram, UnwritableOutputsGetOneLineAndNoOutput) {
    for (const std::string& output : {(fOutDir / "no" / "frame.png").string(), fOutDir.string()})
        expectRefused(run({"render", kTestPlugin, "--size", "8x8", "--output", output}), 1,
                      "cannot write " + output);
}

TEST_F(HostProgram, AFolderItMayNotWriteInGetsOneLineAndNoFile) {
    // Root writes anywhere; without that right from here on, its programs obey the folder's mode.
    if (geteuid() == 0 && prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0)
        GTEST_SKIP() << "root here cannot give up writing anywhere";
    fs::permissions(fOutDir, fs::perms::owner_read | fs::perms::owner_exec);
    const std::string output = (fOutDir / "frame.png").string();
    expectRefused(run({"render", kTestPlugin, "--size", "8x8", "--output", output}), 1,
                  "cannot write " + output + ": Permission denied");
}

TEST_F(HostProgram, ReplacesAFileAndLeavesNothingElse) {
    writeFile((fOutDir / "frame.png").string(), "an older file");
    EXPECT_EQ(decode(render(kTestPlugin, {"--size", "8x8"})), builtInPicture(8, 8, true));
    EXPECT_EQ(namesIn(fOutDir), std::set<std::string>{"frame.png"});
}

// A reader stands at the FIFO before qel-host runs; the picture fits its buffer.
TEST_F(HostProgram, WritesIntoAFifoAndLeavesItAFifo) {
    const std::string png = render(kTestPlugin, {"--size", "8x8"}, "file.png");
    const std::string fifo = (fOutDir / "pipe.png").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const Outcome outcome = run({"render", kTestPlugin, "--size", "8x8", "--output", fifo});
    std::string bytes;
    char buffer[4096];
    for (ssize_t got; (got = read(reader, buffer, sizeof buffer)) > 0;) bytes.append(buffer, got);
    close(reader);
    EXPECT_EQ(outcome.fStatus, 0) << outcome.fErr;
    EXPECT_EQ(outcome.fOut, "wrote " + fifo + "\n");
    EXPECT_EQ(bytes, png);
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
    EXPECT_EQ(namesIn(fOutDir), (std::set<std::string>{"file.png", "pipe.png"}));
}

TEST_F(HostProgram, RefusesASymbolicLinkAndLeavesItAndWhatItNames) {
    const fs::path mine = fDir / "mine.png", absent = fDir / "absent.png";
    writeFile(mine.string(), "someone's file");
    for (const fs::path& target : {mine, absent}) {
        const fs::path link = fOutDir / "frame.png";
        fs::create_symlink(target, link);
        const Outcome outcome = run({"render", kTestPlugin, "--size", "8x8", "--output", link.string()});
        EXPECT_EQ(outcome.fStatus, 1);
        EXPECT_EQ(outcome.fErr, "qel-host: cannot write " + link.string() +
                                    ": it is a symbolic link; name the file it points to\n");
        EXPECT_EQ(fs::read_symlink(link), target);
        EXPECT_EQ(namesIn(fOutDir), std::set<std::string>{"frame.png"});
        fs::remove(link);
    }
    EXPECT_EQ(readFile(mine), "someone's file");
    EXPECT_FALSE(fs::exists(absent));
}

// The name qel-host once wrote under, the output's name and its process id,
// could be known in advance and a link planted there.
TEST_F(HostProgram, ALinkPlantedAtAKnowableTemporaryNameIsNotFollowed) {
    const fs::path mine = fDir / "mine.png";
    writeFile(mine.string(), "someone's file");
    const std::string output = (fOutDir / "frame.png").string();
    const std::string command = "ln -s " + quoted(mine.string()) + " " + quoted(output) +
                                ".tmp$$ && exec " + QEL_HOST_RUNNER + " " +
                                quoted(QEL_HOST_PROGRAM) + " render " + quoted(kTestPlugin) +
                                " --size 8x8 --output " + quoted(output) + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(readFile(mine), "someone's file");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(output)));
    EXPECT_EQ(decode(readFile(output)), builtInPicture(8, 8, true));
    const std::set<std::string> names = namesIn(fOutDir);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names.count("frame.png"), 1u);
}

// Refused before the plug-in is loaded: a library without plugMain would say so.
TEST_F(HostProgram, RefusesAnotherPictureFormatsNameBeforeLoading) {
    for (const char* name : {"frame.jpg", "frame.JPEG", "frame.Bmp", "frame.gif", "frame.tif",
                             "frame.webp", "frame.tga", "frame.ppm"})
        for (const bool every : {false, true}) {
            const std::string output = (fOutDir / name).string();
            std::vector<std::string> args = {"render", QEL_NO_PLUGMAIN, "--output", output};
            if (every) args.push_back("--every");
            const std::string extension = std::string(name).substr(5);
            expectRefused(run(args), 1, "cannot write " + output + ": " + extension +
                                            " names another picture format; qel-host writes "
                                            "PNG only");
        }
}

}  // namespace
