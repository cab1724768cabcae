#include "searchindex/watch_privileges.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kelvo {

// The two system calls and a few prctl calls are all this takes; no library.
void keepOnlyReadingAndWriting()
{
    constexpr unsigned kept = (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_DAC_OVERRIDE);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return;
    // The bounding set first: dropping from it needs CAP_SETPCAP, given up below.
    for (int cap = 0; cap <= CAP_LAST_CAP; ++cap) {
        if (cap != CAP_DAC_READ_SEARCH && cap != CAP_DAC_OVERRIDE)
            ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
    }
    ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    data[0].effective &= kept;
    data[0].permitted &= kept;
    data[0].inheritable = 0;
    data[1] = {};
    ::syscall(SYS_capset, &header, data);
}

} // namespace kelvo
