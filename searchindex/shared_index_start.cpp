#include "searchindex/shared_index_start.h"

#include "searchindex/changes_file.h"
#include "searchindex/kept_threads.h"

#include <system_error>

namespace kelvo::index {
namespace {

// An answer on a share asks many folders at once (ListableDirectories), each
// on a thread of its own, and making a thread costs tens of microseconds:
// threads enough for the first levels of its hits' chains are made while the
// index is opened and read, the rest while those levels answer.
constexpr std::size_t kThreadsAhead = 64;

} // namespace

SharedIndexStart::SharedIndexStart(std::string_view root)
    : m_check(root)
    , m_folder(m_check.found())
{
    if (m_check.distant()) {
        try {
            m_thread = std::thread([this] {
                prepareKeptThreads(kThreadsAhead);
                ask();
            });
            return;
        } catch (const std::system_error&) {
            // No thread to be had: asked in place.
        }
    }
    ask();
}

SharedIndexStart::~SharedIndexStart() { wait(); }

void SharedIndexStart::ask()
{
    if (m_folder >= 0)
        m_changes = readIndexChangesText(m_folder);
    m_check.confirm();
}

void SharedIndexStart::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

std::optional<std::string> SharedIndexStart::takeChangesText()
{
    wait();
    return std::move(m_changes);
}

SearchPathCheck SharedIndexStart::takeCheck()
{
    wait();
    return std::move(m_check);
}

} // namespace kelvo::index
