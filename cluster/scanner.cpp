// The scanner of description files.
//
// Characters come from a 65536-byte block buffer inside the record, are
// classified by table look-up and fed through a small automaton; nothing is
// allocated while scanning.  At most one character is ever given back, and
// always the one taken last, so giving back is a step of the read position.

#include "cluster/scanner.h"
#include "table/escape.h"

#include <array>
#include <cassert>
#include <cstdarg>
#include <climits>
#include <cstdlib>
#include <new>
#include <span>
#include <string_view>

#include "util/inbuf.h"
#include "util/msgtab.h"

namespace {

enum Cls : unsigned char {
  C_INVALID, C_BLANK, C_LETTER, C_DIGIT, C_POINT, C_SIGN, C_SLASH, C_QUOTE, C_CMP, C_PUNCT,
};

constexpr std::array<unsigned char, 256> make_ccltab() {
  std::array<unsigned char, 256> t{};  // everything starts invalid
  for (int c = 9; c <= 13; c++) t[c] = C_BLANK;
  t[' '] = C_BLANK;
  for (int c = 'A'; c <= 'Z'; c++) t[c] = C_LETTER;
  for (int c = 'a'; c <= 'z'; c++) t[c] = C_LETTER;
  t['_'] = C_LETTER;
  for (int c = '0'; c <= '9'; c++) t[c] = C_DIGIT;
  t['.'] = C_POINT;
  t['+'] = t['-'] = C_SIGN;
  t['/'] = C_SLASH;
  t['"'] = t['\''] = t['`'] = C_QUOTE;
  t['!'] = t['<'] = t['='] = t['>'] = C_CMP;
  for (unsigned char c : std::string_view("#$%&()*,:;?[\\]^{|}~")) t[c] = C_PUNCT;
  return t;
}

constexpr std::array<unsigned char, 256> ccltab = make_ccltab();

// The class of a character as read, the end of the input counting as
// "anything else" (an invalid character never continues a token either).
inline int cls(int c) { return c < 0 ? int{C_INVALID} : ccltab[static_cast<unsigned char>(c)]; }

constexpr auto scn_msgs = msg_table<-SCN_PARSER>({
    {0, "no error"},
    {SCN_NOMEM, "not enough memory"},
    {SCN_FOPEN, "cannot open file %s"},
    {SCN_READ, "read error on file %s"},
    {SCN_WRITE, "write error on file %s"},
    {SCN_INVALID, "#invalid character '%c' (0x%02x)"},
    {SCN_OVERFLOW, "#scan buffer overflow"},
    {SCN_STRING, "#unterminated string"},
    {SCN_COMMENT, "#unexpected end of file in comment started on line %d"},
    {SCN_STATE, "#invalid scanner state"},
    {SCN_GARBAGE, "#garbage at end of file"},
    {SCN_CHAR, "#'%c' expected instead of '%s'"},
    {SCN_WORD, "#'%s' expected instead of '%s'"},
    {SCN_NUMBER, "#number expected instead of '%s'"},
    {SCN_BADNUM, "#invalid number '%s'"},
});

// Largest token text: the last byte of the text buffer is the terminator.
constexpr int MAXLEN = static_cast<int>(SCN_MAXTOK) - 1;

// Takes the next character (0..255), or EOF at the end of the input or on a
// read error (ferror tells which).  Counts line feeds.
int take(SCANNER *s) {
  if (s->next >= s->end) {
    if (!s->file) return EOF;
    size_t n = std::fread(s->buf, 1, SCN_BUFSIZE, s->file);
    if (n == 0) return EOF;
    s->next = s->buf;
    s->end = s->buf + n;
  }
  int c = *s->next++;
  if (c == '\n') s->line++;
  return c;
}

// Gives back the character taken last; the end of the input is never given
// back.  The byte is still in the buffer right before the read position.
void give_back(SCANNER *s, int c) {
  if (c < 0) return;
  s->next--;
  if (c == '\n') s->line--;
}

// Appends a character to the token text; false when it would land at
// position MAXLEN or later.
inline bool put(SCANNER *s, int c) {
  if (s->len >= MAXLEN) return false;
  s->tbuf[s->len++] = static_cast<char>(c);
  return true;
}

void set_text(SCANNER *s, std::string_view t) {
  s->len = 0;
  for (char c : t) s->tbuf[s->len++] = c;
}

int scan_ident(SCANNER *s) {
  for (;;) {
    int c = take(s);
    switch (cls(c)) {
      case C_LETTER: case C_DIGIT: case C_POINT: case C_SIGN:
        if (!put(s, c)) return SCN_OVERFLOW;
        break;
      default:
        give_back(s, c);
        return TK_ID;
    }
  }
}

enum NumState { N_INT, N_LPOINT, N_FRAC, N_EXPMARK, N_EXPSIGN, N_EXPDIG };

// The number states.  Every character read is checked against the capacity
// before it is looked at, also the one that would end the number, so a
// number has at most MAXLEN - 1 characters.
int scan_number(SCANNER *s, NumState st) {
  for (;;) {
    int c = take(s);
    if (s->len >= MAXLEN) return SCN_OVERFLOW;
    int k = cls(c);
    bool expch = (c == 'e' || c == 'E');
    NumState to = st;
    switch (st) {
      case N_INT:
      case N_FRAC:
        if (k == C_DIGIT) to = st;
        else if (expch) to = N_EXPMARK;
        else if (k == C_POINT && st == N_INT) to = N_FRAC;
        else if (k == C_LETTER || k == C_POINT || k == C_SIGN) { put(s, c); return scan_ident(s); }
        else { give_back(s, c); return TK_NUM; }
        break;
      case N_LPOINT:
        if (k == C_DIGIT) to = N_FRAC;
        else if (k == C_LETTER || k == C_POINT || k == C_SIGN) { put(s, c); return scan_ident(s); }
        else { give_back(s, c); return TK_ID; }
        break;
      case N_EXPMARK:
        if (k == C_DIGIT) to = N_EXPDIG;
        else if (k == C_SIGN) to = N_EXPSIGN;
        else if (k == C_LETTER || k == C_POINT) { put(s, c); return scan_ident(s); }
        else { give_back(s, c); return TK_ID; }
        break;
      case N_EXPSIGN:
      case N_EXPDIG:
        if (k == C_DIGIT) to = N_EXPDIG;
        else if (k == C_LETTER || k == C_POINT || k == C_SIGN) { put(s, c); return scan_ident(s); }
        else { give_back(s, c); return st == N_EXPDIG ? TK_NUM : TK_ID; }
        break;
    }
    put(s, c);
    st = to;
  }
}

// After a leading '+' or '-' (already in the text).
int scan_sign(SCANNER *s, int first) {
  int c = take(s);
  if (first == '-' && (c == '-' || c == '>')) {
    put(s, c);
    return c == '-' ? TK_DDASH : TK_RARROW;
  }
  switch (cls(c)) {
    case C_LETTER: case C_SIGN: put(s, c); return scan_ident(s);
    case C_DIGIT: put(s, c); return scan_number(s, N_INT);
    case C_POINT: put(s, c); return scan_number(s, N_LPOINT);
    default: give_back(s, c); return TK_ID;
  }
}

// After '!', '<', '=' or '>' (already in the text).
int scan_cmp(SCANNER *s, int first) {
  int c = take(s);
  if (c == '=') { put(s, c); return TK_CMPOP; }
  if (first == '<' && c == '-') { put(s, c); return TK_LARROW; }
  give_back(s, c);
  return first;
}

// Skips a block comment whose opening "/*" has been read.  0 when it is
// closed, SCN_COMMENT when the input ends inside it.
int skip_block(SCANNER *s) {
  s->cmtline = s->line;
  int level = 1;
  int prev = 0;  // '*' or '/' when the last character may pair with the next
  for (;;) {
    int c = take(s);
    if (c < 0) return SCN_COMMENT;
    if (c == '*') {
      if (prev == '/') { level++; prev = 0; }
      else prev = '*';
    } else if (c == '/') {
      if (prev == '*') {
        if (--level == 0) return 0;
        prev = 0;
      } else {
        prev = '/';
      }
    } else {
      prev = 0;
    }
  }
}

// After a '/': 0 when a comment was skipped (scanning goes on), else the
// token or error.
int scan_slash(SCANNER *s) {
  int c = take(s);
  if (c == '/') {
    do c = take(s); while (c >= 0 && c != '\n');
    return 0;
  }
  if (c == '*') return skip_block(s);
  give_back(s, c);
  put(s, '/');
  return '/';
}

// The byte an escape sequence stands for, the backslash already read, or
// EOF (-1) both when the line feed after the backslash is dropped and at the
// end of the input: either way the string reads on, and the end of the input
// then leaves it unterminated.
int scan_escape(SCANNER *s) {
  int c = take(s);
  if (int code = esc_letter(c); code >= 0) return code;
  switch (c) {
    case '\n': return -1;
    case 'x': {
      int d = take(s), v = esc_hexdigit(d);
      if (v < 0) { give_back(s, d); return 'x'; }
      d = take(s);
      int w = esc_hexdigit(d);
      if (w < 0) { give_back(s, d); return v; }
      return v * 16 + w;
    }
    default:
      break;
  }
  if (c >= '0' && c <= '7') {
    int v = c - '0';
    for (int i = 0; i < 2; i++) {
      int d = take(s);
      if (d < '0' || d > '7') { give_back(s, d); break; }
      v = v * 8 + (d - '0');
    }
    return v & 0xff;
  }
  return c;  // any other character, or EOF
}

int scan_string(SCANNER *s, int quote) {
  for (;;) {
    int c = take(s);
    if (c < 0 || c == '\n') return SCN_STRING;
    if (c == quote) return TK_ID;
    if (c == '\\') {
      c = scan_escape(s);
      if (c == EOF) continue;  // joined lines, or the end met again next
    }
    if (!put(s, c)) return SCN_OVERFLOW;
  }
}

int scan(SCANNER *s) {
  for (;;) {
    int c = take(s);
    if (c < 0) {
      set_text(s, "<eof>");
      return (s->file && std::ferror(s->file)) ? int{SCN_READ} : int{TK_EOF};
    }
    switch (ccltab[c]) {
      case C_BLANK: continue;
      case C_INVALID: put(s, c); return SCN_INVALID;
      case C_LETTER: put(s, c); return scan_ident(s);
      case C_DIGIT: put(s, c); return scan_number(s, N_INT);
      case C_POINT: put(s, c); return scan_number(s, N_LPOINT);
      case C_SIGN: put(s, c); return scan_sign(s, c);
      case C_QUOTE: return scan_string(s, c);
      case C_CMP: put(s, c); return scan_cmp(s, c);
      case C_PUNCT: put(s, c); return c;
      case C_SLASH: {
        int r = scan_slash(s);
        if (r != 0) return r;
        continue;
      }
    }
  }
}

void reset(SCANNER *s) {
  s->next = s->end = s->buf;
  s->token = TK_NONE;
  s->len = 0;
  s->line = 1;
  s->cmtline = 0;
  s->tbuf[0] = '\0';
  s->text = s->tbuf;
}

}  // namespace

