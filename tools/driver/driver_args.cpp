// The driver's command line: options, their values and the host text.
#include "driver.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace driver {
namespace {

// Above these a value is a typing error, and the deadline's arithmetic stays far from overflow.
constexpr double kMaxSeconds = 365.0 * 24 * 3600;
// kMaxSeconds works out to 31536000, the bound quoted in the --seconds refusal; kMaxLingerMs is
// 3600000, well inside int, so the cast in parseLinger keeps the value.
constexpr long long kMaxLingerMs = 3600LL * 1000;

// Writes out only on success, so a refused value leaves the option's default in place. strtod must
// consume the whole text: "5s" fails at the trailing s, "inf" and "nan" fail the isfinite test,
// and "1.5" gives 1.5 seconds.
bool parseSeconds(const std::string &text, double &out)
{
    if (text.empty())
        return false;
    // strtod reports overflow only through errno, so it is cleared first; a value left from an
    // earlier call would otherwise refuse a good number.
    errno = 0;
    char *end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (errno || *end != '\0' || !std::isfinite(v) || v < 0 || v > kMaxSeconds)
        return false;
    out = v;
    return true;
}

// Whole base-10 milliseconds only: "250" gives 250, while "1.5", "-1" and "3600001" are refused
// and out keeps its value.
bool parseLinger(const std::string &text, int &out)
{
    if (text.empty())
        return false;
    errno = 0;
    char *end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno || *end != '\0' || v < 0 || v > kMaxLingerMs)
        return false;
    out = static_cast<int>(v);
    return true;
}

// Empty when the library may be given this host; otherwise why not.
std::string hostRefusal(const std::string &host, bool anyAddress)
{
    if (host.empty())
        return anyAddress ? "" : "an empty --host searches the whole network (use --allow-any-address to insist)";
    // The IPv6 test comes first so that "::1" gets its own message rather than the not-IPv4 one.
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1)
        return "--host " + host + " is an IPv6 address; the machine is reached over IPv4 (use 127.0.0.1)";
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) != 1)
        return "--host " + host + " is not an IPv4 address (names such as localhost are not looked up; use 127.0.0.1)";
    if (!anyAddress && !isLoopbackAddress(host))
        return "refusing " + host + ", an address outside 127.0.0.0/8 (use --allow-any-address to insist)";
    return "";
}

// Empty when the local copies can be kept in the folder; otherwise why not.
std::string dataRefusal(const std::string &dir)
{
    if (dir.empty())
        return "--data is required";
    struct stat st {};
    // stat follows links and sets errno on failure, which strerror turns into the reason, e.g. for
    // a folder that does not exist.
    if (stat(dir.c_str(), &st) != 0)
        return "--data " + dir + ": " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode))
        return "--data " + dir + ": not a folder";
    // X_OK on a folder is permission to reach the entries inside it, which the file paths built
    // from this folder need as well as write permission.
    if (access(dir.c_str(), W_OK | X_OK) != 0)
        return "--data " + dir + ": cannot write there: " + std::strerror(errno);
    return "";
}

} // namespace

std::string usageText()
{
    return "usage: qim-driver --data DIR [--host ADDR] [--seconds N] [--linger MS] [--allow-any-address]\n"
           "  --data DIR           folder of the local copies (must exist)\n"
           "  --host ADDR          the machine's IPv4 address (default 127.0.0.1)\n"
           "  --seconds N          stop after N seconds (0, the default: no limit; at most a year)\n"
           "  --linger MS          after the end of input, print events for MS more milliseconds\n"
           "                       (default 1000, at most 3600000)\n"
           "  --allow-any-address  allow an address outside 127.0.0.0/8, or an empty one for discovery\n"
           "Prints every event on its own line and runs one command per line of standard input.\n"
           "Exit status: 0 when the connection reached CONNECTED and did not end in an error,\n"
           "1 otherwise, 2 for a refused command line.\n\n" +
           helpText();
}

ParseOutcome parseOptions(const std::vector<std::string> &args, Options &o, std::string &message)
{
    // Options are taken left to right; a repeated option overwrites the earlier value, and the
    // first unknown option, missing value or bad number refuses at once, so a --help after it is
    // never seen.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &opt = args[i];
        if (opt == "--help" || opt == "-h")
            return ParseOutcome::Help;
        if (opt == "--allow-any-address") {
            o.anyAddress = true;
            continue;
        }
        if (opt != "--host" && opt != "--data" && opt != "--seconds" && opt != "--linger") {
            message = "unknown option " + opt;
            return ParseOutcome::Refused;
        }
        if (i + 1 >= args.size()) {
            message = "missing value for " + opt;
            return ParseOutcome::Refused;
        }
        const std::string &value = args[++i];
        // Each branch tests its option name first, so a number is parsed only for its own option;
        // --host and --data values are stored as given and judged after the loop.
        if (opt == "--host") {
            o.host = value;
        } else if (opt == "--data") {
            o.data = value;
        } else if (opt == "--seconds" && !parseSeconds(value, o.seconds)) {
            message = "--seconds takes a number of seconds from 0 to 31536000, not '" + value + "'";
            return ParseOutcome::Refused;
        } else if (opt == "--linger" && !parseLinger(value, o.lingerMs)) {
            message = "--linger takes whole milliseconds from 0 to 3600000, not '" + value + "'";
            return ParseOutcome::Refused;
        }
    }
    // The folder is checked before the host, so only the first refusal is reported; both run after
    // the loop, so the order of the options does not change the outcome.
    message = dataRefusal(o.data);
    if (message.empty())
        message = hostRefusal(o.host, o.anyAddress);
    return message.empty() ? ParseOutcome::Run : ParseOutcome::Refused;
}

} // namespace driver
