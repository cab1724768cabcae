#pragma once
// List_path: the search paths of the list in use, the user's own before the
// one beside the program (core/search_list_files.h), lines written on Windows
// taken to the shares and drives they name here.

#include <QObject>
#include <QStringList>

class QListWidget;

namespace kelvo {

class SearchPathList : public QObject {
    Q_OBJECT
public:
    SearchPathList(QListWidget* List_path, QObject* parent);

    // Refills List_path from the list in use. A missing list is created empty
    // (the user's own where the program directory is not the user's), the user
    // is told to fill it in, and it is opened for editing.
    void readpath();
    int pathCount() const;
    // The search path at index, as listed.
    QString pathAt(int index) const;
    // False for a share or drive of a list written on Windows that is not there.
    bool isConnected(int index) const;

signals:
    // A list was made for the first start, before it is read: it is to be
    // opened for editing, as the info dialog's "Suchpfade ändern" does.
    void listToFillIn();

private:
    QString listFileToRead();
    void addSearchPaths(const QStringList& lines);

    QListWidget* m_list;
};

} // namespace kelvo
