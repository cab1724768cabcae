#include "widgets/message_text.h"

#include <QStringView>
#include <QTextBoundaryFinder>

namespace kelvo {
namespace {

constexpr QChar kNoBreak(0x2060);   // WORD JOINER
constexpr QChar kMayBreak(0x200B);  // ZERO WIDTH SPACE
constexpr qsizetype kLongPath = 40; // characters; a shorter path always fits on a line

bool isSeparator(QChar c) { return c == u'/' || c == u'\\'; }

bool isPath(QStringView word) { return word.contains(u'/') || word.contains(u'\\'); }

// Between the word's characters (whole graphemes, so that no accent or
// surrogate pair is parted from its letter) goes a mark that forbids a break,
// or, in a long path after a separator, one that allows it.
void appendPath(QString& out, QStringView word)
{
    const bool mayBreak = word.size() > kLongPath;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, word.data(), word.size());
    qsizetype start = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end > 0; end = graphemes.toNextBoundary()) {
        if (start > 0)
            out += mayBreak && isSeparator(word[start - 1]) && !isSeparator(word[start]) ? kMayBreak : kNoBreak;
        out += word.mid(start, end - start);
        start = end;
    }
}

} // namespace

QString keepPathsTogether(const QString& text)
{
    QString out;
    out.reserve(text.size() * 2);
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i].isSpace()) {
            out += text[i++];
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && !text[end].isSpace())
            ++end;
        const QStringView word = QStringView(text).mid(i, end - i);
        if (isPath(word))
            appendPath(out, word);
        else
            out += word;
        i = end;
    }
    return out;
}

} // namespace kelvo
