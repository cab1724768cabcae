// The matcher reads names by tables written from Qt Core at build time and by
// its own canonical composition. An index written by one part of the program
// is read by another, so these must give exactly what Qt gives.

#include "core/composed_form.h"
#include "core/mask_matcher.h"
#include "core/native_name.h"

#include <QChar>
#include <QList>
#include <QString>
#include <QTest>

#include <random>
#include <string>
#include <vector>

using namespace kelvo;

namespace {

using Pool = std::vector<char32_t>;

// The text as Qt holds it, a stray surrogate kept as the lone code unit it
// is (QString::fromUcs4 would make it U+FFFD).
QString qtText(std::u32string_view codePoints)
{
    QString text;
    for (const char32_t c : codePoints) {
        if (QChar::requiresSurrogates(c)) {
            text += QChar(QChar::highSurrogate(c));
            text += QChar(QChar::lowSurrogate(c));
        } else {
            text += QChar(char16_t(c));
        }
    }
    return text;
}

std::u32string codePointsOf(const QString& text)
{
    std::u32string out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text.at(++i).unicode());
        out += c;
    }
    return out;
}

std::u32string qtComposed(std::u32string_view text)
{
    return codePointsOf(qtText(text).normalized(QString::NormalizationForm_C));
}

std::u32string composed(std::u32string text)
{
    composeCanonically(text);
    return text;
}

bool qtIsMark(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
        || category == QChar::Mark_Enclosing;
}

QString shown(std::u32string_view text)
{
    QStringList parts;
    for (const char32_t c : text)
        parts << QString::number(uint(c), 16).toUpper().rightJustified(4, u'0');
    return parts.join(u' ');
}

Pool range(char32_t first, char32_t last)
{
    Pool pool;
    for (char32_t c = first; c <= last; ++c)
        pool.push_back(c);
    return pool;
}

Pool operator+(Pool a, const Pool& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every code point that Qt decomposes canonically, every first part of such a
// decomposition, and every code point of class 0 that Qt composes with one
// before it: the firsts and the seconds that any composition can have.
struct CompositionParts {
    Pool firsts;
    Pool seconds;

    CompositionParts()
    {
        std::vector<bool> first(0x110000), second(0x110000);
        for (char32_t c = 0; c < 0x110000; ++c) {
            if (QChar::combiningClass(c) != 0 || (c >= 0x1160 && c <= 0x11FF))
                second[c] = true;
            if (QChar::decompositionTag(c) != QChar::Canonical)
                continue;
            const std::u32string parts = codePointsOf(QChar::decomposition(c));
            // The syllables of Hangul are composed by arithmetic; one of each
            // seven stands for them, all that compose with a trailing consonant.
            const bool hangul = c >= 0xAC00 && c <= 0xD7A3;
            if (!hangul || (c - 0xAC00) % 7 == 0 || (c - 0xAC00) % 28 == 0)
                first[c] = true;
            first[parts[0]] = true;
            for (size_t k = 1; k < parts.size(); ++k)
                second[parts[k]] = true;
        }
        for (char32_t c = 0; c < 0x110000; ++c) {
            if (first[c])
                firsts.push_back(c);
            if (second[c])
                seconds.push_back(c);
        }
    }
};

// Random names as bytes, pieces of valid UTF-8 and not.
QByteArray randomName(std::mt19937& random, const Pool& pool)
{
    static const QByteArray broken[] = {"\xfc", "\x80", "\xe2\x82", "\xed\xb2\x80", "\xc0\xaf", "\xf4\x90\x80\x80"};
    QByteArray name;
    const int pieces = 1 + int(random() % 10);
    for (int k = 0; k < pieces; ++k) {
        switch (random() % 6) {
        case 0:
            name += char('A' + random() % 26);
            break;
        case 1:
            name += broken[random() % std::size(broken)];
            break;
        default: {
            const char32_t c = pool[random() % pool.size()];
            name += QString::fromUcs4(&c, 1).toUtf8();
            break;
        }
        }
    }
    return name;
}

// foldedCharacters() as it was written over Qt: a character is a code point
// with the marks after it (and a Hangul vowel or trailing consonant), composed
// by QString::normalized() unless it is below U+0300 alone or an escaped byte,
// then each code point case-folded.
std::u32string qtFoldedCharacters(const QByteArray& name)
{
    const std::u32string text = codePointsOf(fromNativeName({name.constData(), size_t(name.size())}));
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        std::u32string character(1, text[i++]);
        while (i < text.size() && ((text[i] >= 0x1160 && text[i] <= 0x11FF) || qtIsMark(text[i])))
            character += text[i++];
        if (!(character.size() == 1 && character[0] < 0x300) && !QChar::isSurrogate(character[0]))
            character = qtComposed(character);
        for (const char32_t c : character)
            out += QChar::toCaseFolded(c);
    }
    return out;
}

} // namespace

