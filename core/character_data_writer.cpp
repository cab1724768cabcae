// Writes the tables of character_data.h from the Qt Core it is linked to, so
// that the matcher, which needs no Qt, reads names by exactly the Unicode data
// and rules of the Qt the rest of the program is built with.
//
//     kelvo_character_data_writer OUTPUT.cpp

#include "core/character_data.h"

#include <QChar>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

using namespace kelvo::character_data;

namespace {

std::u32string codePoints(const QString& s)
{
    std::u32string out;
    for (const uint c : s.toUcs4())
        out += char32_t(c);
    return out;
}

std::u32string normalized(char32_t c, QString::NormalizationForm form)
{
    return codePoints(QString::fromUcs4(&c, 1).normalized(form));
}

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

struct Tables {
    std::vector<Properties> properties;
    std::vector<uint16_t> propertyIndex;
    std::vector<uint16_t> blockStart;
    std::vector<Decomposition> decompositions;
    std::u32string decompositionText;
    std::vector<Composition> compositions;
};

Properties propertiesOf(char32_t c)
{
    Properties p{};
    p.foldOffset = int32_t(QChar::toCaseFolded(c)) - int32_t(c);
    p.combiningClass = QChar::combiningClass(c);
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        p.flags |= kCombiningMark;
        break;
    default:
        break;
    }
    return p;
}

// Canonical decompositions and compositions as Qt's normalization has them:
// a code point that composes is one whose decomposition into two is canonical
// and that Qt's NFC gives back as it is (the others are excluded from
// composition); the Hangul syllables are left to arithmetic.
void addDecomposition(Tables& t, std::vector<Properties>& all, char32_t c)
{
    if (isSurrogate(c))
        return;
    const std::u32string decomposed = normalized(c, QString::NormalizationForm_D);
    if (decomposed == std::u32string(1, c))
        return;
    all[c].flags |= kDecomposes;
    if (hangul::isSyllable(c))
        return;
    t.decompositions.push_back({c, uint16_t(t.decompositionText.size()), uint16_t(decomposed.size())});
    t.decompositionText += decomposed;
    if (normalized(c, QString::NormalizationForm_C) != std::u32string(1, c)) {
        all[c].flags |= kNeverComposed;
        return;
    }
    const std::u32string pair = codePoints(QChar::decomposition(c));
    if (QChar::decompositionTag(c) == QChar::Canonical && pair.size() == 2)
        t.compositions.push_back({pair[0], pair[1], c});
}

Tables build()
{
    Tables t;
    std::vector<Properties> all(kLastCodePoint + 1);
    for (char32_t c = 0; c <= kLastCodePoint; ++c) {
        all[c] = propertiesOf(c);
        addDecomposition(t, all, c);
    }
    for (const Composition& c : t.compositions)
        all[c.second].flags |= kComposesAfter;
    for (char32_t c = 0; c <= kLastCodePoint; ++c)
        if (hangul::isVowel(c) || hangul::isTrailing(c))
            all[c].flags |= kComposesAfter;

    const auto key = [](const Properties& p) { return std::tuple(p.foldOffset, p.combiningClass, p.flags); };
    std::map<std::tuple<int32_t, uint8_t, uint8_t>, uint16_t> propertyNumbers;
    propertyNumbers[key(Properties{})] = 0;
    t.properties.push_back(Properties{});
    std::map<std::vector<uint16_t>, uint16_t> blockNumbers;
    for (char32_t start = 0; start <= kLastCodePoint; start += kBlockSize) {
        std::vector<uint16_t> block;
        for (char32_t c = start; c < start + kBlockSize; ++c) {
            const auto [it, added] = propertyNumbers.try_emplace(key(all[c]), uint16_t(t.properties.size()));
            if (added)
                t.properties.push_back(all[c]);
            block.push_back(it->second);
        }
        const auto [it, added] = blockNumbers.try_emplace(block, uint16_t(t.propertyIndex.size() / kBlockSize));
        if (added)
            t.propertyIndex.insert(t.propertyIndex.end(), block.begin(), block.end());
        t.blockStart.push_back(it->second);
    }
    if (t.properties.size() > 0xFFFF || t.propertyIndex.size() / kBlockSize > 0xFFFF
        || t.decompositionText.size() > 0xFFFF)
        throw std::runtime_error("the tables outgrow their 16-bit indexes");
    // The decompositions come sorted by code point already; the compositions
    // are looked up by their pair.
    std::sort(t.compositions.begin(), t.compositions.end(), [](const Composition& a, const Composition& b) {
        return std::tie(a.first, a.second) < std::tie(b.first, b.second);
    });
    return t;
}

template <typename T, typename Print>
void writeArray(std::ostream& out, const char* declaration, const std::vector<T>& items, Print print)
{
    out << declaration << " = {";
    for (size_t i = 0; i < items.size(); ++i) {
        out << (i % 8 == 0 ? "\n    " : " ");
        print(out, items[i]);
        out << ',';
    }
    out << "\n};\n\n";
}

void write(std::ostream& out, const Tables& t)
{
    out << "// Written by kelvo_character_data_writer from Qt " << qVersion() << "; do not edit.\n"
        << "#include \"core/character_data.h\"\n\n"
        << "#include <iterator>\n\n"
        << "namespace kelvo::character_data {\n\n";
    const auto number = [](std::ostream& o, auto v) { o << unsigned(v); };
    const auto hex = [](std::ostream& o, char32_t v) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%X", unsigned(v));
        o << text;
    };
    writeArray(out, "const uint16_t kBlockStart[(kLastCodePoint + 1) / kBlockSize]", t.blockStart, number);
    writeArray(out, "const uint16_t kPropertyIndex[]", t.propertyIndex, number);
    writeArray(out, "const Properties kProperties[]", t.properties, [](std::ostream& o, const Properties& p) {
        o << '{' << p.foldOffset << ", " << unsigned(p.combiningClass) << ", " << unsigned(p.flags) << '}';
    });
    writeArray(out, "const Decomposition kDecompositions[]", t.decompositions,
               [&](std::ostream& o, const Decomposition& d) {
                   o << '{';
                   hex(o, d.codePoint);
                   o << ", " << d.start << ", " << d.length << '}';
               });
    out << "const size_t kDecompositionCount = std::size(kDecompositions);\n\n";
    writeArray(out, "const char32_t kDecompositionText[]",
               std::vector<char32_t>(t.decompositionText.begin(), t.decompositionText.end()), hex);
    writeArray(out, "const Composition kCompositions[]", t.compositions, [&](std::ostream& o, const Composition& c) {
        o << '{';
        hex(o, c.first);
        o << ", ";
        hex(o, c.second);
        o << ", ";
        hex(o, c.composed);
        o << '}';
    });
    out << "const size_t kCompositionCount = std::size(kCompositions);\n\n"
        << "} // namespace kelvo::character_data\n";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
        return 2;
    }
    try {
        // Written beside the output and renamed over it, so that a failed run
        // leaves no half file that the build would take as up to date.
        const std::filesystem::path output = argv[1];
        const std::filesystem::path part = output.string() + ".part";
        {
            std::ofstream out(part, std::ios::trunc);
            write(out, build());
            out.close();
            if (!out)
                throw std::runtime_error("cannot write " + part.string());
        }
        std::filesystem::rename(part, output);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
