// Attributes and attribute sets: names, values, ranges, conversions, lookup,
// removal, copying and weights.
#include <gtest/gtest.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "table/attset.h"
#include "table_support.h"

namespace {

// A numeric attribute starts with an inverted range, min at the largest value and max at the
// smallest, so that the first value added can set both ends. A nominal one starts with ids 0 to
// -1, which is empty too. The unknown type code 7 yields a nominal attribute.
TEST(Attribute, CreationState) {
  struct Case {
    int type_in, type;
    int32_t min, max;  // bit patterns for reals
  };
  const Case cases[] = {
      {ATT_INTEGER, ATT_INTEGER, INT32_MAX, -INT32_MAX},
      {ATT_REAL, ATT_REAL, std::bit_cast<int32_t>(FLT_MAX), std::bit_cast<int32_t>(-FLT_MAX)},
      {ATT_NOMINAL, ATT_NOMINAL, 0, -1},
      {7, ATT_NOMINAL, 0, -1},
  };
  for (const Case &c : cases) {
    AttPtr a(att_create("x", c.type_in));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->type, c.type);
    // Reading a real's cell through n gives its bits, so one table of int32_t serves each type and
    // the comparison is exact.
    EXPECT_EQ(a->min.n, c.min);
    EXPECT_EQ(a->max.n, c.max);
    EXPECT_EQ(a->dir, DIR_IN);
    EXPECT_EQ(a->wgt, 1.0f);
    EXPECT_EQ(a->mark, 0);
    EXPECT_EQ(a->read, 0);
    EXPECT_EQ(a->id, -1);
    EXPECT_EQ(a->set, nullptr);
    EXPECT_EQ(a->nvals, 0);
  }
  EXPECT_EQ(AttPtr(att_create("i", ATT_INTEGER))->inst.n, NULL_INT);
  // The null real is a NaN, which is unequal even to itself, so only its bits can be compared.
  EXPECT_EQ(std::bit_cast<uint32_t>(AttPtr(att_create("r", ATT_REAL))->inst.f), NULL_REAL_BITS);
  EXPECT_EQ(AttPtr(att_create("n", ATT_NOMINAL))->inst.n, NULL_NOM);
}

// A lookup key is cut to 1024 characters just as the stored name is. The 1500-character name and
// 1024 q's therefore both find the attribute, while 1023 q's are a different name.
TEST(Attribute, LongNameCutAndFoundByFullText) {
  std::string name(1500, 'q');
  name[1200] = 'z';  // lies beyond the cut: not part of the stored name
  SetPtr set = make_set({});
  ATT *a = att_create(name.c_str(), ATT_REAL);
  ASSERT_EQ(as_attadd(set.get(), a), 0);
  EXPECT_EQ(std::strlen(a->name), AS_MAXNAME);
  EXPECT_EQ(as_attid(set.get(), name.c_str()), 0);
  EXPECT_EQ(as_attid(set.get(), std::string(1024, 'q').c_str()), 0);
  EXPECT_EQ(as_attid(set.get(), std::string(1023, 'q').c_str()), -1);
  // The hash has to stop at the cut as well, or the full text would be sought under another hash
  // value than the stored name's.
  EXPECT_EQ(as_hash(name.c_str()), as_hash(a->name));
}

TEST(Attribute, HashIsTimes251) {
  EXPECT_EQ(as_hash(""), 0u);
  EXPECT_EQ(as_hash("a"), 97u);
  // The hash so far is multiplied by 251 before the next character is added: 97 * 251 + 98 =
  // 24445.
  EXPECT_EQ(as_hash("ab"), 97u * 251 + 98);
  EXPECT_EQ(as_hash("\xff"), 255u);  // characters count as unsigned bytes
}

