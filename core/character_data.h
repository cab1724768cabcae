#pragma once
// What the matcher needs to know of each code point: whether it is a
// combining mark, its simple case fold, its canonical combining class, its
// canonical decomposition and the pairs that compose canonically. The tables
// are written at build time from the Qt Core the program is built with
// (character_data_writer.cpp), so the walk, the index and the window read a
// name alike, by the same Unicode version and rules, without loading Qt.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelvo::character_data {

// Flags of a code point.
enum : uint8_t {
    kCombiningMark = 1, // general category Mn, Mc or Me
    kDecomposes = 2,    // has a canonical decomposition (Hangul syllables too)
    kComposesAfter = 4, // is the second of a pair that composes
    kNeverComposed = 8, // the composed form of it alone is another text
};

struct Properties {
    int32_t foldOffset; // the simple case fold minus the code point
    uint8_t combiningClass;
    uint8_t flags;
};

// A code point's properties lie two steps away: its block of kBlockSize code
// points names a run in kPropertyIndex, which names its entry in kProperties.
// Entry 0 is a code point with no properties at all.
constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr int kBlockShift = 7;
constexpr char32_t kBlockSize = char32_t(1) << kBlockShift;
extern const uint16_t kBlockStart[(kLastCodePoint + 1) / kBlockSize];
extern const uint16_t kPropertyIndex[];
extern const Properties kProperties[];

// The canonical decomposition of each code point that has one, but the Hangul
// syllables (see below), sorted by code point: its code points in canonical
// order, `length` of them from `start` in kDecompositionText.
struct Decomposition {
    char32_t codePoint;
    uint16_t start;
    uint16_t length;
};
extern const Decomposition kDecompositions[];
extern const size_t kDecompositionCount;
extern const char32_t kDecompositionText[];

// The pairs that compose canonically, but the Hangul ones, sorted by first
// and second code point.
struct Composition {
    char32_t first;
    char32_t second;
    char32_t composed;
};
extern const Composition kCompositions[];
extern const size_t kCompositionCount;

inline const Properties& properties(char32_t c)
{
    if (c > kLastCodePoint)
        return kProperties[0];
    return kProperties[kPropertyIndex[size_t(kBlockStart[c >> kBlockShift]) * kBlockSize + (c & (kBlockSize - 1))]];
}

// Hangul syllables are composed of their parts by arithmetic: a leading
// consonant and a vowel make a syllable, and such a syllable with a trailing
// consonant another one.
namespace hangul {
constexpr char32_t kSyllableBase = 0xAC00;
constexpr char32_t kLeadingBase = 0x1100;
constexpr char32_t kVowelBase = 0x1161;
constexpr char32_t kTrailingBase = 0x11A7; // one before the first trailing consonant
constexpr char32_t kLeadingCount = 19;
constexpr char32_t kVowelCount = 21;
constexpr char32_t kTrailingCount = 28; // with "none"
constexpr char32_t kPerLeading = kVowelCount * kTrailingCount;
constexpr char32_t kSyllableCount = kLeadingCount * kPerLeading;

constexpr bool isSyllable(char32_t c) { return c - kSyllableBase < kSyllableCount; }
constexpr bool isLeading(char32_t c) { return c - kLeadingBase < kLeadingCount; }
constexpr bool isVowel(char32_t c) { return c - kVowelBase < kVowelCount; }
constexpr bool isTrailing(char32_t c) { return c - kTrailingBase - 1 < kTrailingCount - 1; }
} // namespace hangul

} // namespace kelvo::character_data
