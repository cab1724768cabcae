#pragma once
// The character rules of the matcher over the tables of character_data.h:
// combining marks, case folding and the canonical composed form (NFC).

#include "core/character_data.h"

#include <string>

namespace kelvo {

inline bool isCombiningMark(char32_t c) { return character_data::properties(c).flags & character_data::kCombiningMark; }

// The simple case fold: one code point for one.
inline char32_t caseFolded(char32_t c) { return c + char32_t(character_data::properties(c).foldOffset); }

// Turns text into its canonical composed form, as Unicode's NFC does: every
// code point decomposed canonically, the marks put in canonical order, and
// then composed again where nothing blocks a pair. A stray surrogate stands
// for itself and composes with nothing.
void composeCanonically(std::u32string& text);

} // namespace kelvo
