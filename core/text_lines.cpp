#include "core/text_lines.h"

#include "core/system_calls.h"
#include "core/system_error_text.h"
#include "core/unique_fd.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvo {
namespace {

// Windows-1252 differs from Latin-1 only in 0x80..0x9F. The five bytes it
// leaves undefined map to the control characters of the same value, as
// Windows itself does.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, //
};

QString fromWindows1252(QByteArrayView bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* dst = out.data();
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        *dst++ = QChar(u >= 0x80 && u <= 0x9F ? kCp1252High[u - 0x80] : char16_t(u));
    }
    return out;
}

// A list edited on several machines mixes encodings line by line: each line
// is UTF-8 where it is valid UTF-8, else Windows-1252.
QString decodeLine(QByteArrayView line) { return line.isValidUtf8() ? QString::fromUtf8(line) : fromWindows1252(line); }

// CR, LF and CR LF each end a line; a UTF-8 BOM at the start is dropped. When
// the text was cut short, an unfinished last line is left out rather than
// passed on truncated.
QStringList splitLines(QByteArrayView bytes, bool complete)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c != '\r' && c != '\n')
            continue;
        lines.append(decodeLine(bytes.sliced(start, i - start)));
        if (c == '\r' && i + 1 < bytes.size() && bytes.at(i + 1) == '\n')
            ++i;
        start = i + 1;
    }
    if (complete && start < bytes.size())
        lines.append(decodeLine(bytes.sliced(start)));
    return lines;
}

} // namespace

FileRead readRegularFile(const QString& path, qsizetype maxBytes, QByteArray& bytes)
{
    // Without O_NONBLOCK, opening a FIFO waits for a writer that never comes.
    const UniqueFd fd(::open(osPath(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd)
        return {FileRead::Failed, errno};
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return {FileRead::Failed, errno};
    if (S_ISDIR(st.st_mode))
        return {FileRead::Failed, EISDIR};
    if (!S_ISREG(st.st_mode))
        return {FileRead::NotRegular, 0};
    bytes.reserve(qsizetype(std::min<off_t>(st.st_size, maxBytes)));
    char buffer[64 * 1024];
    for (;;) {
        // One byte past the cap tells a file that is longer.
        const qsizetype room = maxBytes + 1 - bytes.size();
        const ssize_t n = ::read(fd.get(), buffer, size_t(std::min<qsizetype>(room, sizeof buffer)));
        if (n == 0)
            return {FileRead::Complete, 0};
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return {FileRead::Failed, errno};
        }
        bytes.append(buffer, qsizetype(n));
        if (bytes.size() > maxBytes) {
            bytes.truncate(maxBytes);
            return {FileRead::TooLarge, 0};
        }
    }
}

ReadLinesResult readLines(const QString& path, qsizetype maxBytes)
{
    QByteArray bytes;
    const FileRead read = readRegularFile(path, maxBytes, bytes);
    ReadLinesResult result;
    result.outcome = read.outcome;
    result.lines = splitLines(bytes, read.outcome == FileRead::Complete);
    if (read.outcome == FileRead::Failed)
        result.error = reasonFor(read.error);
    return result;
}

} // namespace kelvo
