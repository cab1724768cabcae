#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

namespace kelvo {

// The entries of the hit list, packed for lists of millions. A search reports
// its hits directory by directory, so a run of entries in one directory keeps
// that directory once, and the names lie end to end in one buffer: an entry
// costs its name and twelve bytes, not a string of its own.
//
// Any text can be an entry. It is split after its last separator, so equal
// entries always have equal directories and equal names.
class HitStore {
public:
    qsizetype size() const { return m_nameStarts.size(); }
    bool isEmpty() const { return m_nameStarts.isEmpty(); }
    QString at(qsizetype row) const;

    // The entry's directory part, up to and with its last separator (empty when
    // it has none), and the rest.
    const QString& directory(qsizetype row) const { return m_directories[directoryIndex(row)]; }
    QStringView name(qsizetype row) const;
    // Entries with the same index share their directory. Each index stands for
    // one run of consecutive entries; one directory may have several runs.
    qsizetype directoryIndex(qsizetype row) const { return m_directoryOf[row]; }
    qsizetype directoryCount() const { return m_directories.size(); }
    const QString& directoryAt(qsizetype index) const { return m_directories[index]; }

    // The row with the most characters, or -1 when there is none.
    qsizetype longestRow() const { return m_longestRow; }

    // An entry as a search reports it: the directory with its trailing
    // separator, and a name in it.
    void append(const QString& directory, QStringView name);
    void append(const QString& entry);
    void clear();
    // Only the rows whose flag is set, in their order.
    HitStore kept(const std::vector<bool>& keep) const;

private:
    void appendSplit(const QString& directory, QStringView name);
    void appendSplit(QStringView directory, QStringView name);
    void addRow(QStringView name);
    qsizetype length(qsizetype row) const { return directory(row).size() + name(row).size(); }

    QStringList m_directories;
    QList<quint32> m_directoryOf;
    QString m_names;
    QList<qsizetype> m_nameStarts;
    qsizetype m_longestRow = -1;
};

} // namespace kelvo
