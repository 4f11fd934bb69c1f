// Benchmarks on pinned CPUs: a CPU list as taskset takes it ("2,3" or "2-5"), the pinning
// itself, and the load average the figures were taken under.
#pragma once

#include <sched.h>
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace benchopts {

// The CPUs of `text`, each one this process may run on; false when the list is malformed or
// names a CPU outside this process's own set.
inline bool parseCpus(const std::string &text, std::vector<int> &cpus)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return false;
    std::set<int> chosen;
    std::stringstream parts(text);
    std::string part;
    while (std::getline(parts, part, ',')) {
        const size_t dash = part.find('-');
        const std::string low = part.substr(0, dash);
        const std::string high = dash == std::string::npos ? low : part.substr(dash + 1);
        if (low.empty() || high.empty() || low.size() > 4 || high.size() > 4
            || low.find_first_not_of("0123456789") != std::string::npos
            || high.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const int from = std::atoi(low.c_str()), to = std::atoi(high.c_str());
        if (from > to)
            return false;
        for (int cpu = from; cpu <= to; ++cpu) {
            if (cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &allowed))
                return false;
            chosen.insert(cpu);
        }
    }
    cpus.assign(chosen.begin(), chosen.end());
    return !cpus.empty() && text.back() != ',';
}

// Pins a process (0: the calling thread, and the threads it starts later) to the CPUs.
inline bool pinTo(pid_t pid, const std::vector<int> &cpus)
{
    if (cpus.empty())
        return true;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int cpu : cpus)
        CPU_SET(cpu, &set);
    return sched_setaffinity(pid, sizeof set, &set) == 0;
}

inline std::string cpuList(const std::vector<int> &cpus)
{
    std::string text;
    for (const int cpu : cpus)
        text += (text.empty() ? "" : ",") + std::to_string(cpu);
    return text;
}

// The 1-, 5- and 15-minute load averages, as /proc/loadavg gives them.
inline std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    if (!(file >> one >> five >> fifteen))
        return "unknown";
    return one + " " + five + " " + fifteen;
}

} // namespace benchopts
