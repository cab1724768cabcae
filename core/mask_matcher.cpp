#include "core/mask_matcher.h"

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
        const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
        const auto cont = [&](size_t k) { return (byte(k) & 0xC0) == 0x80; };
        const unsigned char b = byte(pos);
        const size_t left = s.size() - pos;
        if (b < 0x80) {
            ++pos;
            return b;
        }
        if (b >= 0xC2 && b <= 0xDF && left >= 2 && cont(pos + 1)) {
            const char32_t c = (char32_t(b & 0x1F) << 6) | (byte(pos + 1) & 0x3F);
            pos += 2;
            return c;
        }
        if (b >= 0xE0 && b <= 0xEF && left >= 3 && cont(pos + 1) && cont(pos + 2)) {
            const unsigned char b1 = byte(pos + 1);
            const bool overlong = b == 0xE0 && b1 < 0xA0;
            const bool surrogate = b == 0xED && b1 >= 0xA0;
            if (!overlong && !surrogate) {
                const char32_t c = (char32_t(b & 0x0F) << 12) | (char32_t(b1 & 0x3F) << 6)
                    | (byte(pos + 2) & 0x3F);
                pos += 3;
                return c;
            }
        }
        if (b >= 0xF0 && b <= 0xF4 && left >= 4 && cont(pos + 1) && cont(pos + 2) && cont(pos + 3)) {
            const unsigned char b1 = byte(pos + 1);
            const bool overlong = b == 0xF0 && b1 < 0x90;
            const bool tooLarge = b == 0xF4 && b1 >= 0x90;
            if (!overlong && !tooLarge) {
                const char32_t c = (char32_t(b & 0x07) << 18) | (char32_t(b1 & 0x3F) << 12)
                    | (char32_t(byte(pos + 2) & 0x3F) << 6) | (byte(pos + 3) & 0x3F);
                pos += 4;
                return c;
            }
        }
        ++pos;
        return 0xDC00 + b;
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
