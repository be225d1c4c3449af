// Runs zel-selfcheck as a user would and checks its exit code and lines.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The code stays at -1 when the program could not be started or was ended by a signal, which no
// expected exit code matches.
struct ToolRun {
  int code = -1;
  std::vector<std::string> lines;
};

// Standard error is joined to standard output, so error lines and results arrive in one list.
// pclose waits for the program and returns a wait status, which must be unpacked to get the exit
// code. Splitting drops the newlines, and a program that prints nothing gives an empty list, so
// callers check the size before taking a line.
ToolRun selfcheck(const std::string &args) {
  const std::string command = std::string(ZEL_BINARY_DIR) + "/zel-selfcheck " + args + " 2>&1";
  ToolRun run;
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  const int status = pclose(pipe);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) run.lines.push_back(line);
  return run;
}

const std::string kTestModules = ZEL_TEST_MODULE_DIR;

TEST(ZelSelfcheck, TheBuiltModuleActivatesEveryServerAndDescribesEachHandlersInstance) {
  const ToolRun run = selfcheck("");
  ASSERT_GE(run.lines.size(), 2u);
  EXPECT_EQ(run.code, 0) << run.lines.back();
  // The last line is the summary and the others are one per server, so five lines mean four
  // servers. The summary must state that same number, which avoids a fixed count that changes with
  // the module.
  const std::size_t servers = run.lines.size() - 1;
  EXPECT_EQ(run.lines.back(), "zel-selfcheck: " + std::to_string(servers) + " servers, 0 failed");
  for (std::size_t k = 0; k < servers; ++k) {
    const std::string &line = run.lines[k];
    EXPECT_NE(line.find(" ZEL_"), std::string::npos) << line;
    EXPECT_NE(line.find(": activate 0"), std::string::npos) << line;
    if (line.find("Handler ") != std::string::npos) {
      EXPECT_NE(line.find(", instance \"ZEL_"), std::string::npos) << line;
    } else {
      EXPECT_NE(line.find(", panel "), std::string::npos) << line;
    }
  }
  EXPECT_EQ(run.lines[0].rfind("ShaderHandler ZEL_Vireon: activate 0, instance \"ZEL_Vireon V1.30B", 0), 0u)
      << run.lines[0];
}

TEST(ZelSelfcheck, ANonZeroActivateResultFailsTheCheck) {
  // A server that refuses does not end the check: its result of 2 is printed, the summary still
  // follows, and the exit code becomes 1.
  const ToolRun run = selfcheck("--module " + kTestModules + "/counting.so");
  EXPECT_EQ(run.code, 1);
  const std::vector<std::string> expected = {
      "ShaderHandler TestShader: activate 0",
      "PixelFilterHandler TestFilter: activate 0",
      "CustomObjHandler TestRefuses: activate 2",
      "zel-selfcheck: 3 servers, 1 failed",
  };
  EXPECT_EQ(run.lines, expected);
}

TEST(ZelSelfcheck, ErrorsAreOneLineAndANonZeroCode) {
  struct Case {
    std::string args;
    std::string line;
  };
  // The expected lines are prefixes, as the text after "cannot load the module: " comes from the
  // system. These failures exit with 2, apart from the 1 for a server that fails.
  const Case cases[] = {
      {"--module " + kTestModules + "/bad_sync.so",
       "zel-selfcheck: " + kTestModules + "/bad_sync.so: synchronisation word 0x19941204, expected 0x04121994"},
      {"--module " + kTestModules + "/missing.so",
       "zel-selfcheck: " + kTestModules + "/missing.so: cannot load the module: "},
      {"--bogus", "zel-selfcheck: The following argument was not expected: --bogus"},
      {"--module", "zel-selfcheck: "},
  };
  for (const Case &c : cases) {
    const ToolRun run = selfcheck(c.args);
    EXPECT_EQ(run.code, 2) << c.args;
    ASSERT_EQ(run.lines.size(), 1u) << c.args;
    EXPECT_EQ(run.lines[0].rfind(c.line, 0), 0u) << run.lines[0];
  }
}

TEST(ZelSelfcheck, HelpDescribesTheOptions) {
  const ToolRun run = selfcheck("--help");
  EXPECT_EQ(run.code, 0);
  std::string all;
  // The lines are joined again so that a failure prints the whole help text.
  for (const std::string &line : run.lines) all += line + "\n";
  EXPECT_NE(all.find("Usage: zel-selfcheck"), std::string::npos) << all;
  EXPECT_NE(all.find("--module"), std::string::npos) << all;
}

}  // namespace
