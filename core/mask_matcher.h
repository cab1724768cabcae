#pragma once
// Matches directory entry names against a search mask, the way the finder needs
// it: the whole name must match, `*` stands for any run of characters (also
// none), `?` for exactly one character, letter case is ignored by Unicode rules,
// and every other character stands for itself. A character is what the user
// sees as one: a letter with its combining marks, compared in the composed
// form, so that a name stored decomposed (as Macs write them) is found by the
// composed letter and the other way round. Names come as their raw bytes; a
// byte that is not valid UTF-8 counts as one character of its own.
//
// Nothing here needs Qt: kelvo-walk matches without loading it. The Unicode
// data comes from tables written from Qt Core at build time
// (character_data.h), so that every part of the program reads a name alike.

#include <string>
#include <string_view>
#include <vector>

class QString;

namespace kelvo {

class MaskMatcher {
public:
    // The mask as the user typed it, in the lossless form of native_name.h.
    // Part of kelvo_core (mask_matcher_qstring.cpp), as it reads a QString.
    explicit MaskMatcher(const QString& mask);
    // The mask's bytes, read as a name's are.
    explicit MaskMatcher(std::string_view nativeMask);

    bool matches(std::string_view nativeName) const;

    // The mask's characters as matches() compares them with a name's, each
    // composed and case-folded; `*` and `?` stand alone.
    const std::vector<std::u32string>& characters() const { return m_characters; }

private:
    void setCodePoints(const std::u32string& codePoints);

    // The mask's characters as the user sees them, each composed and
    // case-folded; an escaped byte of the lossless QString form is kept as
    // its code unit, just as a name's stray byte is read.
    std::vector<std::u32string> m_characters;
    // The same, one code point after the other, for names that are ASCII.
    std::u32string m_folded;
};

// A name's characters as matches() reads them, each composed and case-folded,
// one after the other: a name matches a mask only where the mask's literal
// characters stand in this text as they are.
void foldedCharacters(std::string_view nativeName, std::u32string& out);

} // namespace kelvo
