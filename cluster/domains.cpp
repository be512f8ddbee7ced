// Reading the attribute domains of a description file.

#include "cluster/domains.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string_view>

#include "util/msgtab.h"

namespace {

constexpr auto as_msgs = msg_table<1 - DOM_BADDOM>({
    {DOM_ATTEXP, "#attribute expected instead of '%s'"},
    {DOM_DUPATT, "#duplicate attribute '%s'"},
    {DOM_VALEXP, "#attribute value expected instead of '%s'"},
    {DOM_DUPVAL, "#duplicate attribute value '%s'"},
    {DOM_BADDOM, "#invalid attribute domain '%s'"},
});

// Direction names by code; code 3 has none.
constexpr const char *dirs[] = {"none", "id", "in", nullptr, "out"};

constexpr std::string_view int_names[] = {"ZZ", "Z", "int", "integer"};
constexpr std::string_view real_names[] = {"IR", "R", "real", "float"};

template <size_t N>
bool among(const char *text, const std::string_view (&names)[N]) {
  for (std::string_view n : names)
    if (n == text) return true;
  return false;
}

// One domain statement at a time.  Every helper returns 0 or the negative
// code it has already reported through scn_error.
struct DomParser {
  SCANNER *scn;
  ATTSET *set;
  int types;

  int fail(int code) { return scn_error(scn, code); }
  int fail(int code, int ch) { return scn_error(scn, code, ch); }
  int fail(int code, const char *text) { return scn_error(scn, code, text); }

  bool at_dom() const {
    return scn->token == TK_ID && (std::strcmp(scn->text, "dom") == 0 || std::strcmp(scn->text, "domain") == 0);
  }
  bool is_name() const { return scn->token == TK_NUM || scn->token == TK_ID; }

  int next() {
    int t = scn_next(scn);
    return t < 0 ? fail(t) : 0;
  }
  int expect_char(int ch) {
    if (int r = next()) return r;
    return scn->token == ch ? 0 : fail(SCN_CHAR, ch);
  }

  int value_list(ATT *att);
  int range(ATT *att);
  int type(ATT *att);
  int statement();
};

int DomParser::value_list(ATT *att) {
  if (int r = next()) return r;
  if (scn->token == '}') return next();  // an empty list
  for (;;) {
    if (!is_name()) return fail(DOM_VALEXP, scn->text);
    int v = att_valadd(att, scn->text, 0);
    if (v < 0) return fail(SCN_NOMEM);
    if (v > 0) return fail(DOM_DUPVAL, scn->text);
    if (int r = next()) return r;
    if (scn->token == '}') return next();
    if (scn->token != ',') return fail(SCN_CHAR, '}');
    if (int r = next()) return r;
  }
}

// "[lo, hi]" behind a numeric type, "[" being the current token.
int DomParser::range(ATT *att) {
  for (int ch : {',', ']'}) {
    if (int r = next()) return r;
    if (scn->token != TK_NUM) return fail(SCN_NUMBER);
    int v = att_valadd(att, scn->text, 0);
    if (v == -1) return fail(SCN_NOMEM);
    if (v != 0) return fail(SCN_BADNUM);
    if (int r = expect_char(ch)) return r;
  }
  return next();
}

// The type, starting at its first token; leaves the token behind it (and
// behind a range) current.
int DomParser::type(ATT *att) {
  if (scn->token == '{') {
    if (!(types & ATT_NOMINAL)) return fail(DOM_BADDOM, scn->text);
    return value_list(att);
  }
  if (scn->token != TK_ID) return fail(DOM_BADDOM, scn->text);
  int t = among(scn->text, int_names) ? ATT_INTEGER : among(scn->text, real_names) ? ATT_REAL : 0;
  if (!t || !(types & t)) return fail(DOM_BADDOM, scn->text);
  // The attribute is a fresh nominal one without values: converting it sets
  // the type, the empty range of that type and a null current value.
  att_convert(att, t, nullptr);
  if (int r = next()) return r;
  return scn->token == '[' ? range(att) : 0;
}

int DomParser::statement() {
  if (int r = expect_char('(')) return r;
  if (int r = next()) return r;
  if (!is_name()) return fail(DOM_ATTEXP, scn->text);
  ATT *att = att_create(scn->text, ATT_NOMINAL);
  if (!att) return fail(SCN_NOMEM);
  int added = as_attadd(set, att);
  if (added != 0) {
    att_delete(att);
    return added > 0 ? fail(DOM_DUPATT, scn->text) : fail(SCN_NOMEM);
  }
  if (int r = expect_char(')')) return r;
  if (int r = expect_char('=')) return r;
  if (int r = next()) return r;
  if (int r = type(att)) return r;

  if (scn->token == ':') {
    if (int r = next()) return r;
    int dir = -1;
    if (scn->token == TK_ID)
      for (int d = 0; d < static_cast<int>(sizeof dirs / sizeof dirs[0]); d++)
        if (dirs[d] && std::strcmp(scn->text, dirs[d]) == 0) dir = d;
    if (dir < 0) return fail(SCN_WORD, "in");
    att->dir = dir;
    if (int r = next()) return r;
  }
  if (scn->token == ',') {
    if (int r = next()) return r;
    if (scn->token != TK_NUM) return fail(SCN_NUMBER);
    errno = 0;
    float w = asu_str2wgt(scn->text);
    if (errno != 0 || std::isnan(w)) return fail(SCN_BADNUM);
    att->wgt = w;
    if (int r = next()) return r;
  }
  if (scn->token != ';') return fail(SCN_CHAR, ';');
  scn_next(scn);  // a scan error here is the next statement's (or parser's)
  return 0;
}

}  // namespace

int as_parse(ATTSET *set, SCANNER *scn, int types, int required) {
  scn_setmsgs(scn, as_msgs.data(), static_cast<int>(as_msgs.size()));
  int t = scn_first(scn);
  if (t < 0) return scn_error(scn, t);

  DomParser p{scn, set, types};
  const int before = set->cnt;
  bool failed = false;
  while (p.at_dom()) {
    int r = p.statement();
    if (r == SCN_NOMEM) return SCN_NOMEM;
    if (r != 0) {
      failed = true;
      scn_recover(scn, ';');
    }
  }
  if (failed) return -1;
  if (required && set->cnt <= before) {
    scn_error(scn, SCN_WORD, "dom");
    return -1;
  }
  return 0;
}
