// The viewer's message reporting, in-process: texts from the toolkit's error
// database are used only when their conversions are safe, alert texts never
// overrun their buffer, data-load errors carry their text, and unknown codes
// are fatal.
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

  // A text longer than the buffer is cut at 1279 characters, never overrun.
  std::string longtext(3000, 'x');
  error(18, longtext.c_str());
  std::string got = ms_alerttext();
  EXPECT_EQ(got.size(), 1279u);
  EXPECT_EQ(got, "error loading data:\n" + longtext.substr(0, 1279 - 20));
  EXPECT_EQ(shown(), got);
}

TEST_F(Error, CodesBeyondTheTableAreFatal) {
  EXPECT_EXIT(error(-20), ::testing::ExitedWithCode(1), "unknown error");
  EXPECT_EXIT(error(-1), ::testing::ExitedWithCode(1), "not enough memory");
}

}  // namespace
