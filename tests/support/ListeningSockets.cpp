/*
 * Finds a process's listening TCP ports by joining two views of /proc on the socket inode.
 * SocketInodes collects the inodes behind the process's descriptors, and ListeningSockets keeps
 * the table rows that are in the listening state and carry one of them. The join is needed because
 * the tables list the sockets of a whole network namespace, not of one process.
 */
#include "support/ListeningSockets.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace testing_support {

namespace {

constexpr const char* kListenState = "0A";

// The inodes of the sockets among the process's descriptors.
std::set<std::string> SocketInodes(const std::filesystem::path& descriptors) {
    std::set<std::string> inodes;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(descriptors, error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code linkError;
        const std::string target = std::filesystem::read_symlink(entry->path(), linkError).string();
        // A socket's link reads "socket:[12345]": 8 characters are skipped and 14 - 9 = 5 are
        // kept, which leaves "12345".
        if (!linkError && target.rfind("socket:[", 0) == 0 && target.back() == ']')
            inodes.insert(target.substr(8, target.size() - 9));
    }
    return inodes;
}

// The kernel prints an address in host byte order as hexadecimal: 127.0.0.0/8 ends in 7F, ::1 is
// the fourth word 1.
bool IsLoopback(const std::string& address) {
    return address.size() == 8 ? address.substr(6) == "7F" : address == "00000000000000000000000001000000";
}

} // namespace

std::vector<ListeningSocket> ListeningSockets(pid_t process) {
    const std::filesystem::path root = process == 0
                                           ? std::filesystem::path("/proc/self")
                                           : std::filesystem::path("/proc") / std::to_string(process);
    const std::set<std::string> inodes = SocketInodes(root / "fd");
    std::vector<ListeningSocket> sockets;
    if (inodes.empty())
        return sockets;
    for (const char* table : {"net/tcp", "net/tcp6"}) {
        // The tables are read below the process's own folder, so they show its network namespace
        // even when the caller lives in another.
        std::ifstream in(root / table);
        std::string line;
        std::getline(in, line); // the column names
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
                inode;
            const std::size_t colon = local.find(':');
            if (state != kListenState || colon == std::string::npos || inodes.count(inode) == 0)
                continue;
            ListeningSocket socket;
            socket.loopback = IsLoopback(local.substr(0, colon));
            // The port is hexadecimal: "1F90" gives 8080.
            socket.port = static_cast<std::uint16_t>(std::stoul(local.substr(colon + 1), nullptr, 16));
            sockets.push_back(socket);
        }
    }
    return sockets;
}

} // namespace testing_support