TEST(Attribute, NumericValues) {
  struct Case {
    int type;
    const char *text;
    int result;
  };
  const Case cases[] = {
      {ATT_INTEGER, "12", 0},          {ATT_INTEGER, " 12", 0},
      {ATT_INTEGER, "12 ", -2},        {ATT_INTEGER, "", -2},
      {ATT_INTEGER, "-2147483648", -2}, {ATT_INTEGER, "2147483647", 0},
      {ATT_INTEGER, "-2147483647", 0}, {ATT_INTEGER, "2147483648", -2},
      {ATT_INTEGER, "99999999999999999999", -2}, {ATT_INTEGER, "+7", 0},
      {ATT_INTEGER, "1.5", -2},        {ATT_INTEGER, "0x10", -2},
      {ATT_REAL, "1e39", -2},          {ATT_REAL, "inf", -2},
      {ATT_REAL, "nan", -2},           {ATT_REAL, "0x10", 0},
      {ATT_REAL, "3.4028234663852886e38", 0}, {ATT_REAL, "-3.4028235e38", -2},
      {ATT_REAL, "1.5x", -2},          {ATT_REAL, "", -2},
      {ATT_REAL, "-2.5e-3", 0},
  };
  for (const Case &c : cases) {
    AttPtr a(att_create("v", c.type));
    // Both cells are later compared through n, since an untouched null real would fail a
    // comparison as float.
    const CELL before_min = a->min, before_inst = a->inst;
    EXPECT_EQ(att_valadd(a.get(), c.text, 1), c.result) << c.text;
    if (c.result < 0) {  // the attribute is unchanged
      EXPECT_EQ(a->min.n, before_min.n) << c.text;
      EXPECT_EQ(a->inst.n, before_inst.n) << c.text;
    }
  }
  AttPtr r(att_create("r", ATT_REAL));
  ASSERT_EQ(att_valadd(r.get(), "0x10", 0), 0);
  EXPECT_EQ(r->inst.f, 16.0f);
}

// The current value is the last one added, not an end of the range: 5, -3, 4 leave the range -3 to
// 5 and inst at 4.
TEST(Attribute, NumericRangeWidens) {
  AttPtr i(att_create("i", ATT_INTEGER));
  for (const char *t : {"5", "-3", "4"}) ASSERT_EQ(att_valadd(i.get(), t, 0), 0);
  EXPECT_EQ(i->min.n, -3);
  EXPECT_EQ(i->max.n, 5);
  EXPECT_EQ(i->inst.n, 4);
  AttPtr r(att_create("r", ATT_REAL));
  for (const char *t : {"2.5", "-1", "0"}) ASSERT_EQ(att_valadd(r.get(), t, 0), 0);
  EXPECT_EQ(r->min.f, -1.0f);
  EXPECT_EQ(r->max.f, 2.5f);
  EXPECT_EQ(r->inst.f, 0.0f);
}

// A nominal attribute numbers its texts in order of first appearance; max is the highest id and
// inst the id of the text given last. The call returns 0 for a new text and 1 for a known one.
// With a last argument of 1 a new text is refused with -3, and neither the list nor inst changes.
TEST(Attribute, NominalValues) {
  AttPtr a(att_create("c", ATT_NOMINAL));
  EXPECT_EQ(att_valadd(a.get(), "a", 0), 0);
  EXPECT_EQ(att_valadd(a.get(), "b", 0), 0);
  EXPECT_EQ(att_valadd(a.get(), "a", 0), 1);
  EXPECT_EQ(a->nvals, 2);
  EXPECT_EQ(a->max.n, 1);
  EXPECT_EQ(a->inst.n, 0);
  EXPECT_EQ(att_valadd(a.get(), "c", 1), -3);
  EXPECT_EQ(a->nvals, 2);
  EXPECT_EQ(a->inst.n, 0);
  EXPECT_EQ(att_valadd(a.get(), "b", 1), 1);
  EXPECT_EQ(a->inst.n, 1);
  // Texts are kept and compared on their first 1024 characters.
  std::string long_text(2000, 'v');
  EXPECT_EQ(att_valadd(a.get(), long_text.c_str(), 0), 0);
  EXPECT_EQ(std::strlen(a->vals[2]->text()), AS_MAXNAME);
  // The change lies beyond the cut, so the text still counts as the value with id 2.
  long_text[1500] = 'w';
  EXPECT_EQ(att_valadd(a.get(), long_text.c_str(), 0), 1);
  EXPECT_EQ(a->inst.n, 2);
}

