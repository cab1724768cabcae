// The matcher's constructor from a QString, apart from the rest so that the
// matcher itself needs no Qt: this one is built into kelvo_core.

#include "core/mask_matcher.h"

#include <QString>

namespace kelvo {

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
    setCodePoints(codePoints);
}

} // namespace kelvo
