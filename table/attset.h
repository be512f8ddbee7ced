// Attributes and attribute sets.
//
// An ATT describes one column of a data table: its name, type, the value
// list of a nominal attribute or the range of a numeric one, and the value
// of the record being read (inst).  An ATTSET is a named, ordered, hashed
// collection of attributes; it is the schema records are read through and
// tuples refer to, and it keeps the weight and error state of the last read.
//
// Implemented in attset.cpp (attributes and sets) and records.cpp (reading
// records through a set, and its messages).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

// Attribute types.
enum { ATT_NOMINAL = 1, ATT_INTEGER = 4, ATT_REAL = 8 };

// Directions (code 3 has no name).
enum { DIR_NONE = 0, DIR_ID = 1, DIR_IN = 2, DIR_OUT = 4 };

// One attribute value; the attribute's type says which member is meant
// (n: nominal value id or integer, f: real).
union CELL {
  int32_t n;
  float f;
};

// Null values, one per type.
constexpr int32_t NULL_NOM = -1;
constexpr int32_t NULL_INT = INT32_MIN;
constexpr uint32_t NULL_REAL_BITS = 0x7fc00000u;  // a quiet NaN
inline float null_real() { return std::bit_cast<float>(NULL_REAL_BITS); }

// Names and value texts are stored and compared on at most this many chars.
constexpr size_t AS_MAXNAME = 1024;

// One value of a nominal attribute.  The text (at most AS_MAXNAME characters
// and a terminating null) is stored in the same allocation, right behind the
// record.
struct NOMVAL {
  int id;         // index in the attribute's value array
  uint64_t hash;  // hash of the text
  NOMVAL *succ;   // next value in the same hash bucket
  char *text() { return reinterpret_cast<char *>(this + 1); }
  const char *text() const { return reinterpret_cast<const char *>(this + 1); }
};

struct ATTSET;
struct TABREAD;

struct ATT {
  char *name;      // owned, at most AS_MAXNAME characters
  int type;        // ATT_NOMINAL, ATT_INTEGER or ATT_REAL
  int dir;         // direction code, DIR_IN at creation
  float wgt;       // attribute weight, 1 at creation
  int mark;        // selection mark, 0 at creation
  int read;        // -1 once a header read found the attribute's column
  size_t vsize;    // capacity of vals and htab
  int nvals;       // number of values (nominal)
  NOMVAL **vals;   // values by id
  NOMVAL **htab;   // hash buckets of the values, vsize of them
  CELL min, max;   // range of the values seen (nominal: 0 and the last id)
  CELL inst;       // value of the current record
  int id;          // index in the set, -1 while in none
  uint64_t hash;   // hash of the name
  ATTSET *set;     // the set that holds the attribute, or null
  ATT *succ;       // next attribute in the same hash bucket of that set
};

using ATTDELFN = void (*)(ATT *);

struct ATTSET {
  char *name;           // owned, at most AS_MAXNAME characters
  size_t size;          // capacity of atts and htab
  int cnt;              // number of attributes
  ATT **atts;           // attributes by id
  ATT **htab;           // hash buckets of the names, size of them
  ATTDELFN delfn;       // called for every attribute when the set dies
  float wgt;            // weight of the record read last, 1 at creation
  int mapcap;           // capacity of the column map
  int ncols;            // columns recorded by the last header (0: none)
  int *map;             // column -> attribute id, -1 for a skipped column
  int err;              // result of the last read
  const char *errname;  // name of the attribute the last read found missing
  TABREAD *trd;         // reader of the last read (borrowed)
};

// Hash of the first AS_MAXNAME characters of a text: h = h * 251 + c.
uint64_t as_hash(const char *text);

// Attributes.  att_create: type 4 integer, 8 real, anything else nominal;
// null when memory runs out.  att_delete removes the attribute from its set
// first.
ATT *att_create(const char *name, int type);
void att_delete(ATT *att);

