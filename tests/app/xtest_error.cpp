// The viewer's message reporting, in-process: texts from the toolkit's error
// database are used only when their conversions are safe, alert texts never
// overrun their buffer nor the screen, data-load errors carry their text,
// the recoverable warnings show, and unknown codes are fatal.
#include <gtest/gtest.h>

#include <X11/Intrinsic.h>
#include <X11/StringDefs.h>
#include <X11/Xresource.h>

#include <string>

#include "app/memshade.h"

namespace {

class Error : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (ms_toplevel()) return;
    static char prog[] = "memshade";
    static char *argv[] = {prog, nullptr};
    ms_startup(1, argv);
  }

  // Makes the database give this text for the row name.type.
  static void put(const char *key, const char *text) {
    XrmPutStringResource(XtAppGetErrorDatabase(ms_appctx()), key, text);
  }

  // The text the alert box shows.
  static std::string shown() {
    Widget msg = XtNameToWidget(ms_toplevel(), "alertDlg.form.msg");
    if (!msg) return "<no alert>";
    String label = nullptr;
    XtVaGetValues(msg, XtNlabel, &label, nullptr);
    return label ? label : "<no label>";
  }
};

TEST_F(Error, DatabaseTextsOnlyWithSafeConversions) {
  struct Case {
    const char *db;
    const char *want;
  } cases[] = {
      {"no file %s here (100%%)", "no file /x/y here (100%)"},  // accepted
      {"gone", "gone"},                                       // fewer arguments are fine
      {"%s %n", "cannot open file:\n/x/y"},                   // %n: the default text
      {"%s and %s", "cannot open file:\n/x/y"},               // one %s too many
      {"%d files", "cannot open file:\n/x/y"},
      {"%-20s", "cannot open file:\n/x/y"},                   // no flags or widths either
      {"ends in %", "cannot open file:\n/x/y"},
  };
  for (const Case &c : cases) {
    put("warning.fopen", c.db);
    error(-2, "/x/y");
    EXPECT_EQ(std::string(ms_alerttext()), c.want) << c.db;
    EXPECT_EQ(shown(), c.want) << c.db;
  }
}

TEST_F(Error, DataLoadTextsAndTheirLength) {
  // Any positive code is a data-load error whose text is its argument.
  error(3, "f.tab:2(1): wrong number of fields/columns");
  EXPECT_EQ(shown(), "error loading data:\nf.tab:2(1): wrong number of fields/columns");

  // A line wider than an alert is cut in its middle; the whole message goes
  // to the standard error stream.
  std::string longtext(3000, 'x');
  testing::internal::CaptureStderr();
  error(18, longtext.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "memshade: error loading data: " + longtext + "\n");
  std::string got = ms_alerttext();
  EXPECT_EQ(got, "error loading data:\n" + std::string(48, 'x') + "..." + std::string(49, 'x'));
  EXPECT_EQ(shown(), got);

  // Lines that each fit, but more of them than the buffer holds: cut at
  // 1279 characters, never overrun.
  std::string lines;
  for (int i = 0; i < 40; i++) lines += std::string(79, 'a' + i % 26) + "\n";
  testing::internal::CaptureStderr();
  error(18, lines.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // nothing was cut in a line
  got = ms_alerttext();
  EXPECT_EQ(got.size(), 1279u);
  EXPECT_EQ(got, ("error loading data:\n" + lines).substr(0, 1279));
}

// The rows a viewer that goes on shows in the alert, with their arguments.
TEST_F(Error, WarningsTheViewerGoesOnAfter) {
  error(ERR_NOMEMW);
  EXPECT_EQ(shown(), "not enough memory");
  error(ERR_NBSIZE, "1.1 GB", "300.0 MB");
  EXPECT_EQ(shown(),
            "not enough memory for the neighbor matrix:\nit would take 1.1 GB, and 300.0 MB is left;\n"
            "the graph is turned off (fewer neighbors need less)");
  error(ERR_OVERWRITE, "a.cls");
  EXPECT_EQ(shown(), "would overwrite an input file:\na.cls\n(nothing is written)");
  error(ERR_CLUSTERS, "many.cls", "1001", "1000");
  EXPECT_EQ(shown(), "file many.cls:\n1001 clusters, more than the 1000 a map can show");
}

TEST_F(Error, CodesBeyondTheTableAreFatal) {
  EXPECT_EXIT(error(ERR_LAST - 1), ::testing::ExitedWithCode(1), "unknown error");
  EXPECT_EXIT(error(-1000), ::testing::ExitedWithCode(1), "unknown error");
  EXPECT_EXIT(error(-1), ::testing::ExitedWithCode(1), "not enough memory");
}

}  // namespace