// The list grows by 16 or by half its size, whichever is more: 16, 32 and 48 come from steps of
// 16, then the 49th value takes it to 48 + 24 = 72.
TEST(Attribute, ValueListGrowsBy16ThenByHalf) {
  AttPtr a(att_create("c", ATT_NOMINAL));
  size_t caps[50];
  for (int i = 0; i < 50; i++) {
    ASSERT_EQ(att_valadd(a.get(), ("v" + std::to_string(i)).c_str(), 0), 0);
    caps[i] = a->vsize;
  }
  EXPECT_EQ(caps[0], 16u);
  EXPECT_EQ(caps[15], 16u);
  EXPECT_EQ(caps[16], 32u);  // the 17th value
  EXPECT_EQ(caps[31], 32u);
  EXPECT_EQ(caps[32], 48u);  // the 33rd
  EXPECT_EQ(caps[48], 72u);
  // Every value is still found through the rebuilt buckets, with its id.
  for (int i = 0; i < 50; i++) {
    // The 1 makes this a pure lookup: a value lost from the buckets would return -3 instead of
    // being added again unnoticed.
    EXPECT_EQ(att_valadd(a.get(), ("v" + std::to_string(i)).c_str(), 1), 1);
    EXPECT_EQ(a->inst.n, i);
    EXPECT_EQ(a->vals[i]->id, i);
  }
}

TEST(Attribute, ConvertNumeric) {
  // integer -> real, with a null inst and the empty range
  AttPtr i(att_create("i", ATT_INTEGER));
  // The null integer has to turn into NaN and not into a large negative number, and the empty
  // range has to stay recognisable by min > max.
  ASSERT_EQ(att_convert(i.get(), ATT_REAL, nullptr), 0);
  EXPECT_EQ(i->type, ATT_REAL);
  EXPECT_TRUE(std::isnan(i->inst.f));
  EXPECT_GT(i->min.f, i->max.f);
  AttPtr j(att_create("j", ATT_INTEGER));
  att_valadd(j.get(), "-4", 0);
  att_valadd(j.get(), "9", 0);
  ASSERT_EQ(att_convert(j.get(), ATT_REAL, nullptr), 0);
  EXPECT_EQ(j->min.f, -4.0f);
  EXPECT_EQ(j->max.f, 9.0f);
  EXPECT_EQ(j->inst.f, 9.0f);

  // real -> integer: half away from zero, clamped, NaN to null
  struct Case {
    float in;
    int32_t out;
  };
  // Both 2147483648.0f and its negative are clamped. The negative would fit an int32_t, but the
  // smallest valid integer is -INT32_MAX.
  const Case cases[] = {{2.5f, 3},         {-2.5f, -3},          {2.4f, 2},
                        {-0.5f, -1},       {3e9f, INT32_MAX},    {-3e9f, -INT32_MAX},
                        {2147483648.0f, INT32_MAX}, {-2147483648.0f, -INT32_MAX},
                        {null_real(), NULL_INT}};
  for (const Case &c : cases) {
    AttPtr r(att_create("r", ATT_REAL));
    // Setting inst directly leaves the range empty, so the same conversion also shows what becomes
    // of an empty range.
    r->inst.f = c.in;
    ASSERT_EQ(att_convert(r.get(), ATT_INTEGER, nullptr), 0);
    EXPECT_EQ(r->inst.n, c.out) << c.in;
    EXPECT_GT(r->min.n, r->max.n);  // the empty range stays empty
  }

  // numeric -> nominal
  AttPtr n(att_create("n", ATT_REAL));
  att_valadd(n.get(), "1.5", 0);
  // The number is not carried over as a text: 1.5 is dropped, and the attribute ends as a new
  // nominal one does, without values.
  ASSERT_EQ(att_convert(n.get(), ATT_NOMINAL, nullptr), 0);
  EXPECT_EQ(n->type, ATT_NOMINAL);
  EXPECT_EQ(n->inst.n, -1);
  EXPECT_EQ(n->min.n, 0);
  EXPECT_EQ(n->max.n, -1);
  EXPECT_EQ(n->nvals, 0);

  // conversions outside the table leave the attribute alone
  AttPtr x(att_create("x", ATT_INTEGER));
  att_valadd(x.get(), "3", 0);
  EXPECT_EQ(att_convert(x.get(), ATT_INTEGER, nullptr), -1);
  // As a target type, -1 asks for a choice based on the value texts, so an integer attribute is
  // refused.
  EXPECT_EQ(att_convert(x.get(), -1, nullptr), -1);
  EXPECT_EQ(att_convert(x.get(), 2, nullptr), -1);
  EXPECT_EQ(x->type, ATT_INTEGER);
  EXPECT_EQ(x->inst.n, 3);
  AttPtr c(att_create("c", ATT_NOMINAL));
  att_valadd(c.get(), "a", 0);
  EXPECT_EQ(att_convert(c.get(), ATT_NOMINAL, nullptr), -1);
  EXPECT_EQ(c->nvals, 1);
}

