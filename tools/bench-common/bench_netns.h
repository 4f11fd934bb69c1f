// Benchmarks that talk to the stand-in machine run inside a private network namespace, where
// only loopback exists: a machine on a real network must never see their traffic.
#pragma once

#include <ifaddrs.h>
#include <net/if.h>

#include <cstdio>
#include <set>
#include <string>

namespace benchopts {

// The names of the interfaces that are up and are not loopback.
inline std::set<std::string> outsideInterfaces()
{
    std::set<std::string> names;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return names;
    for (const ifaddrs *at = list; at; at = at->ifa_next)
        if (at->ifa_name && (at->ifa_flags & IFF_UP) && !(at->ifa_flags & IFF_LOOPBACK))
            names.insert(at->ifa_name);
    freeifaddrs(list);
    return names;
}

// True when only loopback is up; otherwise says so on standard error.
inline bool onlyLoopback(const char *tool)
{
    const std::set<std::string> names = outsideInterfaces();
    if (names.empty())
        return true;
    std::fprintf(stderr, "%s: refusing to run with a network interface up besides loopback (%s);\n"
                         "  run it inside a private network namespace: unshare -n bash -c 'ip link set lo up; ...'\n",
                 tool, names.begin()->c_str());
    return false;
}

} // namespace benchopts
