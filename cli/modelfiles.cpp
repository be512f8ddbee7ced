/*
 * Fills a MODEL from a cluster set and then an object table, and maps attribute names typed by a
 * user to indices into the model's numeric columns, with a text that explains a name it cannot
 * map.
 */
#include "cli/modelfiles.h"

#include <cstdio>
#include <vector>

#include "cli/colnames.h"
#include "cli/options.h"

int cli_load(MODEL *m, const std::string &cls, const std::string &data, const DATAFMT &fmt) {
  const char *arg = nullptr;
  auto name = [](const std::string &p) { return p == "-" ? "<stdin>" : p.c_str(); };
  auto file = [](const std::string &p) { return p == "-" ? stdin : nullptr; };
  int r = mdl_ptlset(m, file(cls), name(cls), nullptr, &arg);
  if (r == MDL_OK) r = mdl_data(m, file(data), name(data), &fmt, 0, 0, &arg);
  if (r == MDL_OK) return 0;
  // The scanner's diagnostics begin with a line feed rather than end with one.
  if (r == MDL_PARSE) std::fputc('\n', stderr);
  // Each line break a space, so that every message is one line on a
  // terminal.
  std::string text = mdl_message(r);
  // Only the first %s is filled, an argument never set leaves it empty, and line feeds in the
  // filled-in text become spaces too.
  if (size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, arg ? arg : "");
  for (char &ch : text)
    if (ch == '\n') ch = ' ';
  cli_msg("%s", text.c_str());
  return 1;
}

int cli_numeric(const MODEL *m, const std::string &name) {
  // The name as given is tried on all columns first, so an exact match beats the written form.
  for (const std::string &n : {name, cn_written(name)})
    for (int i = 0; i < m->attcnt; i++)
      if (n == m->names[i]) return i;
  return -1;
}

std::string cli_not_numeric(const MODEL *m, const std::string &name) {
  std::vector<std::string> numeric(m->names, m->names + m->attcnt);
  bool known = false;
  for (int i = 0; i < m->attset->cnt && i < m->domcnt; i++) known |= name == m->attset->atts[i]->name;
  return (known ? "not a numeric attribute: '" : "no attribute '") + name + "'; the numeric attributes are " +
         cn_list(numeric);
}
