#include "core/mask_matcher.h"

#include "core/native_name.h"

#include <QChar>
#include <QList>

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

bool isEscapedByte(char32_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

// Below U+0300 nothing combines or decomposes under NFC, and escaped bytes
// are left as they are: text of these alone is composed already.
bool composedAlready(std::u32string_view text)
{
    for (const char32_t c : text)
        if (c >= 0x300 && !isEscapedByte(c))
            return false;
    return true;
}

// Appends the run in NFC.
void appendComposed(std::u32string_view run, std::u32string& out)
{
    if (run.empty())
        return;
    const QString composed =
        QString::fromUcs4(run.data(), qsizetype(run.size())).normalized(QString::NormalizationForm_C);
    for (const uint c : composed.toUcs4())
        out += char32_t(c);
}

// The same characters in NFC, with each code point's case folded: a letter
// stored decomposed (as Macs write names) and its composed form become one.
// Escaped bytes stay where they are and split the text around them.
std::u32string comparable(std::u32string text)
{
    if (!composedAlready(text)) {
        std::u32string composed;
        composed.reserve(text.size());
        size_t start = 0;
        for (size_t i = 0; i <= text.size(); ++i) {
            if (i < text.size() && !isEscapedByte(text[i]))
                continue;
            appendComposed(std::u32string_view(text).substr(start, i - start), composed);
            if (i < text.size())
                composed += text[i];
            start = i + 1;
        }
        text = std::move(composed);
    }
    for (char32_t& c : text)
        c = QChar::toCaseFolded(c);
    return text;
}

bool isMark(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

// The length of the character that the user sees at i: a code point with the
// combining marks after it.
size_t characterLength(std::u32string_view text, size_t i)
{
    size_t end = i + 1;
    while (end < text.size() && isMark(text[end]))
        ++end;
    return end - i;
}

// The glob of asciiGlob() on whole characters as the user sees them: `?`
// takes a letter with all its marks, and a letter matches only the same
// letter with the same marks. `*` and `?` in the mask take no marks of their own.
bool characterGlob(std::u32string_view mask, std::u32string_view name)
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
                return true;
            starMask = m;
            starName = n;
            continue;
        }
        if (n == name.size())
            return m == mask.size();

        const size_t nameLength = characterLength(name, n);
        if (m < mask.size()) {
            if (mask[m] == U'?') {
                ++m;
                n += nameLength;
                continue;
            }
            const size_t maskLength = characterLength(mask, m);
            if (maskLength == nameLength && mask.substr(m, maskLength) == name.substr(n, nameLength)) {
                m += maskLength;
                n += nameLength;
                continue;
            }
        }
        if (starMask == kNone)
            return false;
        starName += characterLength(name, starName);
        m = starMask;
        n = starName;
    }
}

} // namespace

MaskMatcher::MaskMatcher(const QString& mask)
{
    std::u32string codePoints;
    codePoints.reserve(size_t(mask.size()));
    for (qsizetype i = 0; i < mask.size(); ++i) {
        char32_t c = mask.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < mask.size() && mask.at(i + 1).isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), mask.at(++i).unicode());
        codePoints += c;
    }
    m_folded = comparable(std::move(codePoints));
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
    std::u32string name;
    name.reserve(nativeName.size());
    for (size_t pos = 0; pos < nativeName.size();)
        name += decodeUtf8(nativeName, pos);
    return characterGlob(m_folded, comparable(std::move(name)));
}

} // namespace kelvo
