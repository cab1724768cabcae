// The hit list's entries: adding them at once or queued for the next showing,
// replacing them all, and which of them are selected.

#include "widgets/hit_list.h"

#include "widgets/hit_list_accessible.h"

#include <QItemSelectionModel>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace kelvo {
namespace {

// About 60 times a second: as often as a screen shows anything new.
constexpr qint64 kShowIntervalMs = 16;

} // namespace

HitList::HitList(QWidget* parent)
    : QAbstractItemView(parent)
    , m_model(new HitListModel(this))
{
    setObjectName(QStringLiteral("List1"));
    setModel(m_model);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    connect(this, &QAbstractItemView::clicked, this, &HitList::entryClicked);
    connect(this, &QAbstractItemView::doubleClicked, this, &HitList::entryDoubleClicked);

    m_queueTimer.setSingleShot(true);
    connect(&m_queueTimer, &QTimer::timeout, this, &HitList::showQueuedEntries);

    // The name comes from the meta-object because the accessibility factory is asked by that same
    // class name.
    installHitListAccessibility(staticMetaObject.className());
}

int HitList::count() const { return int(m_model->entries().size()); }

QString HitList::entry(int row) const
{
    if (row < 0 || row >= count())
        throw std::out_of_range("HitList::entry: no such row");
    return m_model->entries().at(row);
}

void HitList::addEntry(const QString& entry) { m_model->append(entry); }

// The model holds the entry on return; only the announcement to the view waits for the timer.
void HitList::queueEntry(const QString& directory, QStringView name)
{
    m_model->appendQueued(directory, name);
    showQueuedSoon();
}

void HitList::showQueuedSoon()
{
    // A running timer is left alone: restarting it with each hit would put the showing off, and
    // hits that arrive meanwhile share it.
    if (m_queueTimer.isActive())
        return;
    // With 5 ms since the last showing the wait is 16 - 5 = 11 ms; after 100 ms the -84 is clamped
    // to 0, as is the wait before any showing.
    const qint64 wait = m_sinceShown.isValid() ? kShowIntervalMs - m_sinceShown.elapsed() : 0;
    m_queueTimer.start(int(std::clamp<qint64>(wait, 0, kShowIntervalMs)));
}

void HitList::showQueuedEntries()
{
    // Also called directly, when a pending timeout would have nothing left to announce.
    m_queueTimer.stop();
    m_model->announceQueued();
    m_sinceShown.start();
}

void HitList::replaceEntries(HitStore&& entries) { m_model->replaceAll(std::move(entries)); }

void HitList::clear()
{
    m_queueTimer.stop();
    m_model->clear();
}

std::vector<QString> HitList::selectedEntries() const
{
    // The selection's ranges may overlap and come in any order.
    std::vector<std::pair<int, int>> ranges;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        ranges.emplace_back(range.top(), range.bottom());
    std::sort(ranges.begin(), ranges.end());
    std::vector<QString> out;
    int next = 0; // rows before it are taken
    for (const auto& [top, bottom] : ranges) {
        // Ranges 2-5 and 4-7 give rows 2 to 5, then, with next at 6, rows 6 and 7, so no row is
        // taken twice.
        for (int row = std::max(top, next); row <= bottom; ++row)
            out.push_back(entry(row));
        // A range inside an earlier one must not move next back: after 2-9, the range 3-4 leaves
        // it at 10.
        next = std::max(next, bottom + 1);
    }
    return out;
}

QString HitList::currentEntry() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() ? entry(i.row()) : QString();
}

} // namespace kelvo
