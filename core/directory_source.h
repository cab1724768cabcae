#pragma once
// Lists one directory, the platform layer under the finder's walk. Only what the
// walk needs comes back: the entry's name as the file system gives it and
// whether it is a real directory. Symbolic links are entries like files, never
// directories, so a walk never follows them and cannot loop. Paths are the
// bytes the system takes, a NUL in them naming nothing; no Qt here.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

struct DirEntry {
    std::string_view name;
    bool isDirectory;
};

// One directory's entries, packed: the names lie end to end in one buffer, so a
// listing costs a couple of allocations however many entries it holds. Entries
// point into the listing and live as long as it does.
class DirListing {
public:
    class Iterator {
    public:
        Iterator(const DirListing* listing, std::size_t index)
            : m_listing(listing)
            , m_index(index)
        {
        }
        DirEntry operator*() const { return (*m_listing)[m_index]; }
        Iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        bool operator==(const Iterator& other) const { return m_index == other.m_index; }

    private:
        const DirListing* m_listing;
        std::size_t m_index;
    };

    void append(std::string_view name, bool isDirectory);
    // Why the directory could not be opened or read to its end (an errno); 0
    // when it was listed whole.
    int error() const { return m_error; }
    void setError(int error) { m_error = error; }
    // Room for so many entries with names of so many bytes in all.
    void reserve(std::size_t entries, std::size_t nameBytes);

    std::size_t size() const { return m_slots.size(); }
    bool empty() const { return m_slots.empty(); }
    DirEntry operator[](std::size_t i) const
    {
        const Slot& s = m_slots[i];
        return {std::string_view(m_names).substr(s.offset, s.size), s.isDirectory};
    }
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, size()}; }

    // The memory the listing holds, for whoever keeps many of them.
    std::size_t byteSize() const { return m_names.capacity() + m_slots.capacity() * sizeof(Slot); }

private:
    struct Slot {
        std::size_t offset;
        std::uint32_t size;
        bool isDirectory;
    };
    std::string m_names;
    std::vector<Slot> m_slots;
    int m_error = 0;
};

// An open directory, from which its subdirectories are opened by name: on a file
// server that costs one lookup, where a full path costs one for every component.
// A folder below the one the user named is opened only when it is a real folder:
// a name that has become a symbolic link since it was listed is not followed.
// Closed when destroyed. Move-only.
class OpenDirectory {
public:
    OpenDirectory() = default;
    ~OpenDirectory();
    OpenDirectory(OpenDirectory&& other) noexcept;
    OpenDirectory& operator=(OpenDirectory&& other) noexcept;
    OpenDirectory(const OpenDirectory&) = delete;
    OpenDirectory& operator=(const OpenDirectory&) = delete;

    bool isOpen() const { return m_handle >= 0; }
    // Not opened because the process or the system had no descriptor left: worth
    // another try once some have been closed.
    bool lackedDescriptor() const { return m_lackedDescriptor; }
    // Why it is not open (an errno), 0 when it is.
    int error() const { return m_error; }
    // The open directory's descriptor, -1 when not open; it stays the
    // directory's own. For taking its identity and watching it.
    int descriptor() const { return m_handle; }

    // With a parent, opens its subdirectory name; without one, the directory at
    // nativePath, a path as the user gave it, links in it followed. The result is
    // not open when that fails.
    static OpenDirectory open(const OpenDirectory* parent, std::string_view name, std::string_view nativePath);

    // The folder reached from the directory at rootNativePath (opened as open()
    // does) through names, one folder at a time, none of them a link.
    static OpenDirectory openBelow(std::string_view rootNativePath, std::span<const std::string_view> names);

    // Keeps the directory open for opening its subdirectories, as long as few
    // enough are kept open in the whole program that its other files still find
    // room; otherwise closes it. Returns whether it is still open.
    bool keepForSubdirectories();

    // How many keepForSubdirectories() allows: half of what the process may open
    // (at most 4096), read afresh by the walks; after a shortage of descriptors
    // half as many as are kept now.
    static void allowKeptOpenByLimit();
    // For a process that walks deep trees holding a folder open on each level
    // (the index watcher): its descriptor limit raised as far as it may go,
    // and keepForSubdirectories() allowed its share of that.
    static void allowAllDescriptors();
    static void keepFewerOpen();

private:
    friend DirListing listDirectory(const OpenDirectory& dir);
    void close();
    void opened(int handle);

    int m_handle = -1;      // the platform's handle of the directory
    bool m_counted = false; // one of those kept for subdirectories
    bool m_lackedDescriptor = false;
    int m_error = 0;
};

// The entries of the directory at nativePath in the order the file system
// gives them, without "." and "..". A directory that cannot be opened or read
// yields what could be read so far, usually nothing, and the error.
DirListing listDirectory(std::string_view nativePath);

// The same for a directory opened before; not open yields nothing and the
// error of its opening.
DirListing listDirectory(const OpenDirectory& dir);

} // namespace kelvo
