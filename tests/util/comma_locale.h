// A locale that writes numbers with a decimal comma, made at test time so
// that no test depends on the locales a machine happens to have: localedef
// builds de_DE.UTF-8 from the locale sources into a private directory, and
// LOCPATH points the C library there.  Tests that must hold under such a
// locale fail, never skip, when it cannot be made.
#pragma once

#include <locale.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace test_locale {

constexpr const char *kCommaLocale = "de_DE.UTF-8";

// The directory that holds the locale, made once per process and removed
// at exit; LOCPATH is set to it in this process (the C library reads it at
// every setlocale).  Empty, with *why telling what went wrong, when the
// locale cannot be made or does not read "1,5" as one and a half.
inline const std::string &comma_locale_dir(std::string *why) {
  struct Made {
    std::string dir, why;
    Made() {
      char tmpl[] = "/tmp/memshade-locale-XXXXXX";
      if (!mkdtemp(tmpl)) {
        why = "cannot make a temporary directory";
        return;
      }
      std::string cmd = std::string("localedef -i de_DE -f UTF-8 '") + tmpl + "/" + kCommaLocale + "' 2>&1";
      std::string out;
      if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        int st = pclose(p);
        if (st != 0) out += "(localedef exit status " + std::to_string(st) + ")";
      } else {
        out = "cannot run localedef";
      }
      setenv("LOCPATH", tmpl, 1);
      locale_t loc = newlocale(LC_ALL_MASK, kCommaLocale, static_cast<locale_t>(0));
      bool comma = loc && strtod_l("1,5", nullptr, loc) == 1.5;
      if (loc) freelocale(loc);
      if (!comma) {
        why = std::string(loc ? "the locale does not read a decimal comma" : "the locale cannot be loaded") +
              "; " + cmd + ": " + out;
        std::error_code ec;
        std::filesystem::remove_all(tmpl, ec);
        return;
      }
      dir = tmpl;
    }
    ~Made() {
      std::error_code ec;
      if (!dir.empty()) std::filesystem::remove_all(dir, ec);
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
