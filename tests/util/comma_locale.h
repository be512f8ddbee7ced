// A locale that writes numbers with a decimal comma, made at test time so
// that no test depends on the locales a machine happens to have: localedef
// builds de_DE.UTF-8 from the locale sources into a private directory, and
// LOCPATH points the C library there.  Tests that must hold under such a
// locale fail, never skip, when it cannot be made.
#pragma once

#include <locale.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/run.h"
#include "tests/support/tempdir.h"

namespace test_locale {

constexpr const char *kCommaLocale = "de_DE.UTF-8";

// The directory that holds the locale, made once per process and removed
// at exit (a TempDir); LOCPATH is set to it in this process (the C library
// reads it at every setlocale).  Empty, with *why telling what went wrong, when the
// locale cannot be made or does not read "1,5" as one and a half.
inline const std::string &comma_locale_dir(std::string *why) {
  struct Made {
    std::unique_ptr<TempDir> tmp;
    std::string dir, why;
    Made() {
      try {
        tmp = std::make_unique<TempDir>("memshade-locale");
      } catch (const std::system_error &e) {
        why = std::string("cannot make a temporary directory: ") + e.what();
        return;
      }
      const std::vector<std::string> cmd = {"localedef", "-i", "de_DE", "-f", "UTF-8", tmp->at(kCommaLocale)};
      RunResult made = run_program(cmd);
      setenv("LOCPATH", tmp->path().c_str(), 1);
      locale_t loc = newlocale(LC_ALL_MASK, kCommaLocale, static_cast<locale_t>(0));
      bool comma = loc && strtod_l("1,5", nullptr, loc) == 1.5;
      if (loc) freelocale(loc);
      if (!comma) {
        why = std::string(loc ? "the locale does not read a decimal comma" : "the locale cannot be loaded") + ";";
        for (const std::string &word : cmd) why += " " + word;
        why += ": " + made.out + made.err + "(localedef exit status " + std::to_string(made.status) + ")";
        tmp.reset();
        return;
      }
      dir = tmp->path();
    }
  };
  static Made made;
  if (why) *why = made.why;
  return made.dir;
}

// Puts the whole process into the comma locale for its scope and back into
// "C" at its end.  ok() holds when the switch is in effect and the C
// library's own strtod reads "1,5" as one and a half, so a test run under
// it proves something; why() says what failed otherwise.
class CommaLocaleScope {
 public:
  CommaLocaleScope() {
    if (comma_locale_dir(&why_).empty()) return;
    if (!setlocale(LC_ALL, kCommaLocale)) {
      why_ = std::string("setlocale(LC_ALL, \"") + kCommaLocale + "\") failed";
      return;
    }
    ok_ = strtod("1,5", nullptr) == 1.5;
    if (!ok_) why_ = "strtod reads no decimal comma under the locale";
  }
  ~CommaLocaleScope() { setlocale(LC_ALL, "C"); }
  CommaLocaleScope(const CommaLocaleScope &) = delete;
  CommaLocaleScope &operator=(const CommaLocaleScope &) = delete;
  bool ok() const { return ok_; }
  const std::string &why() const { return why_; }

 private:
  bool ok_ = false;
  std::string why_;
};

}  // namespace test_locale
