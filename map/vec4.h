// Four doubles as one vector, and the few operations the inner loops of
// the engine and of the assignment share, for the translation units that
// compile those loops for one instruction set each.
//
// Internal linkage: each including translation unit has its own copy,
// compiled for its own instruction set.  Vectors are passed only between
// these inlined helpers, never across a translation unit, so the note that
// their passing differs with and without AVX does not apply.
#pragma once

#pragma GCC diagnostic ignored "-Wpsabi"
namespace {

using v4d = double __attribute__((vector_size(32)));

inline v4d load4(const double *p) {
  v4d v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

inline void store4(double *p, v4d v) { __builtin_memcpy(p, &v, sizeof v); }

// t in the lanes where d is not <= 0, +0 elsewhere.
inline v4d unless_nonpositive(v4d t, v4d d) {
  auto skip = d <= 0.0;  // all ones in a lane to leave out
  return reinterpret_cast<v4d>(~skip & reinterpret_cast<decltype(skip)>(t));
}

}  // namespace
