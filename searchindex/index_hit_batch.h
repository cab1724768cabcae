#pragma once
// The hits of an answer from the index reader (index_reader.h) as they go to
// its caller: batches of bytes, each folder's path once.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::plain {

// The hits of one batch: each folder's path (its bytes, ending with the
// separator) kept once for the hits in it that follow each other, the names
// after it.
class IndexHitBatch {
public:
    struct Hit {
        std::string_view folder;
        std::string_view name;
    };

    std::size_t size() const { return m_hits.size(); }
    bool empty() const { return m_hits.empty(); }
    Hit operator[](std::size_t i) const
    {
        const Entry& e = m_hits[i];
        return {std::string_view(m_bytes).substr(e.folder, e.folderSize),
                std::string_view(m_bytes).substr(e.name, e.nameSize)};
    }
    // Whether hit i lies in another folder than the hit before it (the first
    // does): where a caller converts a folder's path once for all its hits.
    bool startsFolder(std::size_t i) const { return i == 0 || m_hits[i].folder != m_hits[i - 1].folder; }

    void add(std::string_view folder, std::string_view name)
    {
        if (m_hits.empty() || folder != std::string_view(m_bytes).substr(m_lastFolder, m_lastFolderSize)) {
            m_lastFolder = m_bytes.size();
            m_lastFolderSize = std::uint32_t(folder.size());
            m_bytes.append(folder);
        }
        m_hits.push_back({m_lastFolder, m_bytes.size(), m_lastFolderSize, std::uint32_t(name.size())});
        m_bytes.append(name);
    }
    void append(const IndexHitBatch& other)
    {
        for (std::size_t i = 0; i < other.size(); ++i) {
            const Hit hit = other[i];
            add(hit.folder, hit.name);
        }
    }
    void clear()
    {
        m_bytes.clear();
        m_hits.clear();
    }

private:
    struct Entry {
        std::size_t folder;
        std::size_t name;
        std::uint32_t folderSize;
        std::uint32_t nameSize;
    };
    std::string m_bytes; // folders and names end to end
    std::vector<Entry> m_hits;
    std::size_t m_lastFolder = 0;
    std::uint32_t m_lastFolderSize = 0;
};

// Takes the hits of an answer in order, in batches: the first hit alone as soon
// as it is found, later ones by the thousand or by what a few milliseconds
// found. When a while passes without hits it is called with an empty batch, so
// that the caller can let other work run. Returns false to stop the answer.
using IndexHitSink = std::function<bool(const IndexHitBatch& batch)>;

} // namespace kelvo::plain
