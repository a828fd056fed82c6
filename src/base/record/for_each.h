// A variadic FOR_EACH for the preprocessor (C++20 __VA_OPT__), enough for record field lists.
//
// HOV_PP_FOR_EACH(m, data, a, b, c) expands to m(data, a), m(data, b), m(data, c) — the
// results separated by commas, so the expansion can be an argument or initializer list.
// Up to 256 elements (four nested rescans of four rescans, each quadrupling the depth).
#pragma once

#define HOV_PP_PARENS ()

#define HOV_PP_EXPAND(...) HOV_PP_EXPAND4(HOV_PP_EXPAND4(HOV_PP_EXPAND4(HOV_PP_EXPAND4(__VA_ARGS__))))
#define HOV_PP_EXPAND4(...) HOV_PP_EXPAND3(HOV_PP_EXPAND3(HOV_PP_EXPAND3(HOV_PP_EXPAND3(__VA_ARGS__))))
#define HOV_PP_EXPAND3(...) HOV_PP_EXPAND2(HOV_PP_EXPAND2(HOV_PP_EXPAND2(HOV_PP_EXPAND2(__VA_ARGS__))))
#define HOV_PP_EXPAND2(...) HOV_PP_EXPAND1(HOV_PP_EXPAND1(HOV_PP_EXPAND1(HOV_PP_EXPAND1(__VA_ARGS__))))
#define HOV_PP_EXPAND1(...) __VA_ARGS__

#define HOV_PP_FOR_EACH(macro, data, ...) \
  __VA_OPT__(HOV_PP_EXPAND(HOV_PP_FOR_EACH_HELPER(macro, data, __VA_ARGS__)))
#define HOV_PP_FOR_EACH_HELPER(macro, data, a1, ...) \
  macro(data, a1) __VA_OPT__(, HOV_PP_FOR_EACH_AGAIN HOV_PP_PARENS(macro, data, __VA_ARGS__))
#define HOV_PP_FOR_EACH_AGAIN() HOV_PP_FOR_EACH_HELPER

// Removes one level of parentheses: HOV_PP_UNPAREN (a, b) -> a, b.
#define HOV_PP_UNPAREN(...) __VA_ARGS__
