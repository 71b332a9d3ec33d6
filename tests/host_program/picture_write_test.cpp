// qel-host writing pictures: where it writes, and what it leaves.
#include "tests/host_program/host_program.h"

namespace {

TEST_F(HostProgram, UnwritableOutputsGetOneLineAndNoOutput) {
    for (const std::string& output : {(fOutDir / "no" / "frame.png").string(), fOutDir.string()})
        expectRefused(run({"render", kTestPlugin, "--size", "8x8", "--output", output}), 1,
                      "cannot write " + output);
}

}  // namespace