class TestCharacterData : public QObject {
    Q_OBJECT
private slots:
    // Past the last code point there is nothing to fold and no mark.
    void everyCodePointAsQtHasIt()
    {
        QStringList faults;
        for (char32_t c = 0; c <= 0x110000 && faults.size() < 10; ++c) {
            if (caseFolded(c) != QChar::toCaseFolded(c))
                faults << QStringLiteral("fold of %1: %2, Qt %3")
                              .arg(shown({&c, 1}), shown(std::u32string(1, caseFolded(c))),
                                   shown(std::u32string(1, QChar::toCaseFolded(c))));
            if (isCombiningMark(c) != qtIsMark(c))
                faults << QStringLiteral("%1 mark: %2").arg(shown({&c, 1})).arg(isCombiningMark(c));
            const std::u32string one(1, c);
            if (c <= 0x10FFFF && composed(one) != qtComposed(one))
                faults << QStringLiteral("composed %1: %2, Qt %3")
                              .arg(shown(one), shown(composed(one)), shown(qtComposed(one)));
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    void everyPairThatMayComposeAsQtHasIt()
    {
        const CompositionParts parts;
        QStringList faults;
        for (const char32_t first : parts.firsts) {
            for (const char32_t second : parts.seconds) {
                const std::u32string pair{first, second};
                if (composed(pair) != qtComposed(pair) && faults.size() < 10)
                    faults << QStringLiteral("%1: %2, Qt %3")
                                  .arg(shown(pair), shown(composed(pair)), shown(qtComposed(pair)));
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    // Runs of letters each with up to five marks, composed by us and by Qt.
    void sequencesAsQtComposesThem_data()
    {
        QTest::addColumn<Pool>("bases");
        QTest::addColumn<Pool>("marks");
        const Pool latin = range('A', 'Z') + range('a', 'z') + range(0xC0, 0x17F);
        const Pool combining = range(0x300, 0x36F);
        QTest::newRow("Latin letters, composed or not") << latin << combining;
        // Below (220), attached below (202), horn (216), above (230), iota
        // subscript (240), Hebrew points of many classes.
        QTest::newRow("marks out of canonical order")
            << latin + range(0x5D0, 0x5EA)
            << Pool{0x323, 0x327, 0x328, 0x31B, 0x301, 0x308, 0x302, 0x345, 0x5B0, 0x5B4, 0x5B8, 0x5BC, 0x5C1, 0x5C2};
        QTest::newRow("Greek and Cyrillic") << range(0x391, 0x3C9) + range(0x400, 0x45F) + range(0x1F00, 0x1FFF)
                                            << Pool{0x300, 0x301, 0x304, 0x306, 0x308, 0x313, 0x314, 0x342, 0x345};
        QTest::newRow("Hangul jamo and syllables")
            << range(0x1100, 0x1114) + Pool{0xAC00, 0xAC01, 0xAC1C, 0xB098, 0xD7A3, 0xD788} << range(0x1160, 0x11FF);
        // Vowel signs of class 0 that compose with a starter before them, and
        // marks that keep them apart.
        QTest::newRow("starters that compose and what blocks them")
            << Pool{0x9C7, 0xB47, 0xBC6, 0xBC7, 0xBD7,  0xC46,  0xCC6,  0xCBF,
                    0xCCA, 0xD46, 0xD47, 0xDD9, 0x1025, 0x1B05, 0x1B11, 'e'}
            << Pool{0x9BE, 0x9D7, 0xB3E, 0xB56, 0xB57,  0xBBE,  0xBD7, 0xC56, 0xCC2, 0xCD5, 0xCD6, 0xD3E,
                    0xD57, 0xDCF, 0xDDF, 0xDCA, 0x102E, 0x1B35, 0x9BC, 0xB3C, 0x301, 0x323, 0x94D};
        QTest::newRow("excluded and singleton code points")
            << range(0x958, 0x95F) + Pool{0x2126, 0x212A, 0x212B,  0x344,  0x340,  0x343,   0xF73,
                                          0xF75,  0xF81,  0xFB1D,  0xFB2A, 0x2ADC, 0x1D15E, 0x1D164,
                                          0xF900, 0xFA10, 0x2F800, 0x915,  0x916,  0x5D9,   0x5E9}
            << Pool{0x93C, 0x338, 0x300, 0x301, 0x313, 0x308,   0x5B4,  0x5BC,
                    0x5C1, 0xF71, 0xF72, 0xF74, 0xF80, 0x1D165, 0x1D16E};
        QTest::newRow("escaped bytes") << range(0xDC80, 0xDCFF) + latin << combining;
        // Anything at all; no high surrogate, which Qt would pair with a low one after it.
        QTest::newRow("any code points") << range(0, 0xD7FF) + range(0xDC00, 0x10FFFF)
                                         << range(0x300, 0x36F) + range(0x1160, 0x11FF) + range(0x591, 0x5C7)
                + range(0x610, 0x61A) + range(0x1DC0, 0x1DFF) + range(0x20D0, 0x20F0) + range(0x1D165, 0x1D16D);
    }
    void sequencesAsQtComposesThem()
    {
        QFETCH(Pool, bases);
        QFETCH(Pool, marks);
        std::mt19937 random(20261225);
        QStringList faults;
        for (int n = 0; n < 20000 && faults.size() < 10; ++n) {
            std::u32string text;
            for (unsigned letters = 1 + random() % 3; letters > 0; --letters) {
                text += bases[random() % bases.size()];
                for (unsigned k = random() % 6; k > 0; --k)
                    text += marks[random() % marks.size()];
            }
            if (composed(text) != qtComposed(text))
                faults
                    << QStringLiteral("%1: %2, Qt %3").arg(shown(text), shown(composed(text)), shown(qtComposed(text)));
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    // The name as the index keys and the matcher read it, against the same
    // rules over Qt. A letter read a second time must read as the first time.
    void namesAsQtReadsThem_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("a mark that is another one, twice") << QByteArray("Q\xcd\x83Q\xcd\x83");
        QTest::newRow("a letter that is another one with a mark, twice")
            << QByteArray("\xe2\x84\xa6\xcc\x81.\xe2\x84\xa6\xcc\x81");
        QTest::newRow("a decomposed umlaut, twice") << QByteArray("A\xcc\x88-a\xcc\x88");
        QTest::newRow("an escaped byte with marks out of order") << QByteArray("\xfc\xcc\x81\xcc\xa3");
        QTest::newRow("marks out of order, twice") << QByteArray("a\xcc\x81\xcc\xa3"
                                                                 "a\xcc\x81\xcc\xa3");
    }
    void namesAsQtReadsThem()
    {
        QFETCH(QByteArray, name);
        std::u32string ours;
        foldedCharacters({name.constData(), size_t(name.size())}, ours);
        QCOMPARE(shown(ours), shown(qtFoldedCharacters(name)));
    }

    // The same for random names of every kind of letter, mark and broken byte.
    void randomNamesAsQtReadsThem()
    {
        const Pool pool = range(0xC0, 0x17F) + range(0x300, 0x36F) + range(0x391, 0x3C9) + range(0x1100, 0x11FF)
            + Pool{0xAC00, 0xAC01,  0x212A,  0x2126, 0x958, 0x93C, 0x915, 0xB47,
                   0xB3E,  0x1F600, 0x1D165, 0x1E9E, 0xDF,  0x130, 0x131};
        std::mt19937 random(387);
        QStringList faults;
        std::u32string ours;
        for (int n = 0; n < 50000 && faults.size() < 10; ++n) {
            const QByteArray name = randomName(random, pool);
            foldedCharacters({name.constData(), size_t(name.size())}, ours);
            const std::u32string qt = qtFoldedCharacters(name);
            if (ours != qt)
                faults << QStringLiteral("%1: %2, Qt %3")
                              .arg(QString::fromLatin1(name.toHex(' ')), shown(ours), shown(qt));
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(TestCharacterData)
#include "test_character_data.moc"
