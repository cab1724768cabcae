#include "searchindex/shared_index_start.h"

#include "searchindex/index_changes.h"
#include "searchindex/kept_threads.h"

#include <system_error>
#include <thread>

namespace kelvo::index {
namespace {

// As many as a hit's folders are asked with at once (listable_directories.cpp).
constexpr std::size_t kAskingThreads = 256;

} // namespace

SharedIndexStart::SharedIndexStart(std::string_view root)
    : m_check(root)
    , m_folder(m_check.found())
{
    if (m_check.distant()) {
        try {
            std::promise<void> asked;
            m_asked = asked.get_future();
            std::thread([this, asked = std::move(asked)]() mutable {
                ask();
                asked.set_value();
                keepThreadsReady(kAskingThreads);
            }).detach();
            return;
        } catch (const std::system_error&) {
            // No thread to be had: asked in place.
            m_asked = {};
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
    if (m_asked.valid())
        m_asked.get();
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