SCANNER *scn_create() {
  auto *s = static_cast<SCANNER *>(std::malloc(sizeof(SCANNER)));
  if (!s) return nullptr;
  s->file = nullptr;
  s->name = "<unknown>";
  s->msgs = nullptr;
  s->msgcnt = 0;
  reset(s);
  return s;
}

int scn_open(SCANNER *s, FILE *file, const char *path) {
  bool has_path = path && *path;
  if (file) {
    s->name = has_path ? path : (file == stdin ? "<stdin>" : "<unknown>");
  } else if (has_path) {
    s->name = path;
    file = std::fopen(path, "r");
    if (!file) return SCN_FOPEN;
  } else {
    file = stdin;
    s->name = "<stdin>";
  }
  s->file = file;
  reset(s);
  return 0;
}

void scn_openmem(SCANNER *s, const char *data, size_t len, const char *name) {
  s->name = name;
  reset(s);
  inbuf_attach(s, data, len);
}

off_t scn_tell(const SCANNER *s) { return inbuf_tell(s); }

int scn_seek(SCANNER *s, off_t offset) { return inbuf_seek(s, offset) ? 0 : SCN_READ; }

int scn_delete(SCANNER *s, int close) {
  int r = 0;
  if (close) {
    int f = std::fflush(stderr);
    int c = (s->file && s->file != stdin) ? std::fclose(s->file) : 0;
    r = f ? f : c;
  }
  std::free(s);
  return r;
}

