// The viewer's command line before any display: --help and --version print
// and exit 0, an unknown option is a usage error (exit 2) and not a file
// name, and a display that cannot be opened is named in the message.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/support/run.h"

namespace {

constexpr const char *kViewer = MS_BINARY_DIR "/memshade";
// No display to be had: DISPLAY empty.
const RunOptions kNoDisplay = {"", {"DISPLAY="}, "", false};

RunResult viewer(const std::vector<std::string> &args, const RunOptions &o = kNoDisplay) {
  std::vector<std::string> argv = {kViewer};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, o);
}

TEST(Usage, HelpAndVersionPrintAndExitBeforeAnyDisplay) {
  for (const char *help : {"--help", "-help"}) {
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{help}, {"-geometry", "300x200", "-xrm", "*showLegend: False", help, "x.cls"}}) {
      RunResult r = viewer(args);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(r.err.empty()) << r.err;
      for (const char *part : {"Usage: memshade [TOOLKIT-OPTION]... [DESCRIPTION-FILE [DATA-FILE]]", "-display",
                               "-geometry", "-xrm", "Load Cluster Set...", "BackSpace", "--version", "memshade(1)"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part << " missing from\n" << r.out;
    }
  }
  RunResult r = viewer({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(std::regex_match(r.out, std::regex("memshade [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << r.out;
}

// What follows a toolkit option that takes a value is that value, and
// what follows "--" is a file name, never an option.
TEST(Usage, UnknownOptionsAreUsageErrors) {
  for (const std::vector<std::string> &args : {std::vector<std::string>{"--bogus"},
                                               {"-z", "x.cls"},
                                               {"x.cls", "-geometry", "10x10", "-q"},
                                               {"-h"}}) {
    RunResult r = viewer(args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_NE(r.err.find("unknown option '"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("memshade --help"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"-xrm", "--help"}, {"--", "-z.cls"}, {"x.cls", "--", "--help"}}) {
    RunResult r = viewer(args);
    EXPECT_EQ(r.status, 1) << args[0] << " " << args[1] << ": " << r.err;  // no display, but no usage error
    EXPECT_EQ(r.err.find("unknown option"), std::string::npos) << r.err;
  }
}

TEST(Usage, NoDisplayNamesTheDisplayAndHowToGiveOne) {
  RunResult unset = viewer({"x.cls"});
  EXPECT_EQ(unset.status, 1);
  EXPECT_NE(unset.err.find("DISPLAY"), std::string::npos) << unset.err;
  EXPECT_NE(unset.err.find("-display"), std::string::npos) << unset.err;

  RunResult named = viewer({"-display", ":64999"});
  EXPECT_EQ(named.status, 1);
  EXPECT_NE(named.err.find("\":64999\""), std::string::npos) << named.err;
  EXPECT_NE(named.err.find("-display"), std::string::npos) << named.err;

  RunOptions elsewhere{"", {"DISPLAY=:64998"}, "", false};
  RunResult env = viewer({}, elsewhere);
  EXPECT_EQ(env.status, 1);
  EXPECT_NE(env.err.find("\":64998\""), std::string::npos) << env.err;
  EXPECT_NE(env.err.find("DISPLAY"), std::string::npos) << env.err;
}

}  // namespace