// Builds a nominal attribute whose ids follow the order of the texts; the last text is left as its
// current value.
AttPtr nominal(std::initializer_list<const char *> texts) {
  AttPtr a(att_create("c", ATT_NOMINAL));
  for (const char *t : texts) att_valadd(a.get(), t, 0);
  return a;
}

TEST(Attribute, ConvertNominal) {
  // to integer: unparsable texts give nulls and stay out of the range
  AttPtr a = nominal({"7", "x", "-2", "3"});
  att_valadd(a.get(), "-2", 0);  // current value: id 2
  // The conversion fills map by old value id, so it needs one cell for each of the four values:
  // map[2] is the number that \"-2\" became.
  CELL map[4];
  ASSERT_EQ(att_convert(a.get(), ATT_INTEGER, map), 0);
  EXPECT_EQ(a->type, ATT_INTEGER);
  EXPECT_EQ(map[0].n, 7);
  EXPECT_EQ(map[1].n, NULL_INT);
  EXPECT_EQ(map[2].n, -2);
  EXPECT_EQ(map[3].n, 3);
  EXPECT_EQ(a->min.n, -2);
  EXPECT_EQ(a->max.n, 7);
  EXPECT_EQ(a->inst.n, -2);
  // The texts are gone once converted, so map is the only record of what each id meant.
  EXPECT_EQ(a->nvals, 0);
  EXPECT_EQ(a->vals, nullptr);
  EXPECT_EQ(a->vsize, 0u);

  // to real, current value unparsable
  AttPtr b = nominal({"0.5", "y"});
  CELL rmap[2];
  ASSERT_EQ(att_convert(b.get(), ATT_REAL, rmap), 0);
  EXPECT_EQ(rmap[0].f, 0.5f);
  EXPECT_TRUE(std::isnan(rmap[1].f));
  EXPECT_TRUE(std::isnan(b->inst.f));
  EXPECT_EQ(b->min.f, 0.5f);
  EXPECT_EQ(b->max.f, 0.5f);

  // automatic choice
  struct Case {
    std::initializer_list<const char *> texts;
    int result, type;
  };
  // Integer is chosen when each text parses as one, real when they are at least numbers. A single
  // word such as \"two\", or having no values, makes the choice fail.
  const Case cases[] = {
      {{"1", "2"}, 0, ATT_INTEGER},
      {{"1", "2.5"}, 0, ATT_REAL},
      {{"1", "two"}, -1, ATT_NOMINAL},
      {{}, -1, ATT_NOMINAL},
  };
  for (const Case &c : cases) {
    AttPtr n = nominal(c.texts);
    int nv = n->nvals;
    EXPECT_EQ(att_convert(n.get(), -1, nullptr), c.result);
    EXPECT_EQ(n->type, c.type);
    // After a failed choice the value list must be complete, because the ids in use still refer to
    // it.
    if (c.result < 0) {
      EXPECT_EQ(n->nvals, nv);
    }
  }
  AttPtr d = nominal({"1", "2"});
  ASSERT_EQ(att_convert(d.get(), -1, nullptr), 0);
  // The current value was id 1, the text \"2\"; it must now be the number 2, not the old id.
  EXPECT_EQ(d->inst.n, 2);
}

