#pragma once
// Where the hits of the last search came from, path by path: from a search
// index (and which one, by the time its walk began) or from a live walk. With
// the option "Suchindex" on, the window shows it after every search: lbl_index
// names the oldest index that answered, Label1's tooltip every path with the
// source of its hits, and the no-hit notice a line that says that an index
// answered and how to search live.

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

class QLabel;

namespace kelvo {

class SearchSources : public QObject {
    Q_OBJECT
public:
    // Form1's controls that show it, under their names there.
    struct Controls {
        QLabel* Label1;
        QLabel* lbl_index;
    };
    SearchSources(const Controls& controls, QObject* parent);

    // A run begins; indexInUse is the option "Suchindex" for this run.
    void runStarted(bool indexInUse);
    // The search path at index (its place in the list) is searched now: from
    // the index whose walk began at indexBegan, or live when that is not
    // valid. Told again for the same path, the later word holds.
    void pathSearched(int index, const QString& path, const QDateTime& indexBegan);
    // The index answering for the path searched last was found damaged; the
    // path is walked live after all.
    void indexAnswerTakenBack();
    // The run has ended: lbl_index and Label1's tooltip show its sources.
    void runEnded();

    // The line the no-hit notice adds when an index answered; empty otherwise.
    QString noHitLine() const;
    // The index that listed hit in the last search, by the time its walk
    // began; empty for a hit that a live walk listed.
    std::optional<QDateTime> indexThatListed(const QString& hit) const;

    // How the window writes an index's time.
    static QString dateOfIndex(const QDateTime& began);
    // The same, written once for each index of a run: turning a time into
    // local time asks the system's time zone each time.
    QString dateOfIndexInRun(const QDateTime& began);

private:
    struct Source {
        int index;
        QString path;
        QDateTime indexBegan; // not valid: live
    };
    std::optional<QDateTime> oldestIndex() const;

    Controls m_ui;
    bool m_indexInUse = false;
    std::vector<Source> m_sources;
    QHash<qint64, QString> m_datesWritten; // in this run, by the time in ms since the epoch
};

} // namespace kelvo
