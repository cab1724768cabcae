#include "searchindex/shared_index_start.h"

#include "searchindex/changes_file.h"

#include <system_error>

namespace kelvo::index {

SharedIndexStart::SharedIndexStart(std::string_view root)
    : m_check(root)
    , m_folder(m_check.found())
{
    if (m_check.distant()) {
        try {
            m_thread = std::thread([this] { ask(); });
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