TEST(AttSet, AddLookupAndDuplicates) {
  SetPtr set = make_set({{"x", ATT_REAL}, {"y", ATT_INTEGER}, {"c", ATT_NOMINAL}});
  EXPECT_EQ(set->cnt, 3);
  EXPECT_EQ(as_attid(set.get(), "x"), 0);
  EXPECT_EQ(as_attid(set.get(), "c"), 2);
  EXPECT_EQ(as_attid(set.get(), "z"), -1);
  // Only the name decides what a duplicate is, so a real y clashes with the integer y. On the
  // result 1 the set does not take the attribute, and dup still owns and frees it.
  AttPtr dup(att_create("y", ATT_REAL));
  EXPECT_EQ(as_attadd(set.get(), dup.get()), 1);
  EXPECT_EQ(dup->set, nullptr);
  EXPECT_EQ(set->cnt, 3);

  SetPtr empty = make_set({});
  // An empty set has no hash table yet, so the lookup has to cope with a null htab.
  EXPECT_EQ(as_attid(empty.get(), "x"), -1);
  EXPECT_EQ(empty->htab, nullptr);
}

// Adding an attribute that belongs to another set takes it out of that set first. In a, q moves
// from id 1 to id 0 and p can no longer be found, so the two sets never both hold p.
TEST(AttSet, AddingMovesBetweenSets) {
  SetPtr a = make_set({{"p", ATT_REAL}, {"q", ATT_REAL}});
  SetPtr b = make_set({});
  ATT *p = a->atts[0];
  ASSERT_EQ(as_attadd(b.get(), p), 0);
  EXPECT_EQ(p->set, b.get());
  EXPECT_EQ(p->id, 0);
  EXPECT_EQ(a->cnt, 1);
  EXPECT_EQ(a->atts[0]->id, 0);
  EXPECT_EQ(as_attid(a.get(), "p"), -1);
  EXPECT_EQ(as_attid(a.get(), "q"), 0);
}

TEST(AttSet, RemovalRenumbersAndDiscardsMap) {
  SetPtr set = make_set({{"a", ATT_REAL}, {"b", ATT_REAL}, {"c", ATT_REAL}});
  // The map's entries stay unset, because the test looks only at whether removal drops the map and
  // resets its counts.
  set->map = static_cast<int *>(std::malloc(4 * sizeof(int)));
  set->mapcap = 4;
  set->ncols = 3;
  // Removal by id hands the attribute to the caller, hence the owning pointer.
  AttPtr a(as_attrem(set.get(), 0));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->id, -1);
  EXPECT_EQ(a->set, nullptr);
  EXPECT_EQ(set->cnt, 2);
  EXPECT_STREQ(set->atts[0]->name, "b");
  EXPECT_STREQ(set->atts[1]->name, "c");
  EXPECT_EQ(set->atts[0]->id, 0);
  EXPECT_EQ(set->atts[1]->id, 1);
  EXPECT_EQ(as_attid(set.get(), "c"), 1);
  EXPECT_EQ(as_attid(set.get(), "a"), -1);
  EXPECT_EQ(set->map, nullptr);
  EXPECT_EQ(set->mapcap, 0);
  EXPECT_EQ(set->ncols, 0);
  // Deleting an attribute that is in a set takes it out first.
  att_delete(set->atts[0]);
  EXPECT_EQ(set->cnt, 1);
  EXPECT_EQ(as_attid(set.get(), "c"), 0);
}

