#include "widgets/hit_store.h"

#include "core/paths.h"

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
    const qsizetype start = nameStarts_[row];
    const qsizetype end = row + 1 < size() ? nameStarts_[row + 1] : names_.size();
    return QStringView(names_).sliced(start, end - start);
}

void HitStore::append(const QString& directory, QStringView name)
{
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
    qsizetype rows = 0;
    qsizetype characters = 0;
    for (qsizetype row = 0; row < size(); ++row) {
        if (keep[size_t(row)]) {
            ++rows;
            characters += name(row).size();
        }
    }
    HitStore out;
    out.directoryOf_.reserve(rows);
    out.nameStarts_.reserve(rows);
    out.names_.reserve(characters);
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
    if (directories_.isEmpty() || !(directory.isSharedWith(directories_.last()) || directory == directories_.last()))
        directories_.append(directory);
    addRow(name);
}

void HitStore::appendSplit(QStringView directory, QStringView name)
{
    if (directories_.isEmpty() || directory != directories_.last())
        directories_.append(directory.toString());
    addRow(name);
}

void HitStore::addRow(QStringView name)
{
    directoryOf_.append(quint32(directories_.size() - 1));
    nameStarts_.append(names_.size());
    names_.append(name);
    const qsizetype row = size() - 1;
    if (longestRow_ < 0 || length(row) > length(longestRow_))
        longestRow_ = row;
}
