#pragma once
// The file a preview is made from, opened by its real bytes. Only regular files
// are opened, and without waiting: a FIFO or a device is never opened at all,
// so that no preview blocks on one or takes data meant for another reader.

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <cstdint>

namespace kelvo::preview {

class SourceFile {
public:
    enum class Kind { Unreadable, Regular, Directory, Other };

    explicit SourceFile(const QString& path);
    ~SourceFile();
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    Kind kind() const { return kind_; }
    int error() const { return error_; } // errno when unreadable
    std::uint64_t size() const { return size_; }
    std::int64_t modifiedSeconds() const { return mtime_; }
    int descriptor() const { return fd_; }

    // length bytes at offset; fewer when the file ends there or a read fails.
    QByteArray readAt(std::uint64_t offset, std::uint32_t length) const;

private:
    Kind kind_ = Kind::Unreadable;
    int error_ = 0;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::int64_t mtime_ = 0;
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
    qint64 size() const override { return qint64(file_.size()); }
    bool budgetSpent() const { return spent_; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const SourceFile& file_;
    QByteArray head_;
    std::uint64_t left_;
    bool spent_ = false;
};

} // namespace kelvo::preview
