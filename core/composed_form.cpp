#include "core/composed_form.h"

#include <algorithm>

namespace kelvo {
namespace {

using namespace character_data;

constexpr size_t kNone = size_t(-1);

uint8_t combiningClass(char32_t c) { return properties(c).combiningClass; }

// Whether the composed form is the text itself: every code point is one that
// the composed form keeps (a composed letter is), the marks stand in canonical
// order, and nothing after the first code point could compose with one before
// it. This holds for nearly every name.
bool staysAsItIs(std::u32string_view text)
{
    uint8_t last = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const Properties& p = properties(text[i]);
        if ((p.flags & kNeverComposed) || (i > 0 && (p.flags & kComposesAfter)))
            return false;
        if (p.combiningClass != 0 && p.combiningClass < last)
            return false;
        last = p.combiningClass;
    }
    return true;
}

std::u32string_view decompositionOf(char32_t c)
{
    const Decomposition* end = kDecompositions + kDecompositionCount;
    const Decomposition* d =
        std::lower_bound(kDecompositions, end, c, [](const Decomposition& e, char32_t v) { return e.codePoint < v; });
    if (d == end || d->codePoint != c)
        return {};
    return {kDecompositionText + d->start, d->length};
}

void decompose(std::u32string_view text, std::u32string& out)
{
    out.clear();
    for (const char32_t c : text) {
        if (hangul::isSyllable(c)) {
            const char32_t s = c - hangul::kSyllableBase;
            out += hangul::kLeadingBase + s / hangul::kPerLeading;
            out += hangul::kVowelBase + s % hangul::kPerLeading / hangul::kTrailingCount;
            if (s % hangul::kTrailingCount)
                out += hangul::kTrailingBase + s % hangul::kTrailingCount;
            continue;
        }
        const std::u32string_view d = (properties(c).flags & kDecomposes) ? decompositionOf(c) : std::u32string_view{};
        if (d.empty())
            out += c;
        else
            out += d;
    }
}

// Canonical order: each run of marks sorted by combining class, marks of one
// class kept in the order they came. A sort, not swaps, so that a name with a
// long run of marks costs no more than its length times its logarithm.
void orderMarks(std::u32string& text)
{
    for (size_t i = 0; i < text.size();) {
        if (combiningClass(text[i]) == 0) {
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < text.size() && combiningClass(text[end]) != 0)
            ++end;
        if (end - i > 1)
            std::stable_sort(text.begin() + std::ptrdiff_t(i), text.begin() + std::ptrdiff_t(end),
                             [](char32_t a, char32_t b) { return combiningClass(a) < combiningClass(b); });
        i = end;
    }
}

// What first and second compose to, or 0.
char32_t composedPair(char32_t first, char32_t second)
{
    if (hangul::isLeading(first) && hangul::isVowel(second))
        return hangul::kSyllableBase
            + ((first - hangul::kLeadingBase) * hangul::kVowelCount + (second - hangul::kVowelBase))
            * hangul::kTrailingCount;
    if (hangul::isSyllable(first) && (first - hangul::kSyllableBase) % hangul::kTrailingCount == 0
        && hangul::isTrailing(second))
        return first + (second - hangul::kTrailingBase);
    if (!(properties(second).flags & kComposesAfter))
        return 0;
    const Composition* end = kCompositions + kCompositionCount;
    const Composition* c = std::lower_bound(kCompositions, end, std::pair{first, second},
                                            [](const Composition& e, const std::pair<char32_t, char32_t>& v) {
                                                return e.first < v.first || (e.first == v.first && e.second < v.second);
                                            });
    return c != end && c->first == first && c->second == second ? c->composed : 0;
}

// Composes each code point with the last starter (a code point of class 0)
// before it, unless a code point between them blocks it: one of class 0, or
// one of the same or a higher class.
void composePairs(std::u32string& text)
{
    size_t starter = kNone;
    int lastClass = 0;
    size_t out = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        const int cc = combiningClass(c);
        const bool adjacent = starter != kNone && starter + 1 == out;
        if (starter != kNone && (adjacent || lastClass < cc)) {
            if (const char32_t composed = composedPair(text[starter], c)) {
                text[starter] = composed;
                continue;
            }
        }
        if (cc == 0)
            starter = out;
        lastClass = cc;
        text[out++] = c;
    }
    text.resize(out);
}

} // namespace

void composeCanonically(std::u32string& text)
{
    if (staysAsItIs(text))
        return;
    thread_local std::u32string decomposed;
    decompose(text, decomposed);
    orderMarks(decomposed);
    composePairs(decomposed);
    text.assign(decomposed);
}

} // namespace kelvo
