#include "searchindex/index_recorder.h"

#include "core/native_name.h"
#include "core/paths.h"
#include "searchindex/index_writer.h"

namespace kelvo {

IndexRecorder::IndexRecorder(const QString& searchPath, const QDateTime& walkBegan)
    : m_root(withSeparator(searchPath))
{
    m_walk.searchPath = toNativePath(m_root);
    m_walk.walkBegan = walkBegan.toMSecsSinceEpoch();
}

void IndexRecorder::record(const QString& name, const QString& directory)
{
    if (!m_valid)
        return;
    // The walk reports a directory's entries one after another with the same
    // string, so a new directory is rare and a comparison mostly a pointer's.
    if (directory.constData() != m_directory.constData() && directory != m_directory)
        enterDirectory(directory);
    if (m_valid)
        appendName(name);
}

void IndexRecorder::recordNative(std::string_view name, const QString& directory)
{
    if (!m_valid)
        return;
    if (directory.constData() != m_directory.constData() && directory != m_directory)
        enterDirectory(directory);
    if (m_valid)
        appendBytes(name);
}

void IndexRecorder::enterDirectory(const QString& directory)
{
    if (!directory.startsWith(m_root) || !directory.endsWith(kSeparator)) {
        m_valid = false;
        return;
    }
    m_directory = directory;
    // An ASCII path is its own bytes; others go through the lossless conversion.
    const QStringView relative = QStringView(directory).mid(m_root.size());
    m_name.resize(std::size_t(relative.size()));
    char16_t any = 0;
    for (qsizetype i = 0; i < relative.size(); ++i) {
        const char16_t u = relative.utf16()[i];
        any |= u;
        m_name[std::size_t(i)] = char(u);
    }
    if (any >= 0x80) {
        const QByteArray native = toNativePath(relative.toString());
        m_name.assign(native.constData(), std::size_t(native.size()));
    }
    if (!index::isWalkRelative(m_name)) {
        m_valid = false;
        return;
    }
    // The folders both paths share keep their numbers.
    std::size_t same = 0;
    const std::size_t shorter = std::min(m_name.size(), m_relative.size());
    while (same < shorter && m_name[same] == m_relative[same])
        ++same;
    m_relative.swap(m_name);
    numberFolders(same);
    if (m_walk.chunks.empty() || m_walk.chunks.back().stream.size() + 12 > index::kBlockBytes) {
        startChunk();
        return;
    }
    appendMark(m_walk.chunks.back().stream);
}

void IndexRecorder::numberFolders(std::size_t same)
{
    while (m_folders.back().first > same)
        m_folders.pop_back();
    for (std::size_t start = m_folders.back().first; start < m_relative.size();) {
        const std::size_t end = m_relative.find('/', start);
        const std::uint32_t parent = m_folders.back().second;
        m_walk.folders.push_back({parent, m_relative.substr(start, end - start)});
        m_folders.emplace_back(end + 1, std::uint32_t(m_walk.folders.size() - 1));
        start = end + 1;
    }
}

void IndexRecorder::appendMark(std::string& stream) const
{
    stream += index::kDirectoryMark;
    stream += std::to_string(m_folders.back().second);
    stream += '\0';
}

void IndexRecorder::appendName(const QString& name)
{
    // Nearly every name is ASCII: its characters are its bytes, copied in one
    // pass that also looks for what no name may hold.
    std::string& bytes = m_name;
    const std::size_t length = std::size_t(name.size());
    bytes.resize(length);
    const char16_t* from = QStringView(name).utf16();
    char* to = bytes.data();
    char16_t any = 0;
    bool fits = true;
    for (std::size_t i = 0; i < length; ++i) {
        const char16_t u = from[i];
        any |= u;
        fits &= u != 0 && u != index::kDirectoryMark;
        to[i] = char(u);
    }
    if (any >= 0x80) {
        const QByteArray native = toNativePath(name);
        bytes.assign(native.constData(), std::size_t(native.size()));
        fits = bytes.find('\0') == std::string::npos && bytes.find(index::kDirectoryMark) == std::string::npos;
    }
    if (!fits) {
        m_valid = false;
        return;
    }
    appendBytes(bytes);
}

// bytes holds neither a zero nor a separator: a listed name never does. (Were
// one to, the reader would find its chunk's count wrong and pass the index over.)
void IndexRecorder::appendBytes(std::string_view bytes)
{
    if (bytes.empty() || bytes == "." || bytes == "..") {
        m_valid = false;
        return;
    }
    index::Chunk& chunk = chunkWithRoom(bytes.size() + 1);
    chunk.stream.append(bytes.data(), bytes.size());
    chunk.stream += '\0';
    ++chunk.count;
    ++m_walk.entries;
}

// A chunk is closed only when something is to be added, so none ends up
// without a name.
index::Chunk& IndexRecorder::chunkWithRoom(std::size_t bytes)
{
    const index::Chunk& chunk = m_walk.chunks.back();
    if (chunk.count > 0 && chunk.stream.size() + bytes > index::kBlockBytes)
        startChunk();
    return m_walk.chunks.back();
}

void IndexRecorder::startChunk()
{
    index::Chunk chunk;
    chunk.first = m_walk.entries;
    chunk.stream.reserve(index::kBlockBytes);
    appendMark(chunk.stream);
    m_walk.chunks.push_back(std::move(chunk));
}

StoreResult IndexRecorder::store(const QString& file, IndexPlace place) const
{
    if (!m_valid)
        return {false, QStringLiteral("Der Verlauf der Suche passt nicht zum Suchpfad")};
    return index::writeIndexFile(m_walk, file, place);
}

StoreResult IndexRecorder::storeAt(int folderFd, const QString& folder, const char* name, IndexPlace place) const
{
    if (!m_valid)
        return {false, QStringLiteral("Der Verlauf der Suche passt nicht zum Suchpfad")};
    return index::writeIndexFileAt(m_walk, folderFd, toNativePath(folder), name, place);
}

bool IndexRecorder::isStoredAt(int folderFd, const char* name, IndexPlace place) const
{
    return m_valid && index::indexFileHoldsAt(m_walk, folderFd, name, place);
}

} // namespace kelvo
