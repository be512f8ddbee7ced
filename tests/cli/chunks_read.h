// A data file read through the chunked stream (ud_open, ud_next), gathered
// back into the shape ud_read gives the whole: for the tests and the fuzzer
// that compare the two readings.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "cli/userdata.h"

struct CHUNKSREAD {
  int e = UD_OK;                 // the last result of ud_open or ud_next
  std::string msg;               // its message
  USERDATA head;                 // what ud_open gave
  std::vector<std::string> ids;  // every record's id (ud_chunkid), in order
  std::vector<char> gone;        // per record: a null value in a column asked for
  std::vector<double> values;    // the records without a null, row after row
  bool in_order = true;          // every chunk began where the one before ended
};

inline CHUNKSREAD chunks_read(const UDREQUEST &req) {
  CHUNKSREAD r;
  UDSTREAM *s = nullptr;
  r.e = ud_open(req, &r.head, &s, &r.msg);
  size_t first = 0;
  for (UDCHUNK c; r.e == UD_OK;) {
    r.e = ud_next(s, &c, &r.msg);
    if (r.e != UD_OK || c.n == 0) break;
    r.in_order = r.in_order && c.first == first;
    first += c.n;
    const size_t p = r.head.names.size();
    for (size_t i = 0; i < c.n; i++) {
      r.ids.push_back(ud_chunkid(c, i));
      bool null = false;
      for (size_t a = 0; a < p; a++) null |= std::isnan(c.values[i * p + a]);
      r.gone.push_back(null);
      if (!null) r.values.insert(r.values.end(), c.values.begin() + i * p, c.values.begin() + (i + 1) * p);
    }
  }
  ud_close(s);
  return r;
}
