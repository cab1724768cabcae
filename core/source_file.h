#pragma once
// A file read at any place, as the preview reads the files it shows, opened by
// its real bytes. Only regular files are opened, and without waiting: a FIFO or
// a device is never opened at all, so that no reader blocks on one or takes
// data meant for another reader. It may also take a descriptor that is open
// already, as the preview process gets its files: the same checks, no name.

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <cstdint>

namespace kelvo {

class SourceFile {
public:
    enum class Kind { Unreadable, Regular, Directory, Other };

    explicit SourceFile(const QString& path);
    // Takes over descriptor (closed with this object). Only a regular file
    // open for reading alone is taken as one: a descriptor that could also
    // write is refused, so a reader cannot change the file it reads.
    struct Descriptor {
        int fd;
    };
    explicit SourceFile(Descriptor descriptor);
    ~SourceFile();
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    Kind kind() const { return m_kind; }
    int error() const { return m_error; } // errno when unreadable
    std::uint64_t size() const { return m_size; }
    std::int64_t modifiedSeconds() const { return m_mtime; }
    int descriptor() const { return m_fd; }

    // length bytes at offset; fewer when the file ends there or a read fails.
    QByteArray readAt(std::uint64_t offset, std::uint32_t length) const;

private:
    // Regular, Directory or Other from an fstat of m_fd; keeps m_fd only for a regular file.
    void takeOpenFile();

    Kind m_kind = Kind::Unreadable;
    int m_error = 0;
    int m_fd = -1;
    std::uint64_t m_size = 0;
    std::int64_t m_mtime = 0;
};

// A read-only, random-access device on an open file that refuses to read more
// than a budget of bytes in all, so that a damaged file cannot make a preview
// read a whole share. The file's first bytes are read at once: Qt's image
// readers look at them to choose a decoder while holding a lock that every
// image reader of the program needs, so that look must never wait on a share.
class BudgetedReader : public QIODevice {
public:
    BudgetedReader(const SourceFile& file, std::uint64_t budget);

    bool isSequential() const override { return false; }
    qint64 size() const override { return qint64(m_file.size()); }
    bool budgetSpent() const { return m_spent; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const SourceFile& m_file;
    QByteArray m_head;
    std::uint64_t m_left;
    bool m_spent = false;
};

} // namespace kelvo
