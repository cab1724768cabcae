/*
 * Keeps one record per searched path, with the time its index walk began or an invalid time for a
 * live walk, and turns the records into label and tooltip texts. The order of calls matters:
 * runStarted empties the records, pathSearched adds to them, indexAnswerTakenBack corrects the
 * last one, and runEnded shows the result. The records stay until the next runStarted, so
 * noHitLine and indexThatListed can still be asked after the run.
 */
#include "mainwindow/search_sources.h"

#include "core/native_name.h"
#include "core/paths.h"

#include <QLabel>
#include <QLocale>

#include <algorithm>

namespace kelvo {

SearchSources::SearchSources(const Controls& controls, QObject* parent)
    : QObject(parent)
    , m_ui(controls)
{
    m_ui.lbl_index->setTextFormat(Qt::PlainText);
}

QString SearchSources::dateOfIndex(const QDateTime& began)
{
    // The German locale is fixed, so the date looks the same whatever the system's language.
    return QLocale(QLocale::German, QLocale::Germany).toString(began.toLocalTime(), QLocale::ShortFormat);
}

QString SearchSources::dateOfIndexInRun(const QDateTime& began)
{
    // The key is the instant itself, so UTC and local forms of the same time share one entry.
    const qint64 key = began.toMSecsSinceEpoch();
    auto written = m_datesWritten.constFind(key);
    if (written == m_datesWritten.cend())
        written = m_datesWritten.insert(key, dateOfIndex(began));
    return *written;
}

void SearchSources::runStarted(bool indexInUse)
{
    m_indexInUse = indexInUse;
    m_sources.clear();
    m_datesWritten.clear();
    m_ui.lbl_index->hide();
    m_ui.lbl_index->clear();
    m_ui.lbl_index->setToolTip({});
    m_ui.Label1->setToolTip({});
}

void SearchSources::pathSearched(int index, const QString& path, const QDateTime& indexBegan)
{
    const Source source{index, path, indexBegan.isValid() ? indexBegan.toUTC() : QDateTime()};
    // Only the last record is compared, which is enough while the reports for one path follow each
    // other.
    if (!m_sources.empty() && m_sources.back().index == index)
        m_sources.back() = source;
    else
        m_sources.push_back(source);
}

void SearchSources::indexAnswerTakenBack()
{
    // Clearing the time is what turns the record into a live one; without a record there is
    // nothing to correct.
    if (!m_sources.empty())
        m_sources.back().indexBegan = QDateTime();
}

std::optional<QDateTime> SearchSources::oldestIndex() const
{
    std::optional<QDateTime> oldest;
    for (const Source& source : m_sources)
        if (source.indexBegan.isValid() && (!oldest || source.indexBegan < *oldest))
            oldest = source.indexBegan;
    return oldest;
}

void SearchSources::runEnded()
{
    // The label stays hidden and the tooltips empty, as runStarted left them.
    if (!m_indexInUse)
        return;
    QStringList lines;
    bool live = false;
    for (const Source& source : m_sources) {
        // One live path is enough: with one path from an index and one live, the label begins with
        // "teils Index vom".
        live = live || !source.indexBegan.isValid();
        lines.append(displayName(source.path) + QStringLiteral(": ")
                     + (source.indexBegan.isValid() ? QStringLiteral("Index vom ") + dateOfIndexInRun(source.indexBegan)
                                                    : QStringLiteral("live")));
    }
    m_ui.Label1->setToolTip(lines.join(u'\n'));

    const std::optional<QDateTime> oldest = oldestIndex();
    if (!oldest) {
        m_ui.lbl_index->setText(QStringLiteral("ohne Suchindex"));
        m_ui.lbl_index->setToolTip(QStringLiteral("Alle Treffer aus der Suche im Dateisystem"));
    } else {
        const QString date = dateOfIndexInRun(*oldest);
        m_ui.lbl_index->setText((live ? QStringLiteral("teils Index vom ") : QStringLiteral("Index vom ")) + date);
        m_ui.lbl_index->setToolTip(QStringLiteral("Treffer aus dem Suchindex, der älteste vom ") + date
                                   + QStringLiteral("; Umschalt+Enter sucht live."));
    }
    m_ui.lbl_index->show();
}

QString SearchSources::noHitLine() const
{
    const std::optional<QDateTime> oldest = oldestIndex();
    if (!m_indexInUse || !oldest)
        return {};
    // Uses the uncached dateOfIndex, because dateOfIndexInRun writes to the cache and this method
    // is const.
    return QStringLiteral("Gesucht im Suchindex vom ") + dateOfIndex(*oldest)
        + QStringLiteral("; Umschalt+Enter sucht live.");
}

// Hits lie below their search path; where paths overlap, a live walk lists
// every file that is there, so a hit that is gone came from an index.
std::optional<QDateTime> SearchSources::indexThatListed(const QString& hit) const
{
    // Of several indexes whose paths contain the hit, the oldest is returned.
    std::optional<QDateTime> listed;
    for (const Source& source : m_sources)
        if (source.indexBegan.isValid() && hit.startsWith(withSeparator(source.path))
            && (!listed || source.indexBegan < *listed))
            listed = source.indexBegan;
    return listed;
}

} // namespace kelvo
