#include "core/mask_matcher.h"

#include "core/native_name.h"

#include <QChar>

namespace kelvo {
namespace {

// Reads the name byte by byte while it is ASCII, which covers nearly every name
// on a drawing archive; gives up at the first byte that is not.
struct AsciiReader {
    static bool read(std::string_view name, size_t& pos, char32_t& c)
    {
        const auto b = static_cast<unsigned char>(name[pos]);
        if (b >= 0x80)
            return false;
        c = (b >= 'A' && b <= 'Z') ? char32_t(b + ('a' - 'A')) : char32_t(b);
        ++pos;
        return true;
    }
};

// Reads one code point of UTF-8, or one stray byte as U+DC80..U+DCFF, exactly
// as fromNativeName() decodes names, and folds its case.
struct Utf8Reader {
    static bool read(std::string_view name, size_t& pos, char32_t& c)
    {
        c = QChar::toCaseFolded(decode(name, pos));
        return true;
    }

    static char32_t decode(std::string_view s, size_t& pos)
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
};

enum class Outcome { Match, NoMatch, NotAscii };

// The classic glob: on a mismatch only the last `*` seen takes one more
// character, so the work stays within mask length times name length.
template <typename Reader>
Outcome glob(std::u32string_view mask, std::string_view name)
{
    constexpr size_t none = size_t(-1);
    size_t m = 0;
    size_t n = 0;
    size_t starMask = none;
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
        if (!Reader::read(name, next, c))
            return Outcome::NotAscii;
        if (m < mask.size() && (mask[m] == U'?' || mask[m] == c)) {
            ++m;
            n = next;
            continue;
        }
        if (starMask == none)
            return Outcome::NoMatch;
        if (!Reader::read(name, starName, c))
            return Outcome::NotAscii;
        m = starMask;
        n = starName;
    }
}

} // namespace

MaskMatcher::MaskMatcher(const QString& mask)
{
    m_folded.reserve(size_t(mask.size()));
    for (qsizetype i = 0; i < mask.size(); ++i) {
        char32_t c = mask.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < mask.size() && mask.at(i + 1).isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), mask.at(++i).unicode());
        m_folded += QChar::toCaseFolded(c);
    }
}

bool MaskMatcher::matches(std::string_view nativeName) const
{
    // ASCII letters fold the same way under both readers, so the byte reader's
    // answer is final whenever it never met a non-ASCII byte.
    switch (glob<AsciiReader>(m_folded, nativeName)) {
    case Outcome::Match:
        return true;
    case Outcome::NoMatch:
        return false;
    case Outcome::NotAscii:
        break;
    }
    return glob<Utf8Reader>(m_folded, nativeName) == Outcome::Match;
}

} // namespace kelvo
