#include "core/native_name.h"

#include <algorithm>

namespace kelvo {
namespace {

constexpr char16_t kEscapeBase = 0xDC00;

bool isAscii(std::string_view s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// A code unit U+DC80..U+DCFF that stands for a byte: one that is not the low
// half of a surrogate pair.
bool isEscapedByte(const QString& text, qsizetype i)
{
    const char16_t u = text.at(i).unicode();
    return u >= 0xDC80 && u <= 0xDCFF && !(i > 0 && QChar::isHighSurrogate(text.at(i - 1).unicode()));
}

// QString::fromUtf8 skips a byte order mark at the start of what it decodes;
// in a name it is a character like any other, and must come back.
void appendUtf8(QString& out, std::string_view valid)
{
    constexpr std::string_view kByteOrderMark("\xef\xbb\xbf");
    if (valid.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        out += QChar(0xFEFF);
        valid.remove_prefix(kByteOrderMark.size());
    }
    out += QString::fromUtf8(valid.data(), qsizetype(valid.size()));
}

} // namespace

QString fromNativeName(std::string_view bytes)
{
    if (isAscii(bytes))
        return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    QString out;
    appendNativeName(out, bytes);
    return out;
}

void appendNativeName(QString& out, std::string_view bytes)
{
    if (isAscii(bytes)) {
        out.append(QLatin1StringView(bytes.data(), qsizetype(bytes.size())));
        return;
    }
    // Room for the name alone, as a single one; appended to a longer text the
    // text grows as usual, so that many names cost no reallocation each.
    if (out.isEmpty())
        out.reserve(qsizetype(bytes.size()));
    size_t i = 0;
    while (i < bytes.size()) {
        size_t run = i;
        while (run < bytes.size()) {
            const int n = utf8SequenceLength(bytes, run);
            if (n == 0)
                break;
            run += size_t(n);
        }
        if (run > i)
            appendUtf8(out, bytes.substr(i, run - i));
        if (run < bytes.size()) {
            out += QChar(char16_t(kEscapeBase + static_cast<unsigned char>(bytes[run])));
            ++run;
        }
        i = run;
    }
}

QByteArray toNativePath(const QString& path)
{
    // Nearly every path is ASCII, whose bytes are its code units.
    const QChar* units = path.constData();
    if (std::all_of(units, units + path.size(), [](QChar u) { return u.unicode() < 0x80; }))
        return path.toLatin1();
    QByteArray out;
    out.reserve(path.size() * 3);
    qsizetype start = 0;
    const auto flush = [&](qsizetype end) {
        if (end > start)
            out += QStringView(path).mid(start, end - start).toUtf8();
    };
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (isEscapedByte(path, i)) {
            flush(i);
            out += char(path.at(i).unicode() - kEscapeBase);
            start = i + 1;
        }
    }
    flush(path.size());
    return out;
}

QString displayName(const QString& name)
{
    QString out = name;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (isEscapedByte(out, i))
            out[i] = QChar(QChar::ReplacementCharacter);
    }
    return out;
}

} // namespace kelvo
