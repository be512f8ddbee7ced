// A user's table read in chunks against the same table read whole: with
// the columns the whole reading finds numeric (or one it lacks), in CSV or
// the viewer's default format and chunks of 1 to 1000 bytes (all chosen by
// the first byte), the same records, ids, values and nulls, or the same
// first error.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/userdata.h"
#include "fuzz_util.h"
#include "tests/cli/chunks_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_stderr();
  if (size == 0) return 0;
  const unsigned pick = data[0];
  static const size_t chunks[] = {1, 7, 64, 1000};
  // The table as a file the readers open by name.
  const int fd = memfd_create("fuzz_chunks", 0);
  if (fd < 0) return 0;
  if (size > 1 && write(fd, data + 1, size - 1) != static_cast<ssize_t>(size - 1)) {
    close(fd);
    return 0;
  }
  UDREQUEST req;
  req.path = "/proc/self/fd/" + std::to_string(fd);
  if (pick & 1) {
    req.csv = true;
    req.fmt = opt_csv_format();
  }
  req.fmt.names = (pick & 2) ? 0 : 1;
  req.detect = (pick & 4) != 0 && !req.csv;
  req.drop_nulls = true;

  USERDATA found;
  std::string msg;
  if (ud_read(req, &found, &msg) == UD_OK) req.columns = found.names;
  else req.columns = {"a"};
  USERDATA whole;
  std::string want_msg;
  const int want = ud_read(req, &whole, &want_msg);

  req.chunk = chunks[(pick >> 3) & 3];
  const CHUNKSREAD r = chunks_read(req);
  FUZZ_CHECK(r.in_order);
  close(fd);

  // No records, or none without a null: no error in chunks, every record
  // one with a null.
  if (want != UD_OK && want_msg.rfind(req.path + ": no records", 0) == 0) {
    FUZZ_CHECK(r.e == UD_OK);
    for (char g : r.gone) FUZZ_CHECK(g);
    return 0;
  }
  FUZZ_CHECK(r.e == want);
  if (want != UD_OK) {
    FUZZ_CHECK(r.msg == want_msg);
    return 0;
  }
  FUZZ_CHECK(r.head.names == whole.names);
  FUZZ_CHECK(r.head.notes == whole.notes);
  FUZZ_CHECK(r.ids.size() == whole.gone.size());
  for (size_t i = 0; i < r.ids.size(); i++) FUZZ_CHECK(r.ids[i] == ud_id(whole, i));
  FUZZ_CHECK(r.gone == whole.gone);
  FUZZ_CHECK(r.values.size() == whole.n * whole.names.size());
  for (size_t i = 0; i < r.values.size(); i++) FUZZ_CHECK(std::memcmp(&r.values[i], &whole.values[i], sizeof(double)) == 0);
  return 0;
}