int scn_next(SCANNER *s) {
  s->len = 0;
  int code = scan(s);
  s->tbuf[s->len] = '\0';
  s->text = s->tbuf;
  s->token = code;
  return code;
}

int scn_first(SCANNER *s) { return s->token != TK_NONE ? s->token : scn_next(s); }

void scn_setmsgs(SCANNER *s, const char *const *msgs, int cnt) {
  assert(!msgs || cnt >= 0);
  s->msgs = msgs;
  s->msgcnt = msgs ? cnt : 0;
}

int scn_error(SCANNER *s, int code, ...) {
  assert(code < 0);
  MsgText m{nullptr, false};
  bool own = code > SCN_PARSER;
  if (own) m = msg_lookup(scn_msgs, code);
  else if (s->msgs && s->msgcnt > 0)
    m = msg_lookup(std::span<const char *const>(s->msgs, static_cast<size_t>(s->msgcnt)), code);

  std::fputc('\n', stderr);
  if (!m.fmt && !(own && code <= 0)) {
    // A code nobody has a message for: say so, with the position.
    std::fprintf(stderr, "%s:%zu: unknown error %d", s->name, s->line, code);
  } else if (m.fmt) {
    if (m.positioned) std::fprintf(stderr, "%s:%zu: ", s->name, s->line);
    int first = static_cast<unsigned char>(s->text[0]);
    va_list args;
    va_start(args, code);
    switch (code) {
      case SCN_FOPEN: case SCN_READ: case SCN_WRITE:
        std::fprintf(stderr, m.fmt, s->name);
        break;
      case SCN_COMMENT: {
        int line = s->cmtline > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(s->cmtline);
        std::fprintf(stderr, m.fmt, line);
        break;
      }
      case SCN_CHAR: {
        int ch = va_arg(args, int);
        std::fprintf(stderr, m.fmt, ch, s->text);
        break;
      }
      case SCN_WORD: {
        const char *word = va_arg(args, const char *);
        std::fprintf(stderr, m.fmt, word ? word : "", s->text);
        break;
      }
      case SCN_NUMBER: case SCN_BADNUM:
        std::fprintf(stderr, m.fmt, s->text);
        break;
      default:
        if (own) std::fprintf(stderr, m.fmt, first, first);
        else std::vfprintf(stderr, m.fmt, args);
        break;
    }
    va_end(args);
  }
  std::fflush(stderr);
  return code;
}

int scn_eof(SCANNER *s, int report) {
  if (s->token == TK_EOF) return 1;
  if (report) {
    s->token = SCN_GARBAGE;
    scn_error(s, SCN_GARBAGE);
  }
  return 0;
}

int scn_recover(SCANNER *s, int stop) {
  int t = s->token;
  for (;;) {
    if (t == TK_EOF) return t;
    if (t == stop) return scn_next(s);
    t = scn_next(s);
    if (t < 0) return t;
  }
}
