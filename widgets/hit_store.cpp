/*
 * Packs entries into a list of directories, one buffer of names and two per-row lists, and joins
 * the text again on request. Both public append() overloads lead through appendSplit(), which
 * makes the row's directory the last one listed, to addRow(), which relies on that. Rows are not
 * removed in place; kept() builds a new store instead.
 */
#include "widgets/hit_store.h"

#include "core/paths.h"

namespace kelvo {

QString HitStore::at(qsizetype row) const
{
    const QString& dir = directory(row);
    const QStringView rest = name(row);
    if (rest.isEmpty())
        return dir;
    QString entry;
    entry.reserve(dir.size() + rest.size());
    entry.append(dir);
    entry.append(rest);
    return entry;
}

QStringView HitStore::name(qsizetype row) const
{
    const qsizetype start = m_nameStarts[row];
    // Only starts are stored: for names of 5 and 2 characters they are 0 and 5, and the last name
    // ends at the buffer's size, 7. The returned view points into that buffer, so it must not
    // outlive a change to the store.
    const qsizetype end = row + 1 < size() ? m_nameStarts[row + 1] : m_names.size();
    return QStringView(m_names).sliced(start, end - start);
}

void HitStore::append(const QString& directory, QStringView name)
{
    // The parts are stored as given only if they already meet at the last separator; otherwise
    // they are joined and cut afresh.
    if ((directory.isEmpty() || directory.endsWith(kelvo::kSeparator)) && !name.contains(kelvo::kSeparator)) {
        appendSplit(directory, name);
        return;
    }
    QString entry = directory;
    entry.append(name);
    append(entry);
}

void HitStore::append(const QString& entry)
{
    const qsizetype cut = kelvo::folderPartLength(entry);
    appendSplit(QStringView(entry).first(cut), QStringView(entry).sliced(cut));
}

void HitStore::clear() { *this = HitStore(); }

HitStore HitStore::kept(const std::vector<bool>& keep) const
{
    // Counted first so that each reserve fits; keep needs a flag for every row.
    qsizetype rows = 0;
    qsizetype characters = 0;
    for (qsizetype row = 0; row < size(); ++row) {
        if (keep[size_t(row)]) {
            ++rows;
            characters += name(row).size();
        }
    }
    HitStore out;
    out.m_directoryOf.reserve(rows);
    out.m_nameStarts.reserve(rows);
    out.m_names.reserve(characters);
    for (qsizetype row = 0; row < size(); ++row) {
        if (keep[size_t(row)])
            out.appendSplit(directory(row), name(row));
    }
    return out;
}

// A search hands the same directory string for all hits in it, so comparing
// the strings' data usually spares comparing their text.
void HitStore::appendSplit(const QString& directory, QStringView name)
{
    if (m_directories.isEmpty() || !(directory.isSharedWith(m_directories.last()) || directory == m_directories.last()))
        m_directories.append(directory);
    addRow(name);
}

void HitStore::appendSplit(QStringView directory, QStringView name)
{
    if (m_directories.isEmpty() || directory != m_directories.last())
        m_directories.append(directory.toString());
    addRow(name);
}

void HitStore::addRow(QStringView name)
{
    m_directoryOf.append(quint32(m_directories.size() - 1));
    m_nameStarts.append(m_names.size());
    m_names.append(name);
    const qsizetype row = size() - 1;
    // Measured after all three appends, which length() reads; on a tie the earlier row stays.
    if (m_longestRow < 0 || length(row) > length(m_longestRow))
        m_longestRow = row;
}

} // namespace kelvo