int deleted_count;
// The set has to detach an attribute before it calls this function, as the first two checks show.
// The count is a global because the callback receives nothing but the attribute, so a test resets
// it before each step it measures.
void counting_delete(ATT *a) {
  EXPECT_EQ(a->set, nullptr);
  EXPECT_EQ(a->id, -1);
  deleted_count++;
  att_delete(a);
}

TEST(AttSet, GrowsShrinksAndEmpties) {
  SetPtr set(as_create("s", counting_delete));
  for (int i = 0; i < 40; i++) ASSERT_EQ(as_attadd(set.get(), att_create(std::to_string(i).c_str(), ATT_REAL)), 0);
  // Room for attributes grows in the steps seen for values: 16, 32, then 48 for the 33rd.
  EXPECT_EQ(set->size, 48u);
  for (int i = 0; i < 30; i++) {
    // Taking out the first one each time shifts the rest, so the survivors are renumbered 30
    // times: \"30\" ends at id 0 and \"39\" at id 9.
    ATT *a = as_attrem(set.get(), 0);
    ASSERT_TRUE(a);
    att_delete(a);
  }
  EXPECT_EQ(set->cnt, 10);
  EXPECT_EQ(set->size, 16u);
  for (int i = 30; i < 40; i++) EXPECT_EQ(as_attid(set.get(), std::to_string(i).c_str()), i - 30);
  deleted_count = 0;
  // An id of -1 empties the set: the attributes go through the set's delete function and nothing
  // is returned. Removing a single one, as above, leaves the deletion to the caller.
  EXPECT_EQ(as_attrem(set.get(), -1), nullptr);
  EXPECT_EQ(deleted_count, 10);
  EXPECT_EQ(set->cnt, 0);
  EXPECT_EQ(set->size, 0u);
  EXPECT_EQ(as_attid(set.get(), "35"), -1);
  ASSERT_EQ(as_attadd(set.get(), att_create("again", ATT_REAL)), 0);
  deleted_count = 0;
  // release() gives up ownership first; otherwise the owner would delete the set a second time.
  as_delete(set.release());
  EXPECT_EQ(deleted_count, 1);
}

