#include "core/mask_matcher.h"

#include "core/composed_form.h"
#include "core/utf8.h"

#include <iterator>

namespace kelvo {
namespace {

constexpr size_t kNone = size_t(-1);

enum class Outcome { Match, NoMatch, NotAscii };

// Reads one ASCII byte of the name and folds its case. Gives up at a byte that
// is not ASCII, and also at one that is followed by such a byte, which may be
// a combining mark that makes the two one character.
bool readAscii(std::string_view name, size_t& pos, char32_t& c)
{
    const auto b = static_cast<unsigned char>(name[pos]);
    if (b >= 0x80 || (pos + 1 < name.size() && static_cast<unsigned char>(name[pos + 1]) >= 0x80))
        return false;
    c = (b >= 'A' && b <= 'Z') ? char32_t(b + ('a' - 'A')) : char32_t(b);
    ++pos;
    return true;
}

// The classic glob over a name that is ASCII as far as it gets read, which
// covers nearly every name on a drawing archive. On a mismatch only the last
// `*` seen takes one more character, so the work stays within mask length
// times name length.
Outcome asciiGlob(std::u32string_view mask, std::string_view name)
{
    size_t m = 0;
    size_t n = 0;
    size_t starMask = kNone;
    size_t starName = 0;
    for (;;) {
        if (m < mask.size() && mask[m] == U'*') {
            while (m < mask.size() && mask[m] == U'*')
                ++m;
            if (m == mask.size())
                return Outcome::Match;
            starMask = m;
            starName = n;
            continue;
        }
        if (n == name.size())
            return m == mask.size() ? Outcome::Match : Outcome::NoMatch;

        size_t next = n;
        char32_t c;
        if (!readAscii(name, next, c))
            return Outcome::NotAscii;
        if (m < mask.size() && (mask[m] == U'?' || mask[m] == c)) {
            ++m;
            n = next;
            continue;
        }
        if (starMask == kNone)
            return Outcome::NoMatch;
        if (!readAscii(name, starName, c))
            return Outcome::NotAscii;
        m = starMask;
        n = starName;
    }
}

// One code point of UTF-8, or one stray byte as U+DC80..U+DCFF, exactly as
// fromNativeName() decodes names.
char32_t decodeUtf8(std::string_view s, size_t& pos)
{
    const auto b = static_cast<unsigned char>(s[pos]);
    const int length = utf8SequenceLength(s, pos);
    if (length == 0) {
        ++pos;
        return 0xDC00 + b;
    }
    // The lead byte keeps 7, 5, 4 or 3 bits; each continuation byte adds 6.
    char32_t c = length == 1 ? b : b & (0xFF >> (length + 1));
    for (int k = 1; k < length; ++k)
        c = (c << 6) | (static_cast<unsigned char>(s[pos + size_t(k)]) & 0x3F);
    pos += size_t(length);
    return c;
}

// Combining marks belong to the character before them, and so do a Hangul
// syllable's vowel and final consonant when it is stored in parts.
bool extendsCharacter(char32_t c) { return (c >= 0x1160 && c <= 0x11FF) || isCombiningMark(c); }

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// A name stored decomposed repeats the same few letters, so the last pairs of
// a letter and one mark are kept with what they compose to (0: the pair
// stays as it is), which spares the table look-ups of composing them again.
struct ComposedPair {
    char32_t base = 0;
    char32_t mark = 0;
    char32_t composed = 0;
};
thread_local ComposedPair composedPairs[64];

// In NFC, which is how nearly every name is stored already: below U+0300
// nothing composes or decomposes. Nothing composes with an escaped byte (or
// a stray surrogate of a mask).
void compose(std::u32string& character)
{
    if ((character.size() == 1 && character[0] < 0x300) || isSurrogate(character[0]))
        return;
    ComposedPair* pair = nullptr;
    if (character.size() == 2) {
        pair = &composedPairs[(character[0] ^ (character[1] << 3)) % std::size(composedPairs)];
        if (pair->base == character[0] && pair->mark == character[1]) {
            if (pair->composed)
                character.assign(1, pair->composed);
            return;
        }
    }
    const char32_t base = character[0];
    const char32_t mark = character.size() == 2 ? character[1] : 0;
    composeCanonically(character);
    // Only a pair that became one code point or stayed as it was is kept: a
    // mark that changes alone (U+0343 is U+0313) would else read differently
    // the second time.
    if (pair && character.size() == 1)
        *pair = {base, mark, character[0]};
    else if (pair && character.size() == 2 && character[0] == base && character[1] == mark)
        *pair = {base, mark, 0};
}

// Where the marks that follow pos end.
size_t markEnd(std::string_view s, size_t pos)
{
    while (pos < s.size() && static_cast<unsigned char>(s[pos]) >= 0x80) {
        size_t next = pos;
        if (!extendsCharacter(decodeUtf8(s, next)))
            break;
        pos = next;
    }
    return pos;
}

// Composes the character and folds its case, so that a letter stored
// decomposed (as Macs write names) and its composed form read the same.
void finish(std::u32string& character)
{
    compose(character);
    for (char32_t& c : character)
        c = caseFolded(c);
}

// Steps over the character at pos.
void skipCharacter(std::string_view s, size_t& pos)
{
    decodeUtf8(s, pos);
    pos = markEnd(s, pos);
}

// The character that the user sees at pos, read up to its end: a code point
// with the marks after it, composed and case-folded.
void readCharacter(std::string_view s, size_t& pos, std::u32string& character)
{
    char32_t c;
    if (size_t ascii = pos; readAscii(s, ascii, c)) {
        character.assign(1, c);
        pos = ascii;
        return;
    }
    character.clear();
    character += decodeUtf8(s, pos);
    const size_t end = markEnd(s, pos);
    while (pos < end)
        character += decodeUtf8(s, pos);
    finish(character);
}

bool isWildcard(const std::u32string& character, char32_t wildcard)
{
    return character.size() == 1 && character[0] == wildcard;
}

// The glob of asciiGlob() on whole characters as the user sees them: `?`
// takes a letter with all its marks, and a letter matches only the same
// letter with the same marks. The name is read only as far as it is compared.
bool characterGlob(const std::vector<std::u32string>& mask, std::string_view name)
{
    size_t m = 0;
    size_t n = 0;
    size_t starMask = kNone;
    size_t starName = 0;
    std::u32string character;
    for (;;) {
        if (m < mask.size() && isWildcard(mask[m], U'*')) {
            while (m < mask.size() && isWildcard(mask[m], U'*'))
                ++m;
            if (m == mask.size())
                return true;
            starMask = m;
            starName = n;
            continue;
        }
        if (n == name.size())
            return m == mask.size();

        size_t next = n;
        readCharacter(name, next, character);
        if (m < mask.size() && (isWildcard(mask[m], U'?') || mask[m] == character)) {
            ++m;
            n = next;
            continue;
        }
        if (starMask == kNone)
            return false;
        skipCharacter(name, starName);
        m = starMask;
        n = starName;
    }
}

} // namespace

MaskMatcher::MaskMatcher(std::string_view nativeMask)
{
    std::u32string codePoints;
    codePoints.reserve(nativeMask.size());
    for (size_t pos = 0; pos < nativeMask.size();)
        codePoints += decodeUtf8(nativeMask, pos);
    setCodePoints(codePoints);
}

void MaskMatcher::setCodePoints(const std::u32string& codePoints)
{
    // As readCharacter() reads a name; `*` and `?` stand alone, a mark after
    // one is a character of its own.
    for (size_t i = 0; i < codePoints.size();) {
        std::u32string character(1, codePoints[i++]);
        const bool wildcard = character[0] == U'*' || character[0] == U'?';
        while (!wildcard && i < codePoints.size() && extendsCharacter(codePoints[i]))
            character += codePoints[i++];
        finish(character);
        m_characters.push_back(character);
        m_folded += character;
    }
}

void foldedCharacters(std::string_view nativeName, std::u32string& out)
{
    out.clear();
    std::u32string character;
    for (size_t pos = 0; pos < nativeName.size();) {
        readCharacter(nativeName, pos, character);
        out += character;
    }
}

bool MaskMatcher::matches(std::string_view nativeName) const
{
    // ASCII letters fold the same way on both paths, so the byte path's
    // answer is final whenever it never met a byte that is not ASCII.
    switch (asciiGlob(m_folded, nativeName)) {
    case Outcome::Match:
        return true;
    case Outcome::NoMatch:
        return false;
    case Outcome::NotAscii:
        break;
    }
    return characterGlob(m_characters, nativeName);
}

} // namespace kelvo