// Adds the value given as text and makes it the current value.  Returns 0
// added, 1 (nominal) already in the list, -1 out of memory, -2 not a valid
// value of the type, -3 (nominal) not in the list while restrict_ is set.
int att_valadd(ATT *att, const char *text, int restrict_);

// Changes the type (integer<->real, numeric->nominal, nominal->numeric or
// -1 for automatic).  map, when given, receives per nominal value id its
// converted value.  0, or -1 with the attribute unchanged.
int att_convert(ATT *att, int type, CELL *map);

// Attribute sets.
ATTSET *as_create(const char *name, ATTDELFN delfn);
void as_delete(ATTSET *set);
int as_attadd(ATTSET *set, ATT *att);  // 0 added, 1 name taken, -1 no memory
ATT *as_attrem(ATTSET *set, int id);   // id < 0 empties the set (returns null)
int as_attid(ATTSET *set, const char *name);  // -1 when there is none

// Copy modes of as_attcopy; with AS_RANGE two int arguments off, n follow.
enum { AS_RANGE = 0x10, AS_MARKED = 0x20 };
int as_attcopy(ATTSET *dst, ATTSET *src, int mode, ...);
ATTSET *as_clone(ATTSET *set);

// Parses a weight: the whole text a float within the single range.  On
// failure NaN with errno non-zero (ERANGE for text that is not a number).
float asu_str2wgt(const char *text);

// --- Reading records (records.cpp) ---

// Mode bits of as_vread.
enum {
  RD_HEADER = 0x01,     // the record holds the column names
  RD_NUMNAMES = 0x02,   // first data record, columns named 1, 2, ...
  RD_KNOWNATTS = 0x04,  // skip columns that name no attribute of the set
  RD_KNOWNVALS = 0x08,  // unknown nominal values are invalid
  RD_RANGE = 0x10,      // only ids off .. off+n-1 take part (two int args)
  RD_MARKED = 0x20,     // attributes with a negative mark take no part
  RD_ONEREC = 0x40,     // table reading: stop after the first record
  RD_NONULL = 0x100,    // an empty field is an invalid value
  RD_WEIGHT = 0x1000,   // the last field of a record is its weight
  RD_POSWGT = 0x2000,   // with RD_WEIGHT, a negative weight is invalid
};

// Error codes of reading records (kept in set->err; as_errmsg has the
// message of each).  -2, -4 and -5 have messages but no reader returns them.
enum {
  ASE_NOMEM = -1,     // not enough memory
  ASE_FOPEN = -2,     // the file cannot be opened
  ASE_READ = -3,      // read error
  ASE_WRITE = -4,     // write error
  ASE_STDIN = -5,     // the standard input assigned twice
  ASE_DUPATT = -16,   // the header names an attribute twice
  ASE_MISSING = -17,  // an attribute that must be read has no column (errname)
  ASE_FIELDS = -18,   // a record with more or fewer fields than columns
  ASE_EMPTY = -19,    // an empty header field
  ASE_VALUE = -20,    // not a value of its attribute, or an invalid weight
  ASE_UNKNOWN = -21,  // the message of any other code
};

// Reads one record through the set (see the mode bits).  Returns 0 a record
// was read, 1 the input ended before it, or a negative code: ASE_NOMEM,
// ASE_READ, ASE_DUPATT, ASE_MISSING, ASE_FIELDS, ASE_EMPTY or ASE_VALUE.
// With trd null only the column map is discarded.  The result is kept in
// set->err.
int as_vread(ATTSET *set, TABREAD *trd, int mode, ...);

// Size of the buffer as_errmsg uses when given none.
constexpr size_t AS_MSGSIZE = 2112;

// Writes the message for set->err into buf (at most size bytes, always
// terminated) and returns buf; with buf null into a static buffer of
// AS_MSGSIZE bytes.  Positioned messages start with "file:record(field): ".
const char *as_errmsg(ATTSET *set, char *buf, size_t size);