TEST(AttSet, CopyAndClone) {
  SetPtr src = make_set({{"x", ATT_REAL}, {"n", ATT_INTEGER}, {"c", ATT_NOMINAL}, {"d", ATT_NOMINAL}});
  ATT *x = src->atts[0], *n = src->atts[1], *c = src->atts[2];
  att_valadd(x, "-1.5", 0);
  att_valadd(x, "4", 0);
  att_valadd(n, "6", 0);
  for (const char *t : {"lo", "hi", "lo"}) att_valadd(c, t, 0);
  x->dir = DIR_OUT;
  x->wgt = 2.0f;
  // read describes a reading and not the attribute, so the copy below is expected to start again
  // at 0 while dir and wgt are carried over.
  x->read = -1;
  src->atts[3]->mark = -1;

  // The target already has an n of another type, which shows that copying skips a name it finds
  // and does not overwrite it.
  SetPtr dst = make_set({{"n", ATT_REAL}});
  ASSERT_EQ(as_attcopy(dst.get(), src.get(), AS_MARKED), 0);
  ASSERT_EQ(dst->cnt, 3);  // n already there, d has a negative mark
  ATT *cx = dst->atts[1], *cc = dst->atts[2];
  EXPECT_STREQ(cx->name, "x");
  EXPECT_EQ(cx->id, 1);
  EXPECT_EQ(cx->set, dst.get());
  EXPECT_EQ(cx->min.f, -1.5f);
  EXPECT_EQ(cx->max.f, 4.0f);
  EXPECT_EQ(cx->inst.f, 4.0f);
  EXPECT_EQ(cx->dir, DIR_OUT);
  EXPECT_EQ(cx->wgt, 2.0f);
  EXPECT_EQ(cx->read, 0);
  EXPECT_EQ(cc->nvals, 2);
  EXPECT_STREQ(cc->vals[1]->text(), "hi");
  EXPECT_EQ(cc->inst.n, 0);
  EXPECT_EQ(dst->atts[0]->type, ATT_REAL);  // the old n is untouched
  EXPECT_EQ(as_attid(dst.get(), "c"), 2);

  SetPtr part = make_set({});
  // The two numbers are a first id and a count, and the count is cut at the end of the set: from
  // 1, 99 gives ids 1 to 3.
  ASSERT_EQ(as_attcopy(part.get(), src.get(), AS_RANGE, 1, 99), 0);
  ASSERT_EQ(part->cnt, 3);
  EXPECT_STREQ(part->atts[0]->name, "n");
  EXPECT_EQ(part->atts[0]->min.n, 6);
  SetPtr edge = make_set({});
  // Starting at -2, a count of 3 covers -2, -1 and 0, of which only 0 exists.
  ASSERT_EQ(as_attcopy(edge.get(), src.get(), AS_RANGE, -2, 3), 0);  // only id 0
  // First id plus count would overflow an int here; the call has to succeed and copy nothing.
  ASSERT_EQ(as_attcopy(edge.get(), src.get(), AS_RANGE, INT32_MAX, INT32_MAX), 0);
  ASSERT_EQ(as_attcopy(edge.get(), src.get(), AS_RANGE, INT32_MIN, INT32_MIN), 0);
  ASSERT_EQ(edge->cnt, 1);
  EXPECT_STREQ(edge->atts[0]->name, "x");

  src->wgt = 0.25f;
  src->map = static_cast<int *>(std::malloc(16 * sizeof(int)));
  src->mapcap = 16;
  src->ncols = 2;
  src->map[0] = 3;
  src->map[1] = -1;
  // A clone takes the attributes whatever their mark, so d is included and keeps its -1, unlike in
  // the marked copy above. The set's weight, delete function and column map come along too.
  SetPtr cl(as_clone(src.get()));
  ASSERT_TRUE(cl);
  EXPECT_STREQ(cl->name, "domains");
  EXPECT_EQ(cl->delfn, src->delfn);
  EXPECT_EQ(cl->cnt, 4);
  EXPECT_EQ(cl->wgt, 0.25f);
  EXPECT_EQ(cl->mapcap, 16);
  EXPECT_EQ(cl->ncols, 2);
  EXPECT_EQ(cl->map[0], 3);
  EXPECT_EQ(cl->map[1], -1);
  EXPECT_NE(cl->atts[0], src->atts[0]);
  EXPECT_EQ(cl->atts[3]->mark, -1);
}

// A NaN result alone does not signal an error, because the text \"nan\" is a valid weight; only
// errno set to ERANGE does. Too large a number is an error, but 1e-50, too small for a float,
// quietly becomes 0.
TEST(AttSet, Weights) {
  struct Case {
    const char *text;
    float value;  // NaN: expect NaN
    bool err;
  };
  const float nan = null_real();
  const Case cases[] = {
      {"2.5", 2.5f, false}, {"-1", -1.0f, false},  {"0x1p3", 8.0f, false}, {"", nan, true},
      {"2.5x", nan, true},  {"abc", nan, true},    {"1e39", nan, true},    {"inf", nan, true},
      {"nan", nan, false},  {"1e-50", 0.0f, false},
  };
  for (const Case &c : cases) {
    // A successful conversion need not reset errno, so a value left by the previous case would
    // look like an error.
    errno = 0;
    float w = asu_str2wgt(c.text);
    // Saved at once, before the checks below can run library code that changes errno.
    int e = errno;
    if (std::isnan(c.value))
      EXPECT_TRUE(std::isnan(w)) << c.text;
    else
      EXPECT_EQ(w, c.value) << c.text;
    if (c.err)
      EXPECT_EQ(e, ERANGE) << c.text;
    else
      EXPECT_EQ(e, 0) << c.text;
  }
}

}  // namespace
