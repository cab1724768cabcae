#pragma once
// What an open index holds: the file, the connection through which it is
// read, the statements of an answer and the checked header.

#include "core/unique_fd.h"
#include "searchindex/index_database.h"
#include "searchindex/index_reader.h"
#include "searchindex/listable_directories.h"

#include <optional>
#include <string>

namespace kelvo::plain {

struct IndexReader::Data {
    std::string file;
    UniqueFd fd; // the file, read through it alone; closed after the connection
    std::int64_t size = 0;
    index::ReadLimits limits;
    index::IndexConnection connection;
    index::Statement allChunks;
    index::Statement chunkAt;
    index::Statement keyBlock;
    index::Statement folderAt;
    index::Statement gramRange;
    index::Statement gramBefore;
    index::StoredHeader header;
    std::shared_ptr<const IndexChanges> changes;           // applied to every answer (changes_file.h)
    std::optional<index::SearchPathCheck> searchPathCheck; // the folder it was opened from
};

} // namespace kelvo::plain
