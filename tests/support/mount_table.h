#pragma once
// A mount table of the system's form, written for a test and read by the
// program in place of the system's for as long as the object lives.

#include "core/mounts.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

class MountTable {
public:
    // Each root as a local ext4 volume, in this order.
    explicit MountTable(const QStringList& roots)
    {
        QByteArray text;
        int id = 20;
        for (const QString& root : roots) {
            QByteArray escaped = root.toUtf8();
            escaped.replace("\\", "\\134").replace(" ", "\\040").replace("\t", "\\011").replace("\n", "\\012");
            text += QByteArray::number(++id) + " 1 8:1 / " + escaped + " rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
        }
        write(text);
    }
    // Exactly these lines.
    explicit MountTable(const QByteArray& text) { write(text); }
    ~MountTable() { kelvo::overrideMountTable({}); }
    MountTable(const MountTable&) = delete;
    MountTable& operator=(const MountTable&) = delete;

private:
    void write(const QByteArray& text)
    {
        QFile file(m_dir.filePath(QStringLiteral("mountinfo")));
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
        kelvo::overrideMountTable(file.fileName());
    }

    QTemporaryDir m_dir;
};
